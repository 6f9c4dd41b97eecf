#include "output/docx_send.h"

#include "output/docx_card_styles.h"
#include "output/docx_card_xml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>
#include <zip.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvaris {

namespace {

constexpr const char* kDocumentPart = "word/document.xml";
constexpr const char* kStylesPart = "word/styles.xml";
// A main document part beyond this is not read: no real document comes near.
constexpr zip_uint64_t kMaxPartBytes = 512ULL * 1024 * 1024;

QString quoted_name(const QString& path) {
    return QLatin1Char('\'') + QFileInfo(path).fileName() + QLatin1Char('\'');
}

[[noreturn]] void fail(const QString& message) {
    throw DocxSendError(message.toStdString());
}

[[noreturn]] void fail_not_word(const QString& path, const QString& why) {
    fail(QStringLiteral("%1 is not a Word document that cards can be added to (%2)")
             .arg(quoted_name(path), why));
}

[[noreturn]] void fail_write(const QString& path, const QString& why) {
    fail(QStringLiteral("Could not write %1: %2. The document is unchanged.")
             .arg(quoted_name(path), why));
}

// The lock files Word and LibreOffice keep beside an open document. Word's
// owner file takes the name's place for its first two characters, or one or
// none for short names; all three forms are looked for.
QStringList lock_file_names(const QString& name) {
    return {QStringLiteral("~$") + name, QStringLiteral("~$") + name.mid(1),
            QStringLiteral("~$") + name.mid(2),
            QStringLiteral(".~lock.") + name + QLatin1Char('#')};
}

struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

QString zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

ZipPtr open_archive(const QString& path, int flags) {
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), flags, &code);
    if (archive == nullptr) {
        if ((flags & ZIP_CREATE) != 0)
            fail_write(path, zip_error_text(code));
        fail_not_word(path, code == ZIP_ER_NOZIP ? QStringLiteral("it is not a zip package")
                                                 : zip_error_text(code));
    }
    return ZipPtr(archive);
}

struct Part {
    zip_uint64_t index = 0;
    time_t mtime = 0;
    QByteArray bytes;
};

std::optional<Part> read_part(zip_t* archive, const char* name, const QString& path) {
    const zip_int64_t index = zip_name_locate(archive, name, 0);
    if (index < 0)
        return std::nullopt;
    Part part;
    part.index = static_cast<zip_uint64_t>(index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, part.index, 0, &stat) != 0)
        fail_not_word(path, QString::fromUtf8(zip_strerror(archive)));
    if (stat.size > kMaxPartBytes)
        fail_not_word(path, QStringLiteral("%1 is too large").arg(QLatin1String(name)));
    part.mtime = stat.mtime;
    zip_file_t* file = zip_fopen_index(archive, part.index, 0);
    if (file == nullptr)
        fail_not_word(path, QString::fromUtf8(zip_strerror(archive)));
    part.bytes.resize(static_cast<qsizetype>(stat.size));
    const zip_int64_t got = zip_fread(file, part.bytes.data(), stat.size);
    zip_fclose(file);
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size)
        fail_not_word(path, QStringLiteral("%1 is damaged").arg(QLatin1String(name)));
    return part;
}

// Where the cards go in a main document part: before the body's own section
// properties, or at the end of the body. Absent when the part is not a
// WordprocessingML document whose root binds "w" as Word does.
struct BodyEdit {
    qsizetype offset = 0;
    bool empty_body = false; // "<w:body/>": the body element is rewritten
};

std::optional<BodyEdit> locate_body_end(const QByteArray& xml) {
    pugi::xml_document doc;
    // Only the structure is needed: no entity or line-end work on the text.
    if (!doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()), pugi::parse_minimal))
        return std::nullopt;
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "w:document" ||
        std::string_view(root.attribute("xmlns:w").value()) != kWordNamespace)
        return std::nullopt;
    const pugi::xml_node body = root.child("w:body");
    if (!body)
        return std::nullopt;
    const pugi::xml_node last = body.last_child();
    if (last && std::string_view(last.name()) == "w:sectPr")
        return BodyEdit{static_cast<qsizetype>(last.offset_debug()) - 1, false};
    const qsizetype close = xml.lastIndexOf("</w:body>");
    if (close >= 0 && close > static_cast<qsizetype>(body.offset_debug()))
        return BodyEdit{close, false};
    return BodyEdit{static_cast<qsizetype>(body.offset_debug()) - 1, true};
}

QByteArray with_cards(const QByteArray& xml, const BodyEdit& edit, const QByteArray& cards) {
    if (!edit.empty_body)
        return xml.left(edit.offset) + cards + xml.mid(edit.offset);
    const qsizetype end = xml.indexOf('>', edit.offset);
    return xml.left(edit.offset) + "<w:body>" + cards + "</w:body>" + xml.mid(end + 1);
}

// The styles part with `definitions` added at the end of its root element.
std::optional<QByteArray> with_styles(const QByteArray& xml, const QByteArray& definitions) {
    const qsizetype close = xml.lastIndexOf("</w:styles>");
    if (close < 0)
        return std::nullopt;
    return xml.left(close) + definitions + xml.mid(close);
}

// Puts `bytes` in place of entry `part`, keeping its time. `bytes` must stay
// alive until the archive is closed.
void replace_part(zip_t* archive, const Part& part, const QByteArray& bytes, const QString& path) {
    zip_source_t* source =
        zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    if (source == nullptr || zip_file_replace(archive, part.index, source, 0) != 0) {
        if (source != nullptr)
            zip_source_free(source);
        fail_write(path, QString::fromUtf8(zip_strerror(archive)));
    }
    if (zip_set_file_compression(archive, part.index, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive, part.index, part.mtime, 0) != 0)
        fail_write(path, QString::fromUtf8(zip_strerror(archive)));
}

void add_part(zip_t* archive, const char* name, const QByteArray& bytes, const QString& path) {
    zip_source_t* source =
        zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    if (source == nullptr || zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
        if (source != nullptr)
            zip_source_free(source);
        fail_write(path, QString::fromUtf8(zip_strerror(archive)));
    }
}

// Writes the archive: libzip writes a temporary file beside the target and
// renames it over the target only once every entry is written.
void close_archive(ZipPtr archive, const QString& path) {
    if (zip_close(archive.get()) != 0)
        fail_write(path, QString::fromUtf8(zip_strerror(archive.get())));
    (void)archive.release();
}

DocxSendReport append_cards(const QString& path, const QList<SearchResult>& cards,
                            const QString& highlight) {
    ZipPtr archive = open_archive(path, 0);
    std::optional<Part> document = read_part(archive.get(), kDocumentPart, path);
    if (!document)
        fail_not_word(path, QStringLiteral("it has no %1").arg(QLatin1String(kDocumentPart)));
    const std::optional<BodyEdit> edit = locate_body_end(document->bytes);
    if (!edit)
        fail_not_word(path, QStringLiteral("%1 is not a document body Word writes")
                                .arg(QLatin1String(kDocumentPart)));

    // Without a styles part Word writes, the cards are formatted directly.
    DocxCardStyles styles;
    std::optional<Part> styles_part = read_part(archive.get(), kStylesPart, path);
    QByteArray new_styles;
    if (styles_part) {
        if (const std::optional<CardStylesPlan> plan = plan_card_styles(styles_part->bytes)) {
            const std::optional<QByteArray> edited =
                plan->added_definitions.isEmpty()
                    ? std::nullopt
                    : with_styles(styles_part->bytes, plan->added_definitions);
            if (plan->added_definitions.isEmpty() || edited) {
                styles = plan->styles;
                new_styles = edited.value_or(QByteArray());
            }
        }
    }
    const QByteArray new_document =
        with_cards(document->bytes, *edit, build_docx_cards_xml(cards, styles, highlight));
    document->bytes.clear();
    replace_part(archive.get(), *document, new_document, path);
    if (!new_styles.isEmpty())
        replace_part(archive.get(), *styles_part, new_styles, path);
    close_archive(std::move(archive), path);
    DocxSendReport report;
    report.styles_added = !new_styles.isEmpty();
    return report;
}

QByteArray new_document_xml(const QByteArray& cards) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<w:document xmlns:w=\"") +
           kWordNamespace + "\"><w:body>" + cards +
           "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
           "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
           "w:footer=\"720\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
}

constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>";

constexpr const char* kPackageRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";

constexpr const char* kDocumentRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/styles\" Target=\"styles.xml\"/></Relationships>";

DocxSendReport create_document(const QString& path, const QList<SearchResult>& cards,
                               const QString& highlight) {
    const QByteArray base_styles = new_document_styles_xml();
    const std::optional<CardStylesPlan> plan = plan_card_styles(base_styles);
    const QByteArray styles = *with_styles(base_styles, plan->added_definitions);
    const QByteArray document =
        new_document_xml(build_docx_cards_xml(cards, plan->styles, highlight));
    const QByteArray content_types(kContentTypes);
    const QByteArray package_rels(kPackageRelationships);
    const QByteArray document_rels(kDocumentRelationships);
    ZipPtr archive = open_archive(path, ZIP_CREATE | ZIP_EXCL);
    add_part(archive.get(), "[Content_Types].xml", content_types, path);
    add_part(archive.get(), "_rels/.rels", package_rels, path);
    add_part(archive.get(), kDocumentPart, document, path);
    add_part(archive.get(), "word/_rels/document.xml.rels", document_rels, path);
    add_part(archive.get(), kStylesPart, styles, path);
    close_archive(std::move(archive), path);
    DocxSendReport report;
    report.created = true;
    report.styles_added = true;
    return report;
}

} // namespace

void check_docx_target(const QString& path) {
    const QFileInfo info(path);
    if (info.suffix().compare(QLatin1String("docx"), Qt::CaseInsensitive) != 0)
        fail(QStringLiteral("%1 is not a .docx file").arg(quoted_name(path)));
    const QDir folder = info.absoluteDir();
    for (const QString& lock : lock_file_names(info.fileName())) {
        if (QFileInfo::exists(folder.filePath(lock)))
            fail(QStringLiteral("%1 is open in Word or LibreOffice: close it there, then send "
                                "again")
                     .arg(quoted_name(path)));
    }
    if (info.exists()) {
        if (!info.isFile())
            fail(QStringLiteral("%1 is not a file").arg(quoted_name(path)));
        // The owner's write bit as well: a user running with every right (root)
        // still means a read-only file to stay as it is.
        if (!info.isWritable() || !info.permissions().testFlag(QFileDevice::WriteOwner))
            fail(QStringLiteral("%1 is read-only").arg(quoted_name(path)));
    }
    const QFileInfo folder_info(folder.absolutePath());
    if (!folder_info.isDir())
        fail(QStringLiteral("The folder of %1 does not exist").arg(quoted_name(path)));
    if (!folder_info.isWritable())
        fail(QStringLiteral("The folder of %1 is read-only, so the document cannot be "
                            "written there")
                 .arg(quoted_name(path)));
}

DocxSendReport send_cards_to_docx(const QString& path, const QList<SearchResult>& cards,
                                  const QString& highlight) {
    check_docx_target(path);
    if (QFileInfo::exists(path))
        return append_cards(path, cards, highlight);
    return create_document(path, cards, highlight);
}

} // namespace tolvaris
