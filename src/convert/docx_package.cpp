#include "convert/docx_package.h"

#include "model/document_failures.h"

#include <QFile>

#include <zip.h>

#include <string>

namespace tolvaris {

struct DocxPackage::Archive {
    QByteArray bytes; // backs the archive when it was opened from memory
    zip_t* zip = nullptr;
    ~Archive() {
        if (zip != nullptr)
            zip_discard(zip);
    }
};

namespace {

[[noreturn]] void fail(const QString& reason) {
    throw DocxConversionError(reason.toStdString());
}

} // namespace

DocxPackage::DocxPackage(std::unique_ptr<Archive> archive, const DocxLimits& limits)
    : archive_(std::move(archive)), limits_(limits) {}
DocxPackage::~DocxPackage() = default;
DocxPackage::DocxPackage(DocxPackage&&) noexcept = default;
DocxPackage& DocxPackage::operator=(DocxPackage&&) noexcept = default;

DocxPackage DocxPackage::open_file(const QString& path, const DocxLimits& limits) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(reason_unreadable(file.errorString()));
    // The whole file is read once: a .docx is small beside the text it holds,
    // and an archive in memory needs no file handle while it is parsed.
    return open_bytes(file.readAll(), limits);
}

DocxPackage DocxPackage::open_bytes(const QByteArray& bytes, const DocxLimits& limits) {
    // libzip reads zero bytes as an empty archive; a .docx is never empty.
    if (bytes.isEmpty())
        fail(reason_not_a_docx());
    auto archive = std::make_unique<Archive>();
    archive->bytes = bytes;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(
        archive->bytes.constData(), static_cast<zip_uint64_t>(archive->bytes.size()), 0, &error);
    if (source != nullptr) {
        archive->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        if (archive->zip == nullptr)
            zip_source_free(source);
    }
    zip_error_fini(&error);
    if (archive->zip == nullptr)
        fail(reason_not_a_docx());
    return DocxPackage(std::move(archive), limits);
}

std::optional<QByteArray> DocxPackage::read(const char* name) const {
    zip_t* zip = archive_->zip;
    const zip_int64_t index = zip_name_locate(zip, name, 0);
    if (index < 0)
        return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        fail(reason_part_unreadable(QString::fromUtf8(name)));
    const auto declared = static_cast<qint64>(stat.size);
    const auto packed = static_cast<qint64>(stat.comp_size);
    const auto too_large = [&](qint64 size) {
        return size > limits_.max_entry_bytes ||
               (size > limits_.ratio_floor &&
                size > limits_.max_ratio * std::max<qint64>(packed, 1));
    };
    if (too_large(declared))
        fail(reason_part_too_large(QString::fromUtf8(name)));
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr)
        fail(reason_part_unreadable(QString::fromUtf8(name)));
    // The declared size may lie: read in chunks and stop at the limit.
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(declared));
    char chunk[64 * 1024];
    for (;;) {
        const zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
        if (got < 0) {
            zip_fclose(file);
            fail(reason_part_unreadable(QString::fromUtf8(name), true));
        }
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<qsizetype>(got));
        if (too_large(bytes.size())) {
            zip_fclose(file);
            fail(reason_part_too_large(QString::fromUtf8(name)));
        }
    }
    zip_fclose(file);
    return bytes;
}

} // namespace tolvaris
