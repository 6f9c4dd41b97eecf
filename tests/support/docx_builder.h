#pragma once

// Builds small WordprocessingML packages for tests: Verbatim-like heading
// styles, formatted runs, outline levels, tracked changes and tables.
//   DocxBuilder doc;
//   doc.paragraph(QStringLiteral("Tag"), {{QStringLiteral("A tag")}});
//   doc.paragraph(QString(), {{QStringLiteral("Smith 19"), DocxRun::Bold}, {QStringLiteral("
//   quals")}}); doc.write(dir.filePath(QStringLiteral("Aff.docx")));

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tolvaris::testing {

struct DocxRun {
    enum Flag : unsigned {
        Plain = 0,
        Bold = 1 << 0,
        Underline = 1 << 1,
        Emphasis = 1 << 2, // the Emphasis character style (bold underline)
        Inserted = 1 << 3, // a tracked insertion
        Deleted = 1 << 4,  // a tracked deletion
        Italic = 1 << 5,
        Strike = 1 << 6,
        Superscript = 1 << 7,
        Subscript = 1 << 8,
        SmallCaps = 1 << 9,
        NotBold = 1 << 10,   // <w:b w:val="0"/>: direct bold switched off
        Tab = 1 << 11,       // a tab after the text
        LineBreak = 1 << 12, // a line break after the text
    };
    DocxRun(QString text_, unsigned flags_ = Plain, QString highlight_ = {})
        : text(std::move(text_)), flags(flags_), highlight(std::move(highlight_)) {}
    QString text;
    unsigned flags = Plain;
    QString highlight;         // a w:highlight colour such as "yellow"; empty for none
    QString shading;           // a w:shd fill such as "FFFF00" or "auto"; empty for none
    QString character_style;   // a w:rStyle id; empty for none
    QString hyperlink;         // an external link target around the run; empty for none
    QString font;              // the w:rFonts of the run's text; empty for none
    QString footnote;          // the text of a footnote referenced after the run; empty for none
    bool image = false;        // an inline image after the text
    QString image_description; // the image's description

    // Chainable setters for the fields above.
    DocxRun& with_shading(QString fill) { return shading = std::move(fill), *this; }
    DocxRun& with_style(QString style) { return character_style = std::move(style), *this; }
    DocxRun& with_link(QString target) { return hyperlink = std::move(target), *this; }
    DocxRun& with_font(QString name) { return font = std::move(name), *this; }
    DocxRun& with_footnote(QString note) { return footnote = std::move(note), *this; }
    DocxRun& with_image(QString description) {
        image = true;
        image_description = std::move(description);
        return *this;
    }
};

struct DocxParagraph {
    DocxParagraph(QString style_, QList<DocxRun> runs_, std::optional<QString> outline_level_ = {})
        : style(std::move(style_)), runs(std::move(runs_)),
          outline_level(std::move(outline_level_)) {}
    // A style id: "Heading1".."Heading4" (named "heading N"), "Pocket", "Hat",
    // "Block", "Tag" (Verbatim names based on those), "Cite", "Analytic",
    // "Title", "Subtitle", "Normal"; empty for no style reference. Other ids
    // are written as given.
    QString style;
    QList<DocxRun> runs;
    std::optional<QString> outline_level; // the w:val written; absent for none
    bool outline_without_value = false;   // writes <w:outlineLvl/> with no w:val
    QByteArray extra_props;               // further w:pPr content, written as given
};

// One table: rows of cells, each cell a list of paragraphs.
using DocxTable = QList<QList<QList<DocxParagraph>>>;

class DocxBuilder {
public:
    DocxBuilder& paragraph(const QString& style, const QList<DocxRun>& runs);
    DocxBuilder& paragraph(const DocxParagraph& paragraph);
    DocxBuilder& table(const DocxTable& table);

    // Body content written as given (content controls, fields, deep nesting).
    DocxBuilder& raw(const QByteArray& body_xml);
    // A further w:style element for styles.xml, written as given.
    DocxBuilder& style(const QByteArray& style_xml);
    // The content of word/numbering.xml (its w:abstractNum and w:num elements).
    DocxBuilder& numbering(const QByteArray& numbering_xml);

    // How the word/ parts name their namespaces: the usual prefixes, other
    // prefixes ("ns0:" for WordprocessingML, "rel:" for relationships,
    // "pr:" in the relationships part), WordprocessingML as the default
    // namespace of elements, or the usual prefixes bound to the Strict Open
    // XML namespaces.
    enum class Namespaces { Usual, OtherPrefixes, DefaultNamespace, Strict };
    DocxBuilder& namespaces(Namespaces style);

    // Shorthands for the usual card parts.
    DocxBuilder& heading(int level, const QString& text); // Pocket, Hat, Block or Tag
    DocxBuilder& text(const QString& text);               // one plain Normal paragraph

    [[nodiscard]] QByteArray document_xml() const;
    // Writes the package; entries carry a fixed time, and [Content_Types].xml
    // is stored uncompressed so tests can see methods kept. False on failure.
    bool write(const QString& path) const;

private:
    QByteArray run_xml(const DocxRun& run);
    QByteArray paragraph_xml(const DocxParagraph& paragraph);

    QByteArray body_;
    QByteArray extra_styles_;
    QByteArray numbering_;
    QList<QString> links_;     // hyperlink targets, relationship ids rLink1...
    QList<QString> footnotes_; // footnote texts, ids 1...
    Namespaces namespaces_ = Namespaces::Usual;
    int images_ = 0; // word/media/image1.png..., relationship ids rImage1...
};

[[nodiscard]] QByteArray docx_styles_xml(const QByteArray& extra_styles = {});

// Writes a ZIP archive of the given entries in order (deflated unless the
// entry name is in `stored`), each with `mtime` as its time. False on failure.
bool write_zip(const QString& path, const QList<std::pair<QString, QByteArray>>& entries,
               const QStringList& stored = {}, long long mtime = 1577880000);

// A document of one card per tag under one pocket, hat and block: each card
// cites "Smith 19" (Jane Smith, 3/4/2019) in bold and underlines "read this".
// Creates the folders on the way. False on failure.
bool write_cards_document(const QString& path, const QStringList& tags);

} // namespace tolvaris::testing
