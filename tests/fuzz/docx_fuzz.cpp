// libFuzzer target for the two readers of a .docx: the built-in converter
// and the outline repair that runs before pandoc. The first byte chooses what
// the rest is: a whole package (byte 0 even) or the main document part, put
// into a package here (byte 0 odd), so that the fuzzer reaches the XML walk
// without having to learn the zip format. Every input must convert or fail
// with DocxConversionError, and be repaired, left alone or refused the same
// way; the sanitizers catch the rest.

#include "convert/docx_converter.h"
#include "index/index_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <cstddef>
#include <cstdint>

namespace {

// A package in memory holding `document_xml` as word/document.xml.
QByteArray package_of(const QByteArray& document_xml) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (buffer == nullptr)
        return {};
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
    QByteArray bytes;
    if (archive != nullptr) {
        zip_source_t* part = zip_source_buffer(archive, document_xml.constData(),
                                               static_cast<zip_uint64_t>(document_xml.size()), 0);
        if (part != nullptr && zip_file_add(archive, "word/document.xml", part, 0) < 0)
            zip_source_free(part);
        if (zip_close(archive) != 0)
            zip_discard(archive);
        else if (zip_source_open(buffer) == 0) {
            char chunk[4096];
            zip_int64_t got = 0;
            while ((got = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
                bytes.append(chunk, static_cast<qsizetype>(got));
            zip_source_close(buffer);
        }
    }
    zip_source_free(buffer);
    return bytes;
}

// The repair reads a file: the package is written to one path that every run
// reuses, and the repaired copy's folder is removed again.
void repair(const QByteArray& package) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("input.docx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(package) < 0)
        return;
    file.close();
    try {
        const std::optional<QString> repaired = tolvaris::IndexBuilder()._fix_outline_levels(path);
        if (repaired)
            QFileInfo(*repaired).absoluteDir().removeRecursively();
    } catch (const tolvaris::DocxConversionError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1),
                          static_cast<qsizetype>(size - 1));
    const QByteArray package = (data[0] & 1) != 0 ? package_of(rest) : rest;
    tolvaris::DocxLimits limits;
    limits.max_entry_bytes = 64LL * 1024 * 1024; // keeps the fuzzer within its memory limit
    try {
        (void)tolvaris::convert_docx_bytes(package, limits);
    } catch (const tolvaris::DocxConversionError&) {
    }
    repair(package);
    return 0;
}
