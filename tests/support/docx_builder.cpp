/*
 * Turns calls that describe paragraphs, runs and tables into WordprocessingML text and packs it as
 * a ZIP package. Body calls append finished XML to one buffer at once, so call order is document
 * order; link targets, footnote texts and a picture count are gathered on the way and numbered
 * from 1. write() repeats that numbering when it makes the relationships and further parts, which
 * is how ids in the body find their targets. Styles, numbering and the namespace form are read
 * only in write(), so they may be set at any point before it. Nothing reaches the disk until
 * write() hands the parts to write_zip().
 */
#include "docx_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <zip.h>

namespace tolvaris::testing {
namespace {

// Replaces &, <, > and the double quote, so the result fits both element text and the
// double-quoted attributes used here. Because > is escaped too, text passed through here cannot
// end a tag early for the tag pattern in with_namespaces().
QByteArray escape(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

// Declared on the root of the document, styles, footnotes and numbering parts, so raw XML given to
// the builder may use these five prefixes without declaring them. with_namespaces() searches for
// these exact strings; a change of spelling or quoting here must be made there as well.
constexpr const char* kNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

// An inline picture of one inch by half an inch.
QByteArray drawing_xml(int image, const QString& description) {
    // The number also forms the relationship id: image 2 refers to rImage2, which write() points
    // at media/image2.png.
    const QByteArray id = QByteArray::number(image);
    // Sizes are in English Metric Units, 914400 to the inch, so 457200 is half an inch.
    return "<w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"457200\"/><wp:docPr id=\"" + id +
           "\" name=\"Picture " + id + "\" descr=\"" + escape(description) +
           "\"/><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr>"
           "<pic:cNvPr id=\"0\" name=\"image" +
           id + ".png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rImage" + id +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>";
}

// One word/ part rewritten to name its namespaces in `style`.
QByteArray with_namespaces(QByteArray xml, DocxBuilder::Namespaces style) {
    using Namespaces = DocxBuilder::Namespaces;
    // Strict keeps the prefixes and swaps only the URIs they are bound to, so plain replacement
    // over the whole part is enough and no tags need to be parsed.
    if (style == Namespaces::Strict) {
        // The relationships entry includes the closing quote so that it matches only the complete
        // namespace URI. Relationship Type values go on with a slash, as in relationships/styles,
        // and therefore keep their transitional form.
        for (const auto& [transitional, strict] :
             {std::pair{"http://schemas.openxmlformats.org/wordprocessingml/2006/main",
                        "http://purl.oclc.org/ooxml/wordprocessingml/main"},
              {"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"",
               "http://purl.oclc.org/ooxml/officeDocument/relationships\""},
              {"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing",
               "http://purl.oclc.org/ooxml/drawingml/wordprocessingDrawing"},
              {"http://schemas.openxmlformats.org/drawingml/2006/main",
               "http://purl.oclc.org/ooxml/drawingml/main"}})
            xml.replace(transitional, strict);
        return xml;
    }
    if (style == Namespaces::Usual)
        return xml;
    // Names are rewritten inside tags only.
    static const QRegularExpression kTag(QStringLiteral("<[^>]*>"));
    // Works on decoded text because the match offsets count QString characters, not UTF-8 bytes.
    QString text = QString::fromUtf8(xml);
    QString out;
    qsizetype copied = 0;
    for (const QRegularExpressionMatch& match : kTag.globalMatch(text)) {
        // Copies the text between the previous tag and this one untouched, so a run whose text is
        // "w:b" still reads "w:b" after the rewrite.
        out += QStringView(text).sliced(copied, match.capturedStart() - copied);
        QString tag = match.captured();
        if (style == Namespaces::OtherPrefixes) {
            // Matches the prefix at the start of an element name or after white space, which
            // covers attributes: <w:style w:type="x"> becomes <ns0:style ns0:type="x">. The
            // declaration xmlns:w= has a colon before the w, so it is missed here and needs the
            // replacement that follows.
            tag.replace(QRegularExpression(QStringLiteral("(^</?|\\s)w:")),
                        QStringLiteral("\\1ns0:"));
            tag.replace(QStringLiteral("xmlns:w="), QStringLiteral("xmlns:ns0="));
            tag.replace(QRegularExpression(QStringLiteral("(\\s)r:")), QStringLiteral("\\1rel:"));
            tag.replace(QStringLiteral("xmlns:r="), QStringLiteral("xmlns:rel="));
            // Only the relationships part has these elements. They come without a prefix, so the
            // prefix is added to their names and the default declaration is turned into xmlns:pr
            // to bind it.
            tag.replace(QRegularExpression(QStringLiteral("^(</?)(Relationships?\\b)")),
                        QStringLiteral("\\1pr:\\2"));
            tag.replace(QStringLiteral("xmlns=\"http://schemas.openxmlformats.org/package/"),
                        QStringLiteral("xmlns:pr=\"http://schemas.openxmlformats.org/package/"));
        } else {
            // Only element names lose the prefix; <w:b w:val="0"/> becomes <b w:val="0"/>. A
            // default namespace does not apply to attributes, so these must stay prefixed.
            tag.replace(QRegularExpression(QStringLiteral("^(</?)w:")), QStringLiteral("\\1"));
            // Declares the namespace twice, as the default for elements and still as w for the
            // attributes that keep that prefix.
            tag.replace(
                QStringLiteral("xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                               "2006/main\""),
                QStringLiteral("xmlns=\"http://schemas.openxmlformats.org/wordprocessingml/"
                               "2006/main\" xmlns:w=\"http://schemas.openxmlformats.org/"
                               "wordprocessingml/2006/main\""));
        }
        out += tag;
        copied = match.capturedEnd();
    }
    // Adds what follows the last tag; with no tag at all, copied is still 0 and the whole text is
    // kept.
    out += QStringView(text).sliced(copied);
    return out.toUtf8();
}

} // namespace

// Only stores the choice. The rewrite happens in write(), so the form applies to the whole package
// no matter when this is called, and the last call wins.
DocxBuilder& DocxBuilder::namespaces(Namespaces style) {
    namespaces_ = style;
    return *this;
}

// Writes one run together with its wrappers, from the inside out: the run, a footnote reference
// run after it, a hyperlink around both, then the tracked change around everything. It is not a
// pure conversion: images, footnotes and links are registered in the builder, so each call for
// such a run must put its result in the body exactly once or the package gains unused parts.
QByteArray DocxBuilder::run_xml(const DocxRun& run) {
    QByteArray props;
    // A run has one character style, so an explicit style id takes the place of the Emphasis flag
    // when both are given.
    if (!run.character_style.isEmpty())
        props += "<w:rStyle w:val=\"" + escape(run.character_style) + "\"/>";
    else if (run.flags & DocxRun::Emphasis)
        props += "<w:rStyle w:val=\"Emphasis\"/>";
    if (!run.font.isEmpty())
        props +=
            "<w:rFonts w:ascii=\"" + escape(run.font) + "\" w:hAnsi=\"" + escape(run.font) + "\"/>";
    if (run.flags & DocxRun::Bold)
        props += "<w:b/>";
    // Written as a direct property, so it can override bold that comes from a style; with the
    // Emphasis flag the run keeps the style's underline but is not bold.
    if (run.flags & DocxRun::NotBold)
        props += "<w:b w:val=\"0\"/>";
    if (run.flags & DocxRun::Italic)
        props += "<w:i/>";
    if (run.flags & DocxRun::SmallCaps)
        props += "<w:smallCaps/>";
    if (run.flags & DocxRun::Strike)
        props += "<w:strike/>";
    if (run.flags & DocxRun::Underline)
        props += "<w:u w:val=\"single\"/>";
    if (!run.highlight.isEmpty())
        props += "<w:highlight w:val=\"" + escape(run.highlight) + "\"/>";
    if (!run.shading.isEmpty())
        props += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + escape(run.shading) + "\"/>";
    if (run.flags & DocxRun::Superscript)
        props += "<w:vertAlign w:val=\"superscript\"/>";
    if (run.flags & DocxRun::Subscript)
        props += "<w:vertAlign w:val=\"subscript\"/>";
    // Deleted text goes in w:delText, the element WordprocessingML has for it, so a reader that
    // collects only w:t does not pick it up.
    const bool deleted = run.flags & DocxRun::Deleted;
    const QByteArray text_tag = deleted ? "w:delText" : "w:t";
    QByteArray xml = "<w:r>";
    if (!props.isEmpty())
        xml += "<w:rPr>" + props + "</w:rPr>";
    // Without xml:space="preserve" a reader may drop spaces at the ends, and text split over runs,
    // such as "Smith 19" and " (quals)", would run together.
    xml += "<" + text_tag + " xml:space=\"preserve\">" + escape(run.text) + "</" + text_tag + ">";
    if (run.flags & DocxRun::Tab)
        xml += "<w:tab/>";
    if (run.flags & DocxRun::LineBreak)
        xml += "<w:br/>";
    if (run.image)
        xml += drawing_xml(++images_, run.image_description);
    xml += "</w:r>";
    if (!run.footnote.isEmpty()) {
        // Appending first makes the new size the id: the first footnote gets 1, matching note_idx
        // + 1 in write(). The same pattern numbers the links below.
        footnotes_.append(run.footnote);
        xml +=
            "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"" +
            QByteArray::number(footnotes_.size()) + "\"/></w:r>";
    }
    // Each linked run gets its own relationship, even when two runs share a target.
    if (!run.hyperlink.isEmpty()) {
        links_.append(run.hyperlink);
        xml = "<w:hyperlink r:id=\"rLink" + QByteArray::number(links_.size()) + "\">" + xml +
              "</w:hyperlink>";
    }
    // Author and date are constants, so the same builder calls give the same XML on every run.
    const QByteArray change = " w:id=\"1\" w:author=\"Test\" w:date=\"2020-01-01T00:00:00Z\"";
    // Deleted is tested first, so a run with both flags is written as a deletion only.
    if (deleted)
        return "<w:del" + change + ">" + xml + "</w:del>";
    if (run.flags & DocxRun::Inserted)
        return "<w:ins" + change + ">" + xml + "</w:ins>";
    return xml;
}

QByteArray DocxBuilder::paragraph_xml(const DocxParagraph& paragraph) {
    QByteArray props;
    if (!paragraph.style.isEmpty())
        props += "<w:pStyle w:val=\"" + escape(paragraph.style) + "\"/>";
    // The form without a value wins when both outline fields are set. Otherwise the level is
    // written as the text given, with no check that it is a number, so tests can also produce
    // malformed levels.
    if (paragraph.outline_without_value)
        props += "<w:outlineLvl/>";
    else if (paragraph.outline_level)
        props += "<w:outlineLvl w:val=\"" + escape(*paragraph.outline_level) + "\"/>";
    props += paragraph.extra_props;
    QByteArray xml = "<w:p>";
    if (!props.isEmpty())
        xml += "<w:pPr>" + props + "</w:pPr>";
    for (const DocxRun& run : paragraph.runs)
        xml += run_xml(run);
    return xml + "</w:p>";
}

namespace {

// Builds a paragraph style that carries its own outline level and bold, so a reader can recognise
// the heading by style name, by base style or by level.
QByteArray heading_style(const char* id, const char* name, int level, const char* based_on) {
    QByteArray xml = QByteArray("<w:style w:type=\"paragraph\" w:styleId=\"") + id +
                     "\"><w:name w:val=\"" + name + "\"/>";
    if (based_on != nullptr)
        xml += QByteArray("<w:basedOn w:val=\"") + based_on + "\"/>";
    // Heading levels count from 1 but w:outlineLvl counts from 0, so level 4 is written as 3.
    xml += "<w:qFormat/><w:pPr><w:keepNext/><w:outlineLvl w:val=\"" +
           QByteArray::number(level - 1) + "\"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>";
    return xml;
}

} // namespace

DocxBuilder& DocxBuilder::paragraph(const QString& style, const QList<DocxRun>& runs) {
    return paragraph(DocxParagraph(style, runs));
}

// Converts at once, so later changes to the caller's paragraph have no effect and ids are given
// out in call order.
DocxBuilder& DocxBuilder::paragraph(const DocxParagraph& paragraph) {
    body_ += paragraph_xml(paragraph);
    return *this;
}

// Goes in unescaped and unchecked, so it must be well-formed and use the prefixes declared in
// kNamespaces. It registers no links, footnotes or images.
DocxBuilder& DocxBuilder::raw(const QByteArray& body_xml) {
    body_ += body_xml;
    return *this;
}

// Replaces earlier content, unlike style(), which adds to it.
DocxBuilder& DocxBuilder::numbering(const QByteArray& numbering_xml) {
    numbering_ = numbering_xml;
    return *this;
}

DocxBuilder& DocxBuilder::style(const QByteArray& style_xml) {
    extra_styles_ += style_xml;
    return *this;
}

// Cells go through paragraph_xml() like body paragraphs, so links, footnotes and images in a table
// share the numbering of the rest of the document.
DocxBuilder& DocxBuilder::table(const DocxTable& table) {
    body_ += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>";
    for (const auto& row : table) {
        body_ += "<w:tr>";
        for (const auto& cell : row) {
            body_ += "<w:tc>";
            for (const DocxParagraph& paragraph : cell)
                body_ += paragraph_xml(paragraph);
            if (cell.isEmpty())
                body_ += "<w:p/>"; // a cell must hold a paragraph
            body_ += "</w:tc>";
        }
        body_ += "</w:tr>";
    }
    body_ += "</w:tbl>";
    return *this;
}

DocxBuilder& DocxBuilder::heading(int level, const QString& text) {
    // Level 1 is Pocket and level 4 is Tag; a level outside 1 to 4 falls back to Tag.
    static const QStringList kStyles = {QStringLiteral("Pocket"), QStringLiteral("Hat"),
                                        QStringLiteral("Block"), QStringLiteral("Tag")};
    return paragraph(kStyles.value(level - 1, QStringLiteral("Tag")), {{text}});
}

DocxBuilder& DocxBuilder::text(const QString& text) {
    return paragraph(QStringLiteral("Normal"), {{text}});
}

// Gives the document as built so far, with the usual prefixes whatever namespaces() was told,
// since that rewrite belongs to write().
QByteArray DocxBuilder::document_xml() const {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<w:document ") +
           kNamespaces + "><w:body>" + body_ + "<w:sectPr/></w:body></w:document>";
}

// Makes a complete styles part in which each Verbatim style rests on a built-in heading: Tag is
// based on Heading4, which is based on Normal. Extra styles come last, after the styles they may
// be based on.
QByteArray docx_styles_xml(const QByteArray& extra_styles) {
    QByteArray xml = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                "<w:styles ") +
                     kNamespaces + ">";
    xml += "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
           "<w:name w:val=\"Normal\"/><w:qFormat/></w:style>";
    const char* verbatim[] = {"Pocket", "Hat", "Block", "Tag"};
    for (int level = 1; level <= 4; ++level) {
        // The style id has no space while the name has one, "Heading1" against "heading 1";
        // paragraphs refer to the id.
        const QByteArray id = "Heading" + QByteArray::number(level);
        const QByteArray name = "heading " + QByteArray::number(level);
        xml += heading_style(id.constData(), name.constData(), level, "Normal");
        xml += heading_style(verbatim[level - 1], verbatim[level - 1], level, id.constData());
    }
    xml += "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Cite\">"
           "<w:name w:val=\"Cite\"/><w:basedOn w:val=\"Normal\"/><w:rPr><w:b/></w:rPr></w:style>"
           "<w:style w:type=\"paragraph\" w:customStyle=\"1\" w:styleId=\"Analytic\">"
           "<w:name w:val=\"Analytic\"/><w:basedOn w:val=\"Normal\"/></w:style>"
           "<w:style w:type=\"character\" w:styleId=\"Emphasis\"><w:name w:val=\"Emphasis\"/>"
           "<w:rPr><w:b/><w:u w:val=\"single\"/></w:rPr></w:style>"
           "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/>"
           "<w:basedOn w:val=\"Normal\"/></w:style>"
           "<w:style w:type=\"paragraph\" w:styleId=\"Subtitle\"><w:name w:val=\"Subtitle\"/>"
           "<w:basedOn w:val=\"Normal\"/></w:style>";
    return xml + extra_styles + "</w:styles>";
}

// Assembles the parts, adding the optional ones only when something uses them, then rewrites
// namespaces and writes the archive. The builder is left unchanged, so more content can be added
// and write() called again.
bool DocxBuilder::write(const QString& path) const {
    const QByteArray content_types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>";
    const QByteArray package_rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    // Left without its closing tag, because the optional parts below still add relationships to
    // it.
    QByteArray document_rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/styles\" Target=\"styles.xml\"/>";
    // Ids repeat the order in which run_xml() met the links: links_[0] is rLink1. The rLink,
    // rImage and rId prefixes keep the three kinds from colliding within this part. External mode
    // marks the target as an address outside the package.
    for (qsizetype link_idx = 0; link_idx < links_.size(); ++link_idx)
        document_rels += "<Relationship Id=\"rLink" + QByteArray::number(link_idx + 1) +
                         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                         "relationships/hyperlink\" Target=\"" +
                         escape(links_.at(link_idx)) + "\" TargetMode=\"External\"/>";
    QList<std::pair<QString, QByteArray>> entries = {
        {QStringLiteral("[Content_Types].xml"), content_types},
        {QStringLiteral("_rels/.rels"), package_rels},
        {QStringLiteral("word/document.xml"), document_xml()},
        {QStringLiteral("word/styles.xml"), docx_styles_xml(extra_styles_)}};
    // Part and relationship are added together, so the package never names a footnotes part it
    // does not hold.
    if (!footnotes_.isEmpty()) {
        document_rels += "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/"
                         "officeDocument/2006/relationships/footnotes\" Target=\"footnotes.xml\"/>";
        QByteArray notes = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" "
                                      "standalone=\"yes\"?>\n<w:footnotes ") +
                           kNamespaces + ">";
        // Each note is one paragraph: the reference mark, then the text after a separating space.
        // That space is part of the w:t, so a reader sees it at the start of the note.
        for (qsizetype note_idx = 0; note_idx < footnotes_.size(); ++note_idx)
            notes += "<w:footnote w:id=\"" + QByteArray::number(note_idx + 1) +
                     "\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space=\"preserve\"> " +
                     escape(footnotes_.at(note_idx)) + "</w:t></w:r></w:p></w:footnote>";
        entries.append({QStringLiteral("word/footnotes.xml"), notes + "</w:footnotes>"});
    }
    // The builder keeps only a count, since file name, relationship id and content all follow from
    // the number.
    for (int image = 1; image <= images_; ++image) {
        const QByteArray name = "image" + QByteArray::number(image) + ".png";
        document_rels += "<Relationship Id=\"rImage" + QByteArray::number(image) +
                         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                         "relationships/image\" Target=\"media/" +
                         name + "\"/>";
        // These eight bytes are the PNG signature alone: enough to recognise the type, but there
        // is no picture to decode.
        entries.append({QStringLiteral("word/media/") + QString::fromLatin1(name),
                        QByteArray("\x89PNG\r\n\x1a\n", 8)});
    }
    if (!numbering_.isEmpty()) {
        document_rels += "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/"
                         "officeDocument/2006/relationships/numbering\" Target=\"numbering.xml\"/>";
        entries.append({QStringLiteral("word/numbering.xml"),
                        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                   "<w:numbering ") +
                            kNamespaces + ">" + numbering_ + "</w:numbering>"});
    }
    // Must follow every block that adds a relationship, and come before the loop below so that
    // this part is rewritten too.
    entries.append(
        {QStringLiteral("word/_rels/document.xml.rels"), document_rels + "</Relationships>"});
    // The content types and the package relationships lie outside word/ and keep their form. Media
    // is skipped because its bytes are not UTF-8 and would be damaged by the conversion to text
    // and back.
    for (auto& [name, bytes] : entries)
        if (name.startsWith(QLatin1String("word/")) &&
            !name.startsWith(QLatin1String("word/media/")))
            bytes = with_namespaces(bytes, namespaces_);
    return write_zip(path, entries, {QStringLiteral("[Content_Types].xml")});
}

bool write_zip(const QString& path, const QList<std::pair<QString, QByteArray>>& entries,
               const QStringList& stored, long long mtime) {
    // ZIP_EXCL makes zip_open() fail on an existing file, so an older one is removed first. If it
    // cannot be removed, the open fails and the function returns false.
    QFile::remove(path);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (archive == nullptr)
        return false;
    for (const auto& [name, bytes] : entries) {
        // libzip reads the buffer at close time; `entries` outlives the close.
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(),
                                                 static_cast<zip_uint64_t>(bytes.size()), 0);
        // Without an overwrite flag libzip refuses a name that is already present, so duplicate
        // entry names end in the failure branch.
        const zip_int64_t index =
            source == nullptr
                ? -1
                : zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // The archive takes ownership of the source only when the add succeeds, so here it must
        // still be freed; freeing a null source does nothing. Discarding the archive then drops
        // all pending entries without writing them.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        const auto entry = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, entry,
                                 stored.contains(name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        zip_file_set_mtime(archive, entry, static_cast<time_t>(mtime), 0);
    }
    // The data is compressed and written here, so errors such as a full disk first show up at this
    // point. A failed close leaves the archive open, and it must be discarded to release it.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}

// With no tags the document holds just the three headings.
bool write_cards_document(const QString& path, const QStringList& tags) {
    // write_zip() does not create folders. The result needs no check here, because a missing
    // folder makes the write below fail.
    QDir().mkpath(QFileInfo(path).absolutePath());
    DocxBuilder doc;
    doc.heading(1, QStringLiteral("Pocket")).heading(2, QStringLiteral("Hat"));
    doc.heading(3, QStringLiteral("Block"));
    // Each card is a Tag heading, a citation paragraph and a body paragraph. The tag is repeated
    // in the body, "Evidence for X read this" for the tag X, so the cards differ in text as well
    // as in heading.
    for (const QString& tag : tags) {
        doc.heading(4, tag);
        doc.paragraph(QStringLiteral("Normal"), {{QStringLiteral("Smith 19"), DocxRun::Bold},
                                                 {QStringLiteral(" (Jane Smith, 3/4/2019)")}});
        doc.paragraph(QStringLiteral("Normal"),
                      {{QStringLiteral("Evidence for ") + tag + QLatin1Char(' ')},
                       {QStringLiteral("read this"), DocxRun::Underline}});
    }
    return doc.write(path);
}

} // namespace tolvaris::testing
