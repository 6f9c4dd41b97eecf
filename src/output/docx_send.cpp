/*
 * Adds cards to a Word document, either into an existing .docx or into a new one built from a few
 * fixed parts. send_cards_to_docx checks the target, then picks append_cards or create_document by
 * whether the path exists. Appending reads the main part and the styles part, finds the end of the
 * body, settles the style ids, builds the card XML with them and replaces the entries. libzip only
 * records replacements and additions until close_archive, so the buffers handed to it must outlive
 * that call. Failures found on the way are thrown as DocxSendError.
 */
#include "output/docx_send.h"

#include "output/deflate_splice.h"
#include "output/docx_card_styles.h"
#include "output/docx_card_xml.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvaris {

namespace {

// Both parts are looked up under exactly these names. A package that keeps its main part elsewhere
// is refused, while one without this styles part still gets its cards, formatted directly.
constexpr const char* kDocumentPart = "word/document.xml";
constexpr const char* kStylesPart = "word/styles.xml";
// A main document part beyond this is not read: no real document comes near.
constexpr zip_uint64_t kMaxPartBytes = 512ULL * 1024 * 1024;

// Messages show the file name alone, without its folder.
QString quoted_name(const QString& path) {
    return QLatin1Char('\'') + QFileInfo(path).fileName() + QLatin1Char('\'');
}

// Being noreturn, this and the two helpers below let callers use a pointer or optional straight
// after the check that would have failed.
[[noreturn]] void fail(const QString& message) {
    throw DocxSendError(message.toStdString());
}

[[noreturn]] void fail_not_word(const QString& path, const QString& why) {
    // The two-argument arg() fills both places in one pass, so a file name that itself holds "%2"
    // is not filled in by mistake.
    fail(QStringLiteral("%1 is not a Word document that cards can be added to (%2)")
             .arg(quoted_name(path), why));
}

[[noreturn]] void fail_write(const QString& path, const QString& why) {
    // The promise in this message holds because the target is replaced only when zip_close
    // succeeds.
    fail(QStringLiteral("Could not write %1: %2. The document is unchanged.")
             .arg(quoted_name(path), why));
}

// The lock files Word and LibreOffice keep beside an open document. Word's
// owner file takes the name's place for its first two characters, or one or
// none for short names; all three forms are looked for.
QStringList lock_file_names(const QString& name) {
    // For "report.docx" these are "~$report.docx", "~$eport.docx", "~$port.docx" and
    // ".~lock.report.docx#".
    return {QStringLiteral("~$") + name, QStringLiteral("~$") + name.mid(1),
            QStringLiteral("~$") + name.mid(2),
            QStringLiteral(".~lock.") + name + QLatin1Char('#')};
}

// Discarding drops the recorded changes and frees the archive without writing, so an exception
// anywhere before close_archive leaves the file on disk alone.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

QString zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text is copied before zip_error_fini, since the string belongs to the error object.
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

ZipPtr open_archive(const QString& path, int flags) {
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), flags, &code);
    if (archive == nullptr) {
        // ZIP_CREATE is passed only for a new document, where a failure concerns writing. Without
        // it an existing file was to be read, so the failure is told as a file that is no Word
        // document.
        if ((flags & ZIP_CREATE) != 0)
            fail_write(path, zip_error_text(code));
        fail_not_word(path, code == ZIP_ER_NOZIP ? QStringLiteral("it is not a zip package")
                                                 : zip_error_text(code));
    }
    return ZipPtr(archive);
}

// One entry as read. The content is in `stream` when that is set and in `bytes` otherwise, while
// index and mtime are kept so that the replacement takes the same place and time.
struct Part {
    zip_uint64_t index = 0;
    time_t mtime = 0;
    QByteArray bytes;
    // Read as its deflate stream, when asked for and it is deflated.
    std::optional<InflatedStream> stream;
};

// Reads exactly `size` bytes of an entry. With ZIP_FL_COMPRESSED the raw deflated bytes come back,
// so `size` must then be the compressed size; with no flags it is the inflated size.
QByteArray read_entry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, zip_flags_t flags,
                      const char* name, const QString& path) {
    zip_file_t* file = zip_fopen_index(archive, index, flags);
    if (file == nullptr)
        fail_not_word(path, QString::fromUtf8(zip_strerror(archive)));
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    const zip_int64_t got = zip_fread(file, bytes.data(), size);
    zip_fclose(file);
    // A short read counts as damage too, because the buffer starts uninitialized and its tail
    // would hold garbage.
    if (got < 0 || static_cast<zip_uint64_t>(got) != size)
        fail_not_word(path, QStringLiteral("%1 is damaged").arg(QLatin1String(name)));
    return bytes;
}

// An absent entry gives nullopt and leaves the choice to the caller: append_cards refuses a file
// with no main part but carries on without styles. Other trouble with the entry throws.
std::optional<Part> read_part(zip_t* archive, const char* name, const QString& path,
                              bool as_stream = false) {
    const zip_int64_t index = zip_name_locate(archive, name, 0);
    if (index < 0)
        return std::nullopt;
    Part part;
    part.index = static_cast<zip_uint64_t>(index);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, part.index, 0, &stat) != 0)
        fail_not_word(path, QString::fromUtf8(zip_strerror(archive)));
    // Checked before any buffer is allocated, since the size comes from the archive and sets how
    // much memory is asked for.
    if (stat.size > kMaxPartBytes)
        fail_not_word(path, QStringLiteral("%1 is too large").arg(QLatin1String(name)));
    part.mtime = stat.mtime;
    // A stored entry, or one packed with another method, has no deflate stream to splice, so it
    // falls through to the plain read below.
    if (as_stream && stat.comp_method == ZIP_CM_DEFLATE && stat.comp_size <= kMaxPartBytes) {
        part.stream = inflate_noting_blocks(
            read_entry(archive, part.index, stat.comp_size, ZIP_FL_COMPRESSED, name, path),
            static_cast<qsizetype>(stat.size));
        if (!part.stream)
            fail_not_word(path, QStringLiteral("%1 is damaged").arg(QLatin1String(name)));
        return part;
    }
    part.bytes = read_entry(archive, part.index, stat.size, 0, name, path);
    return part;
}

// An entry whose deflated bytes are ready: libzip writes them as they are.
struct DeflatedEntry {
    // The compressed bytes, with the length and checksum of the text they inflate to.
    SplicedStream stream;
    time_t mtime = 0;
    zip_uint64_t offset = 0;
    zip_error_t error{};
};

// The callback libzip drives to read a DeflatedEntry. It asks for the facts with STAT, and takes
// the bytes through OPEN, repeated READ and CLOSE; `userdata` is the entry given to
// zip_source_function.
zip_int64_t deflated_entry_source(void* userdata, void* data, zip_uint64_t length,
                                  zip_source_cmd_t command) {
    auto* entry = static_cast<DeflatedEntry*>(userdata);
    const QByteArray& bytes = entry->stream.compressed;
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Each opening starts again from the first byte, so the source can be read more than once.
        entry->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Hands out at most `length` bytes and moves on. With 10 bytes left and a length of 8, two
        // reads give 8 and 2, and the next gives 0, which libzip takes as the end.
        const zip_uint64_t left = static_cast<zip_uint64_t>(bytes.size()) - entry->offset;
        const zip_uint64_t count = std::min(left, length);
        std::memcpy(data, bytes.constData() + entry->offset, count);
        entry->offset += count;
        return static_cast<zip_int64_t>(count);
    }
    // Nothing to free: the entry is a local of append_cards, not owned by the source.
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        // libzip sees only compressed bytes here, so it must be told the rest. The size and CRC
        // describe the inflated text, as the zip format wants, and comp_size the bytes that READ
        // gives. The deflate method is what keeps libzip from compressing them a second time.
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                      ZIP_STAT_MTIME;
        stat->size = static_cast<zip_uint64_t>(entry->stream.text_size);
        stat->comp_size = static_cast<zip_uint64_t>(bytes.size());
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->crc = entry->stream.crc;
        stat->mtime = entry->mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&entry->error, data, length);
    case ZIP_SOURCE_SUPPORTS:
        // The list ends at -1. Seeking is not offered, so libzip reads the source from front to
        // back.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        zip_error_set(&entry->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Where the cards go in a main document part: before the body's own section
// properties, or at the end of the body. Absent when the part is not a
// WordprocessingML document whose root binds "w" as Word does.
struct BodyEdit {
    // A byte offset into the inflated part: the point of insertion, or the start of "<w:body/>"
    // when empty_body is set.
    qsizetype offset = 0;
    bool empty_body = false; // "<w:body/>": the body element is rewritten
};

bool is_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// The start of the element that ends at `end` with "</w:sectPr>": section
// properties hold earlier ones of their own inside a w:sectPrChange.
std::optional<qsizetype> section_start(const QByteArray& xml, qsizetype end) {
    // Left without a closing bracket so that attributes may follow. It therefore matches
    // "<w:sectPrChange" as well, which the check of the next character sorts out.
    static const QByteArray kOpen = "<w:sectPr";
    static const QByteArray kClose = "</w:sectPr>";
    qsizetype pos = end - kClose.size();
    // Walks backwards counting unclosed elements. For an outer w:sectPr holding a w:sectPrChange
    // with an inner w:sectPr, the inner close raises the depth to 2, the inner start lowers it to
    // 1, the w:sectPrChange start is passed over, and the outer start brings 0, which is the
    // answer.
    int depth = 1;
    while (depth > 0) {
        const qsizetype open = xml.lastIndexOf(kOpen, pos - 1);
        const qsizetype close = xml.lastIndexOf(kClose, pos - 1);
        // No start is left while an element is still open, so the tags do not balance.
        if (open < 0)
            return std::nullopt;
        pos = std::max(open, close);
        if (close > open) {
            ++depth;
            continue;
        }
        const char after = open + kOpen.size() < xml.size() ? xml[open + kOpen.size()] : '\0';
        if (!is_space(after) && after != '>' && after != '/')
            continue; // w:sectPrChange
        const qsizetype tag_end = xml.indexOf('>', open);
        if (tag_end < 0)
            return std::nullopt;
        // A self-closing "<w:sectPr/>" has no closing tag that was counted, so it must not lower
        // the depth.
        if (xml[tag_end - 1] != '/')
            --depth;
    }
    return pos;
}

// Read from the end of the part, so that a main document part of tens of
// megabytes costs no parse: the body's last element is the section
// properties, or there are none.
std::optional<BodyEdit> locate_body_end(const QByteArray& xml) {
    const qsizetype root = xml.indexOf("<w:document");
    const qsizetype root_end = root < 0 ? -1 : xml.indexOf('>', root);
    if (root_end < 0)
        return std::nullopt;
    // The card XML uses the "w" prefix throughout. If the root bound it to another namespace, or
    // used another prefix, the inserted elements would not be WordprocessingML.
    const QByteArray root_tag = xml.mid(root, root_end - root);
    const QByteArray ns(kWordNamespace);
    if (!root_tag.contains(QByteArray("xmlns:w=\"" + ns + '"')) &&
        !root_tag.contains(QByteArray("xmlns:w='" + ns + '\'')))
        return std::nullopt;
    const qsizetype close = xml.lastIndexOf("</w:body>");
    // Also true when no closing tag was found, as lastIndexOf then gives -1. The only form
    // accepted in that case is the self-closed body.
    if (close < root_end) {
        const qsizetype empty = xml.indexOf("<w:body/>", root_end);
        if (empty < 0)
            return std::nullopt;
        return BodyEdit{empty, true};
    }
    qsizetype end = close;
    // Space between the last element and "</w:body>" is stepped over so that the suffix tests
    // below see the element itself.
    while (end > root_end && is_space(xml[end - 1]))
        --end;
    const auto ends_with = [&xml, end](QByteArrayView suffix) {
        return end >= suffix.size() &&
               QByteArrayView(xml.constData() + end - suffix.size(), suffix.size()) == suffix;
    };
    if (ends_with("</w:sectPr>")) {
        if (const std::optional<qsizetype> start = section_start(xml, end))
            return BodyEdit{*start, false};
    } else if (ends_with("/>")) {
        const qsizetype start = xml.lastIndexOf('<', end - 1);
        const QByteArray name = xml.mid(start, 10);
        // The tenth character tells "<w:sectPr/>" or "<w:sectPr w:..." from a longer element name
        // with the same beginning.
        if (name.startsWith("<w:sectPr") && (is_space(name[9]) || name[9] == '/'))
            return BodyEdit{start, false};
    }
    // Reached when the body does not end in section properties, or their start was not found. The
    // cards then go right before "</w:body>".
    return BodyEdit{close, false};
}

QByteArray with_cards(const QByteArray& xml, const BodyEdit& edit, const QByteArray& cards) {
    if (!edit.empty_body)
        return xml.left(edit.offset) + cards + xml.mid(edit.offset);
    // The whole self-closed tag is cut out and an open and close pair with the cards between takes
    // its place.
    const qsizetype end = xml.indexOf('>', edit.offset);
    return xml.left(edit.offset) + "<w:body>" + cards + "</w:body>" + xml.mid(end + 1);
}

// The styles part with `definitions` added at the end of its root element.
std::optional<QByteArray> with_styles(const QByteArray& xml, const QByteArray& definitions) {
    // A self-closed root has no closing tag and gives nullopt, which append_cards answers by
    // formatting the cards directly.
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
        // A source belongs to the caller until zip_file_replace succeeds, and to the archive from
        // then on. That is why it is freed here but not after the later failure.
        if (source != nullptr)
            zip_source_free(source);
        fail_write(path, QString::fromUtf8(zip_strerror(archive)));
    }
    // The replacement holds plain bytes, so deflate is asked for here, even if the old entry was
    // stored.
    if (zip_set_file_compression(archive, part.index, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive, part.index, part.mtime, 0) != 0)
        fail_write(path, QString::fromUtf8(zip_strerror(archive)));
}

// Puts the ready deflated bytes of `entry` in place of entry `part`. `entry`
// must stay alive until the archive is closed.
void replace_part_deflated(zip_t* archive, const Part& part, DeflatedEntry& entry,
                           const QString& path) {
    // Unlike replace_part, this sets neither method nor time: the STAT answer of the callback
    // carries both.
    zip_source_t* source = zip_source_function(archive, deflated_entry_source, &entry);
    if (source == nullptr || zip_file_replace(archive, part.index, source, 0) != 0) {
        if (source != nullptr)
            zip_source_free(source);
        fail_write(path, QString::fromUtf8(zip_strerror(archive)));
    }
}

void add_part(zip_t* archive, const char* name, const QByteArray& bytes, const QString& path) {
    zip_source_t* source =
        zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
    // Without an overwrite flag, adding a name the archive already holds is an error.
    if (source == nullptr || zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) < 0) {
        if (source != nullptr)
            zip_source_free(source);
        fail_write(path, QString::fromUtf8(zip_strerror(archive)));
    }
}

// Writes the archive: libzip writes a temporary file beside the target and
// renames it over the target only once every entry is written.
void close_archive(ZipPtr archive, const QString& path) {
    // On success zip_close has freed the archive, so the pointer is released to avoid freeing it
    // twice. On failure the archive is still there: its error text can be read, and the pointer
    // discards it.
    if (zip_close(archive.get()) != 0)
        fail_write(path, QString::fromUtf8(zip_strerror(archive.get())));
    (void)archive.release();
}

DocxSendReport append_cards(const QString& path, const QList<SearchResult>& cards,
                            const QString& highlight) {
    ZipPtr archive = open_archive(path, 0);
    std::optional<Part> document = read_part(archive.get(), kDocumentPart, path, true);
    if (!document)
        fail_not_word(path, QStringLiteral("it has no %1").arg(QLatin1String(kDocumentPart)));
    // Refers into `document`, so it must not be read once the stream is reset or the bytes are
    // cleared below.
    const QByteArray& xml = document->stream ? document->stream->text : document->bytes;
    const std::optional<BodyEdit> edit = locate_body_end(xml);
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
            // The style ids are taken only if the document will really define them: either nothing
            // had to be added, or the additions fit in. Otherwise the ids stay empty and the part
            // is left untouched.
            if (plan->added_definitions.isEmpty() || edited) {
                styles = plan->styles;
                new_styles = edited.value_or(QByteArray());
            }
        }
    }
    const QByteArray cards_xml = build_docx_cards_xml(cards, styles, highlight);
    // A deflated part keeps its compressed bytes up to the cards; the rest
    // is compressed again. Any other part is written whole.
    DeflatedEntry deflated;
    // Declared outside the branch, like `deflated`, because libzip reads the bytes only in
    // close_archive.
    QByteArray new_document;
    // Splicing only inserts at an offset. An empty body needs its tag replaced, so it takes the
    // other branch even when the part was deflated.
    if (document->stream && !edit->empty_body) {
        deflated.stream = splice_deflate(*document->stream, edit->offset, cards_xml);
        deflated.mtime = document->mtime;
        // The inflated text can be very large and is no longer needed once the splice is made.
        document->stream.reset();
        replace_part_deflated(archive.get(), *document, deflated, path);
    } else {
        new_document = with_cards(xml, *edit, cards_xml);
        document->bytes.clear();
        document->stream.reset();
        replace_part(archive.get(), *document, new_document, path);
    }
    if (!new_styles.isEmpty())
        replace_part(archive.get(), *styles_part, new_styles, path);
    close_archive(std::move(archive), path);
    DocxSendReport report;
    report.styles_added = !new_styles.isEmpty();
    return report;
}

QByteArray new_document_xml(const QByteArray& cards) {
    // The section properties stand last in the body, where Word expects them. A later send finds
    // them through locate_body_end and puts its cards before them.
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

// Targets are relative to the folder of the part they belong to: "word/document.xml" from the
// package root here, but plain "styles.xml" from inside "word" below.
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
    // The cards use the ids of the same plan whose definitions went into the styles part, so the
    // two agree.
    const QByteArray document =
        new_document_xml(build_docx_cards_xml(cards, plan->styles, highlight));
    const QByteArray content_types(kContentTypes);
    const QByteArray package_rels(kPackageRelationships);
    const QByteArray document_rels(kDocumentRelationships);
    // ZIP_EXCL makes this fail if a file has appeared at the path since the caller looked, instead
    // of changing it.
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

// Throws on the first obstacle and returns quietly otherwise. The path need not exist yet, but its
// folder must.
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
    // A path with nothing at it skips these tests, since it will become a new document.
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
    // Needed for an existing document as well, because the temporary file is written beside it and
    // renamed over it.
    if (!folder_info.isWritable())
        fail(QStringLiteral("The folder of %1 is read-only, so the document cannot be "
                            "written there")
                 .arg(quoted_name(path)));
}

DocxSendReport send_cards_to_docx(const QString& path, const QList<SearchResult>& cards,
                                  const QString& highlight) {
    // Comes before either path opens an archive, so that a lock or a read-only file is reported in
    // its own words.
    check_docx_target(path);
    if (QFileInfo::exists(path))
        return append_cards(path, cards, highlight);
    return create_document(path, cards, highlight);
}

} // namespace tolvaris
