// Outline-level repair: some documents mark their tags only by an outline
// level on a non-heading paragraph style, which pandoc does not turn into a
// heading. The repair restyles those paragraphs as Heading1-4 in a copy of the
// package; every other entry is copied byte for byte.

#include "index/index_builder.h"

#include "convert/docx_package.h"
#include "model/document_failures.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace tolvaris {
namespace {

constexpr const char* kDocumentPart = "word/document.xml";
constexpr const char* kWordNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

ZipPtr open_zip(const QString& path, int flags) {
    int error_code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), flags, &error_code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, error_code);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error("cannot open archive: " + text);
    }
    return ZipPtr(archive);
}

QByteArray read_entry(zip_t* archive, zip_int64_t index) {
    zip_stat_t stat;
    if (zip_stat_index(archive, index, 0, &stat) != 0)
        throw std::runtime_error(zip_strerror(archive));
    // The converter's limits: a small archive whose entry expands to gigabytes
    // is refused before the buffer for it is allocated. At most stat.size
    // bytes are read, whatever the data would expand to.
    const DocxLimits limits;
    const auto size = static_cast<qint64>(stat.size);
    const auto packed = std::max<qint64>(static_cast<qint64>(stat.comp_size), 1);
    if (size > limits.max_entry_bytes ||
        (size > limits.ratio_floor && size > limits.max_ratio * packed))
        throw DocxConversionError(
            reason_part_too_large(QString::fromUtf8(stat.name)).toStdString());
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr)
        throw std::runtime_error(zip_strerror(archive));
    QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
        throw std::runtime_error("cannot read " + std::string(stat.name));
    return bytes;
}

// The prefix the document binds to the WordprocessingML namespace, read from
// the declarations in its first 2000 characters ("w" in every Word file).
std::string word_prefix(const QByteArray& xml) {
    // 2000 characters take at most 8000 bytes of UTF-8.
    const QString head = QString::fromUtf8(xml.left(8000)).left(2000);
    static const QRegularExpression kDeclaration(QStringLiteral("xmlns:(\\w+)=\"([^\"]+)\""));
    for (auto match = kDeclaration.globalMatch(head); match.hasNext();) {
        const auto found = match.next();
        if (found.captured(2) == QLatin1String(kWordNamespace))
            return found.captured(1).toStdString();
    }
    return "w";
}

bool is_heading_style(const std::string& style) {
    static const QStringList kNames = {
        QStringLiteral("pocket"),    QStringLiteral("hat"),       QStringLiteral("block"),
        QStringLiteral("tag"),       QStringLiteral("heading1"),  QStringLiteral("heading2"),
        QStringLiteral("heading3"),  QStringLiteral("heading4"),  QStringLiteral("heading 1"),
        QStringLiteral("heading 2"), QStringLiteral("heading 3"), QStringLiteral("heading 4")};
    return kNames.contains(QString::fromStdString(style).toLower());
}

// Restyles the paragraphs that need it; returns the number of repairs. Throws
// on an outline level without a numeric value, which cancels the whole repair.
int repair_paragraphs(pugi::xml_document& doc, const std::string& prefix) {
    const std::string p = prefix + ":p", ppr = prefix + ":pPr", lvl = prefix + ":outlineLvl",
                      pstyle = prefix + ":pStyle", val = prefix + ":val";
    int repairs = 0;
    for (const pugi::xpath_node& node :
         doc.select_nodes(pugi::xpath_query(("//*[name()='" + p + "']").c_str()))) {
        pugi::xml_node props = node.node().child(ppr.c_str());
        pugi::xml_node outline = props.child(lvl.c_str());
        if (!props || !outline)
            continue;
        const pugi::xml_attribute level_attr = outline.attribute(val.c_str());
        bool numeric = false;
        const int level = QString::fromUtf8(level_attr.value()).trimmed().toInt(&numeric);
        if (!level_attr || !numeric)
            throw std::runtime_error("outline level without a numeric value");
        if (level < 0 || level > 3)
            continue;
        pugi::xml_node style = props.child(pstyle.c_str());
        if (style && is_heading_style(style.attribute(val.c_str()).value()))
            continue;
        if (!style)
            style = props.prepend_child(pstyle.c_str());
        pugi::xml_attribute style_val = style.attribute(val.c_str());
        if (!style_val)
            style_val = style.append_attribute(val.c_str());
        style_val.set_value(("Heading" + std::to_string(level + 1)).c_str());
        ++repairs;
    }
    return repairs;
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

QByteArray serialise(pugi::xml_document& doc) {
    pugi::xml_node declaration = doc.first_child();
    if (declaration.type() != pugi::node_declaration) {
        declaration = doc.prepend_child(pugi::node_declaration);
        declaration.append_attribute("version").set_value("1.0");
        declaration.append_attribute("standalone").set_value("yes");
    }
    pugi::xml_attribute encoding = declaration.attribute("encoding");
    if (!encoding)
        encoding = declaration.insert_attribute_after("encoding", declaration.attribute("version"));
    encoding.set_value("UTF-8");
    StringWriter writer;
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return QByteArray::fromStdString(writer.text);
}

// Writes `target` with every entry of `source` in its order, name, time and
// compression method; only the document part gets new content.
void write_copy(zip_t* source, const QString& target, const QByteArray& document_xml) {
    ZipPtr out = open_zip(target, ZIP_CREATE | ZIP_EXCL);
    const zip_int64_t count = zip_get_num_entries(source, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        if (zip_stat_index(source, index, 0, &stat) != 0)
            throw std::runtime_error(zip_strerror(source));
        const bool replaced = std::string(stat.name) == kDocumentPart;
        // New entries would default to deflate: every entry, the rewritten
        // document part included, is given its source's method.
        zip_source_t* data =
            replaced
                ? zip_source_buffer(out.get(), document_xml.constData(),
                                    static_cast<zip_uint64_t>(document_xml.size()), 0)
                : zip_source_zip(out.get(), source, static_cast<zip_uint64_t>(index), 0, 0, -1);
        if (data == nullptr)
            throw std::runtime_error(zip_strerror(out.get()));
        const zip_int64_t added = zip_file_add(out.get(), stat.name, data, ZIP_FL_ENC_GUESS);
        if (added < 0) {
            zip_source_free(data);
            throw std::runtime_error(zip_strerror(out.get()));
        }
        const auto added_index = static_cast<zip_uint64_t>(added);
        if (zip_set_file_compression(out.get(), added_index,
                                     static_cast<zip_int32_t>(stat.comp_method), 0) != 0)
            throw std::runtime_error(zip_strerror(out.get()));
        if (zip_file_set_mtime(out.get(), added_index, stat.mtime, 0) != 0)
            throw std::runtime_error(zip_strerror(out.get()));
    }
    zip_t* archive = out.release();
    if (zip_close(archive) != 0) {
        const std::string error = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("cannot write archive: " + error);
    }
}

} // namespace

std::optional<QString> IndexBuilder::_fix_outline_levels(const QString& docx_path) const {
    try {
        ZipPtr source = open_zip(docx_path, ZIP_RDONLY);
        const zip_int64_t part = zip_name_locate(source.get(), kDocumentPart, 0);
        if (part < 0)
            return std::nullopt;
        const QByteArray xml = read_entry(source.get(), part);
        pugi::xml_document doc;
        const unsigned flags =
            pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata;
        if (!doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()), flags,
                             pugi::encoding_utf8))
            return std::nullopt;
        if (repair_paragraphs(doc, word_prefix(xml)) == 0)
            return std::nullopt;
        const QByteArray repaired = serialise(doc);

        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tolvaris-fix-XXXXXX"));
        if (!folder.isValid())
            return std::nullopt;
        const QString target = folder.filePath(QFileInfo(docx_path).fileName());
        write_copy(source.get(), target, repaired);
        folder.setAutoRemove(false);
        return target;
    } catch (const DocxConversionError&) {
        throw; // a part too large to read is too large to convert at all
    } catch (const std::exception&) {
        // Any failure leaves the source to be converted unrepaired; the
        // temporary folder, if made, removes itself with any partial copy.
        return std::nullopt;
    }
}

int remove_stale_repair_folders() {
    // A repair folder lives for one pandoc run (at most 180 s); one older than
    // ten minutes was left by a run that was killed.
    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(-600);
    int removed = 0;
    const QDir temp(QDir::tempPath());
    for (const QFileInfo& info : temp.entryInfoList({QStringLiteral("tolvaris-fix-*")},
                                                    QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (info.lastModified() < cutoff && QDir(info.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace tolvaris
