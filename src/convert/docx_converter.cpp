/*
 * Turns the XML parts of a .docx package into Markdown text. A Converter loads styles,
 * relationships, numbering and notes, gathers the body's paragraphs in document order and turns
 * each into one block, while notes are queued and written after the body. Within a paragraph, runs
 * become inlines that pass through a pending buffer into a collector, either the paragraph's own
 * or an open link's. List counters, heading identifiers and note numbers build up during the walk,
 * so paragraphs must be converted once, in order, by a converter used for one document.
 */
#include "convert/docx_converter.h"

#include "convert/docx_styles.h"
#include "convert/list_numbering.h"
#include "convert/markdown_inlines.h"
#include "convert/symbol_fonts.h"
#include "convert/xml_names.h"
#include "model/document_failures.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <vector>

namespace tolvaris {
namespace {

using Kind = Inline::Kind;

// Escapes and CDATA are read; line-end and attribute white-space
// normalisation are not needed for WordprocessingML and cost time.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata;

// A null node has an empty name in pugixml, so the test is simply false for it. Names are compared
// with their prefix, which is why the parts go through use_usual_prefixes before they are
// searched.
bool named(const pugi::xml_node& node, const char* name) {
    return std::strcmp(node.name(), name) == 0;
}

// The next node after `node` in document order, staying inside `root`;
// lets every walk over the tree run without recursion.
pugi::xml_node next_in_order(pugi::xml_node node, const pugi::xml_node& root, bool enter) {
    // With `enter` false the node's children are skipped and the walk goes on behind it. Callers
    // use this to leave out whole subtrees.
    if (enter && node.first_child())
        return node.first_child();
    // Climbs until an ancestor has a following sibling. Reaching `root` ends the walk with a null
    // node, so siblings of `root` are never visited.
    while (node && node != root) {
        if (node.next_sibling())
            return node.next_sibling();
        node = node.parent();
    }
    return {};
}

QString text_of(const pugi::xml_node& node) {
    return QString::fromUtf8(node.text().get());
}

// Inches from EMUs, written in the shortest form that reads back exactly.
QString inches(const char* emu) {
    // 914400 EMUs make an inch: 1371600 gives "1.5" and 1828800 gives "2.0". A missing attribute
    // arrives as empty text, reads as 0 and gives an empty string, which the caller takes as "no
    // size".
    const double value = std::strtod(emu, nullptr) / 914400.0;
    if (value <= 0)
        return {};
    char buffer[64];
    // to_chars ignores the locale, so the decimal separator is a point on every system.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, written.ptr - buffer);
    // A whole number is written without a point, so ".0" is added; the exponent form is left as it
    // is.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

// Whether a paragraph's outline level, if it has one, is a number.
bool outline_level_readable(const pugi::xml_node& paragraph) {
    // Looks only at the paragraph's own properties, not at its style. A missing w:val makes the
    // level unreadable, just like text that is no number.
    const pugi::xml_node outline = paragraph.child("w:pPr").child("w:outlineLvl");
    if (!outline)
        return true;
    bool numeric = false;
    QString::fromUtf8(outline.attribute("w:val").value()).trimmed().toInt(&numeric);
    return outline.attribute("w:val") && numeric;
}

struct Relationship {
    QString target;
    bool external = false;
};

// A missing or malformed part gives an empty table instead of an error. Links then keep only their
// anchor, and images, which need their relationship, are left out.
QHash<QString, Relationship> read_relationships(const std::optional<QByteArray>& xml) {
    QHash<QString, Relationship> rels;
    if (!xml)
        return rels;
    pugi::xml_document doc;
    if (!doc.load_buffer(xml->constData(), static_cast<size_t>(xml->size()), kParseFlags))
        return rels;
    use_usual_prefixes(doc, *xml);
    // The values are copied into QStrings, so the table outlives the parsed tree. If an Id occurs
    // twice, the later entry replaces the earlier one.
    for (const pugi::xml_node& rel : doc.child("Relationships").children("Relationship"))
        rels.insert(QString::fromUtf8(rel.attribute("Id").value()),
                    {QString::fromUtf8(rel.attribute("Target").value()),
                     std::strcmp(rel.attribute("TargetMode").value(), "External") == 0});
    return rels;
}

// The target of a HYPERLINK field instruction:
//   HYPERLINK "https://example.com" \l "anchor"
std::optional<QString> hyperlink_field_target(const QString& instruction) {
    // Group 1 is a quoted address, group 2 a bare one, group 3 the rest with the switches. A bare
    // address cannot begin with a backslash, so in HYPERLINK \l "intro" the switch stays in group
    // 3 and the target becomes "#intro". Another field, such as PAGE, gives no value at all, which
    // differs from an empty target.
    static const QRegularExpression kPattern(
        QStringLiteral("^\\s*HYPERLINK\\b\\s*(?:\"([^\"]*)\"|([^\\s\\\\\"]+))?(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = kPattern.match(instruction);
    if (!match.hasMatch())
        return std::nullopt;
    QString target = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    static const QRegularExpression kAnchor(QStringLiteral("\\\\l\\s+\"([^\"]*)\""));
    const QRegularExpressionMatch anchor_match = kAnchor.match(match.captured(3));
    if (anchor_match.hasMatch())
        target += QLatin1Char('#') + anchor_match.captured(1);
    return target;
}

// Holds the state of one conversion. The package is kept by reference and must outlive the
// converter; run() is meant to be called once, as blocks, counters and identifiers are not reset.
class Converter {
public:
    explicit Converter(const DocxPackage& package) : package_(package) {}

    QString run() {
        std::optional<QByteArray> document = package_.read("word/document.xml");
        if (!document)
            throw DocxConversionError(
                reason_part_missing(QStringLiteral("word/document.xml")).toStdString());
        // Parsed in place: the tree points into these bytes, which live as
        // long as the converter.
        document_bytes_ = std::move(*document);
        // A plain byte search that must run before the in-place parse rewrites the buffer. A
        // chance hit elsewhere, such as in body text, does no harm: it only causes the paragraphs
        // to be checked one by one.
        document_has_outline_levels_ = document_bytes_.contains("outlineLvl");
        // Looked at before the in-place parse takes the bytes apart.
        const bool usual_prefixes = declares_usual_prefixes(document_bytes_);
        const pugi::xml_parse_result parsed = document_.load_buffer_inplace(
            document_bytes_.data(), static_cast<size_t>(document_bytes_.size()), kParseFlags);
        if (!parsed)
            throw DocxConversionError(reason_part_not_xml(QStringLiteral("word/document.xml"),
                                                          QString::fromUtf8(parsed.description()))
                                          .toStdString());
        // The root's own name and namespace, for the reason when it is no
        // WordprocessingML document.
        const std::string written_root = document_.document_element().name();
        // "w:document" leads to the attribute "xmlns:w", and a root without a prefix to "xmlns".
        // Both are read before the prefixes are changed, so the error reason shows what the
        // document itself says.
        const size_t colon = written_root.find(':');
        const std::string declaration =
            colon == std::string::npos ? "xmlns" : "xmlns:" + written_root.substr(0, colon);
        const QString root_namespace =
            QString::fromUtf8(document_.document_element().attribute(declaration.c_str()).value());
        if (!usual_prefixes)
            use_usual_prefixes(document_);
        // Styles, relationships, numbering and notes are optional parts, but they must be loaded
        // before the first paragraph is looked at, since heading levels, list places and link
        // targets depend on them.
        if (const auto styles = package_.read("word/styles.xml"))
            styles_.load(*styles);
        rels_ = read_relationships(package_.read("word/_rels/document.xml.rels"));
        numbering_.load(package_.read("word/numbering.xml"));
        load_notes("word/footnotes.xml", "w:footnotes", "w:footnote", footnotes_doc_, footnotes_);
        load_notes("word/endnotes.xml", "w:endnotes", "w:endnote", endnotes_doc_, endnotes_);

        const pugi::xml_node root = document_.document_element();
        if (!named(root, "w:document"))
            throw DocxConversionError(
                reason_not_wordprocessingml(QStringLiteral("word/document.xml"), root_namespace,
                                            QString::fromStdString(written_root))
                    .toStdString());
        // A document without a body gives no paragraphs and therefore an empty text, not an error.
        const pugi::xml_node body = root.child("w:body");
        const std::vector<pugi::xml_node> paragraphs = collect_paragraphs(body);
        // One outline level without a numeric value rules outline headings out
        // for the whole document; most documents carry no outline level at all.
        use_outline_levels_ =
            !document_has_outline_levels_ ||
            std::all_of(paragraphs.begin(), paragraphs.end(), [](const pugi::xml_node& paragraph) {
                return outline_level_readable(paragraph);
            });
        // The leading run of title, subtitle, author, date and abstract
        // paragraphs (blank ones among them) is the document's information,
        // which pandoc leaves out of the text; later ones are ordinary text.
        const auto leading_end = std::find_if_not(
            paragraphs.begin(), paragraphs.end(),
            [this](const pugi::xml_node& paragraph) { return in_document_information(paragraph); });
        for (auto it = leading_end; it != paragraphs.end(); ++it)
            convert_paragraph(*it, blocks_);
        // Must follow the body, because converting the body fills the queue of notes and fixes
        // their numbers.
        write_notes();
        return join(blocks_);
    }

private:
    // Blocks are separated by an empty line; neighbouring quoted paragraphs
    // form one quote, separated by a line holding only ">".
    static QString join(const QStringList& blocks) {
        // "> a" followed by "> b" is joined by a line holding ">", which keeps them in one quote;
        // an ordinary block beside a quote gets an empty line. A text that is not empty ends in
        // exactly one added line feed, and an empty one stays empty.
        QString text;
        for (qsizetype block_idx = 0; block_idx < blocks.size(); ++block_idx) {
            const QString& block = blocks.at(block_idx);
            if (block_idx > 0) {
                const bool in_quote = block.startsWith(QLatin1String("> ")) &&
                                      blocks.at(block_idx - 1).startsWith(QLatin1String("> "));
                text += in_quote ? QLatin1String("\n>\n") : QLatin1String("\n\n");
            }
            text += block;
        }
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        return text;
    }

    // A place where finished inlines gather. At most two exist at once, the paragraph and one
    // link, because a link is opened only while the paragraph's collector is alone.
    struct Collector {
        Inlines content;
        QString target; // a link's target; empty for the paragraph itself
    };
    // One field between its begin and end marks. Until the separate mark the content is code,
    // gathered in `instruction`, possibly from several runs; after it comes the visible result.
    struct Field {
        bool in_result = false;
        QString instruction;
        int collector = -1; // the link a HYPERLINK field opened
    };
    // Lives for one paragraph. Text moves from `pending` to the last collector, and a closed link
    // moves into the collector before it.
    struct ParagraphState {
        std::vector<Collector> collectors; // [0] is the paragraph
        std::vector<Field> fields;
        RunProps paragraph_props;
        bool heading = false;
        // Neighbouring runs with the same formats are gathered before they are
        // joined to the paragraph: Word splits runs freely, and joining equal
        // stacks one at a time gives the same result at a higher cost.
        FormatStack pending_formats;
        Inlines pending;
    };

    // Compares only the used part of the arrays. Order matters, and run_formats always pushes in
    // the same order, so equal sets of formats give equal stacks.
    static bool same_formats(const FormatStack& a, const FormatStack& b) {
        return a.size == b.size &&
               std::equal(a.kinds.begin(), a.kinds.begin() + a.size, b.kinds.begin());
    }

    // Joins the gathered runs to the innermost open collector.
    static void commit(ParagraphState& state) {
        // Has to run before a collector is opened or closed and before something is joined
        // directly; otherwise the pending text would land inside the wrong link or behind what
        // followed it.
        if (state.pending.empty())
            return;
        join_run(state.collectors.back().content,
                 wrap(state.pending_formats, std::move(state.pending)));
        // A moved-from container has no guaranteed content, so it is emptied explicitly; add_run
        // relies on "empty" meaning that no formats are pending.
        state.pending.clear();
    }

    // Bold "a", bold "b" and plain "c" make two groups: the first two gather in `pending`, and the
    // third, with other formats, commits them before it starts its own. Empty content is ignored,
    // so it cannot split a group.
    static void add_run(ParagraphState& state, const FormatStack& formats, Inlines content) {
        if (content.empty())
            return;
        if (!state.pending.empty() && !same_formats(formats, state.pending_formats))
            commit(state);
        if (state.pending.empty())
            state.pending_formats = formats;
        join_run(state.pending, std::move(content));
    }
    // The node is a handle into the footnote or endnote tree, which the converter keeps until the
    // end.
    struct PendingNote {
        int number = 0;
        pugi::xml_node note;
    };

    // The tree is filled into a member passed by the caller, because the stored nodes are handles
    // into it. If the part is missing or malformed the table stays empty, and references to its
    // notes are later passed over.
    void load_notes(const char* part, const char* root_name, const char* note_name,
                    pugi::xml_document& doc, QHash<QString, pugi::xml_node>& notes) {
        const std::optional<QByteArray> xml = package_.read(part);
        if (!xml ||
            !doc.load_buffer(xml->constData(), static_cast<size_t>(xml->size()), kParseFlags))
            return;
        use_usual_prefixes(doc, *xml);
        for (const pugi::xml_node& note : doc.child(root_name).children(note_name))
            notes.insert(QString::fromUtf8(note.attribute("w:id").value()), note);
    }

    // Every paragraph below `root` in body order: tables, content controls,
    // custom XML and tracked insertions are looked into; deletions, property
    // blocks and fallback content are not.
    static std::vector<pugi::xml_node> collect_paragraphs(const pugi::xml_node& root) {
        std::vector<pugi::xml_node> paragraphs;
        pugi::xml_node node = root.first_child();
        while (node) {
            bool enter = true;
            // The walk does not go into a paragraph, so paragraphs nested in one, for example in a
            // text box, are not listed as blocks of their own.
            if (named(node, "w:p")) {
                paragraphs.push_back(node);
                enter = false;
            } else if (node.type() != pugi::node_element || named(node, "w:del") ||
                       named(node, "w:moveFrom") || named(node, "mc:Fallback") ||
                       named(node, "w:sdtPr") || named(node, "w:sdtEndPr") ||
                       named(node, "w:tblPr") || named(node, "w:trPr") || named(node, "w:tcPr") ||
                       named(node, "w:sectPr") || named(node, "w:tblGrid")) {
                enter = false;
            }
            node = next_in_order(node, root, enter);
        }
        return paragraphs;
    }

    void convert_blocks(const pugi::xml_node& root, QStringList& out) {
        for (const pugi::xml_node& paragraph : collect_paragraphs(root))
            convert_paragraph(paragraph, out);
    }

    // The heading level of a paragraph, 0 for body text; `repaired` tells
    // whether a direct outline level gave it.
    int heading_level(const pugi::xml_node& ppr, bool& repaired) const {
        repaired = false;
        const std::string style = ppr.child("w:pStyle").attribute("w:val").value();
        // The style gives the starting level. A direct outline level can replace it, unless the
        // style is itself a heading style by name.
        int level = style.empty() ? 0 : styles_.heading_level(style);
        const pugi::xml_node outline = ppr.child("w:outlineLvl");
        if (use_outline_levels_ && outline && !StyleSheet::is_heading_style_name(style)) {
            const int value =
                QString::fromUtf8(outline.attribute("w:val").value()).trimmed().toInt();
            // Outline levels count from 0, so 1 becomes heading level 2. Values above 3 leave the
            // style's level in place, as Markdown headings from here go no deeper than 4 by this
            // route.
            if (value >= 0 && value <= 3) {
                level = value + 1;
                repaired = true;
            }
        }
        return level;
    }

    // The list of a numbered paragraph: its own w:numPr when that names a
    // list (its level 0 unless given), else its style's; absent for none.
    std::optional<ListPlace> list_place(const pugi::xml_node& ppr) const {
        // A direct numId of "0" is returned like the others. It hides the style's list, and
        // convert_paragraph then gives the paragraph no marker.
        const pugi::xml_node numbering = ppr.child("w:numPr");
        if (const pugi::xml_node num_id = numbering.child("w:numId"))
            return ListPlace{num_id.attribute("w:val").value(),
                             numbering.child("w:ilvl").attribute("w:val").as_int(0)};
        const char* style = ppr.child("w:pStyle").attribute("w:val").value();
        if (*style == '\0')
            return std::nullopt;
        const ListPlace* from_style = styles_.list_place(style);
        return from_style != nullptr ? std::optional<ListPlace>(*from_style) : std::nullopt;
    }

    // Whether a paragraph can belong to the leading document information:
    // one in a document-information style, or a blank one, directly in the
    // body (a table ends the run, and so do a heading and a list item).
    bool in_document_information(const pugi::xml_node& paragraph) const {
        // Content controls are the only wrappers allowed between the paragraph and the body; a
        // table cell or another element in between ends the search with false.
        for (pugi::xml_node up = paragraph.parent(); !named(up, "w:body"); up = up.parent())
            if (!named(up, "w:sdt") && !named(up, "w:sdtContent"))
                return false;
        const pugi::xml_node ppr = paragraph.child("w:pPr");
        bool repaired = false;
        // Tested before the style and blankness, so an empty list item or heading is not swallowed
        // as a blank paragraph.
        if (list_place(ppr) || heading_level(ppr, repaired) > 0)
            return false;
        const std::string style = ppr.child("w:pStyle").attribute("w:val").value();
        return styles_.is_metadata_style(style) || is_blank(paragraph);
    }

    // A paragraph of runs holding nothing but white space, tabs and breaks;
    // a bookmark, link, field, drawing or note makes it non-blank.
    static bool is_blank(const pugi::xml_node& paragraph) {
        for (const pugi::xml_node& child : paragraph.children()) {
            if (named(child, "w:pPr") || named(child, "w:proofErr") ||
                named(child, "w:bookmarkEnd"))
                continue;
            // Content outside a run, such as a link or the start of a bookmark, is enough to make
            // the paragraph non-blank.
            if (!named(child, "w:r"))
                return false;
            for (const pugi::xml_node& element : child.children()) {
                if (named(element, "w:t")) {
                    if (!QString::fromUtf8(element.text().get()).trimmed().isEmpty())
                        return false;
                } else if (named(element, "w:drawing") || named(element, "w:pict") ||
                           named(element, "w:sym") || named(element, "w:footnoteReference") ||
                           named(element, "w:endnoteReference") || named(element, "w:object")) {
                    return false;
                }
            }
        }
        return true;
    }

    // Gathers the inlines and then takes one of three ways: a heading, an ordinary or quoted
    // paragraph, or a list item. At most one block is appended, and none for a paragraph with
    // neither text nor marker.
    void convert_paragraph(const pugi::xml_node& paragraph, QStringList& out) {
        const pugi::xml_node ppr = paragraph.child("w:pPr");
        bool repaired = false;
        const int level = heading_level(ppr, repaired);
        ParagraphState state;
        state.heading = level > 0;
        const std::string style = ppr.child("w:pStyle").attribute("w:val").value();
        // For a heading the paragraph's run properties stay unset, so bold that comes with the
        // heading style is not written into its text as well.
        if (!state.heading)
            state.paragraph_props = styles_.paragraph_props(style.empty() ? "Normal" : style);
        state.collectors.emplace_back();
        convert_runs(paragraph, state);
        // Pending text goes to its collector first. A link still open, as when a field has no end
        // mark in this paragraph, is then closed so that its text is not lost.
        commit(state);
        while (state.collectors.size() > 1)
            close_collector(state);
        Inlines& inlines = state.collectors.front().content;
        if (level > 0) {
            // A heading keeps its spaces but not line breaks at its ends.
            while (!inlines.empty() && inlines.back().kind == Kind::LineBreak)
                inlines.pop_back();
            while (!inlines.empty() && inlines.front().kind == Kind::LineBreak)
                inlines.erase(inlines.begin());
            // A style derived from a heading style names itself as a class
            // (".Analytic" marks an analytic), with an identifier beside it.
            const std::string derived =
                repaired ? std::string() : styles_.derived_heading_name(style);
            // The identifier is made here because the inlines are moved away below. A derived
            // style named "Block Title" gives the class ".BlockTitle", its spaces removed so that
            // it stays one class.
            const QString attributes =
                derived.empty()
                    ? QString()
                    : QStringLiteral(" {#%1 .%2}")
                          .arg(identifier(inlines),
                               QString::fromStdString(derived).remove(QLatin1Char(' ')));
            // A heading is written even when it has no text, unlike an empty body paragraph.
            out.append(QString(level, QLatin1Char('#')) + QLatin1Char(' ') +
                       write_markdown(std::move(inlines), false) + attributes);
            return;
        }
        trim_inlines(inlines);
        const std::optional<ListPlace> place = list_place(ppr);
        // An empty paragraph is dropped here unless it is in a list: an empty item still has to
        // ask for its marker.
        if (inlines.empty() && !place)
            return;
        const int ilvl = place ? place->level : 0;
        // Called once for each paragraph in a list, in document order, as the marker depends on
        // the items before it. A num_id of "0" means that numbering is switched off.
        const std::optional<QString> marker =
            place && place->num_id != "0"
                ? numbering_.next_marker(QString::fromStdString(place->num_id), ilvl)
                : std::nullopt;
        if (!marker && inlines.empty())
            return;
        if (!marker) {
            QString text = write_markdown(std::move(inlines));
            if (is_quote(ppr)) {
                // Each line needs its own sign: "a", line feed, "b" becomes "> a" and "> b".
                // join() recognises quotes by this prefix.
                text.replace(QLatin1Char('\n'), QLatin1String("\n> "));
                text.prepend(QLatin1String("> "));
            }
            out.append(text);
            return;
        }
        // A list item: a bullet is "- ", a number is padded to four columns,
        // and each further line is indented under the text.
        const QString indent(4 * ilvl, QLatin1Char(' '));
        // "1." is padded to three characters and a space, four columns in all, and "10." also
        // fills four. A longer marker such as "100." is not cut and takes five, which is why the
        // further lines use lead.size().
        const QString lead = *marker == QLatin1String("-")
                                 ? QStringLiteral("- ")
                                 : marker->leftJustified(3) + QLatin1Char(' ');
        QString text = write_markdown(std::move(inlines), false);
        // For a numbered item at level 1 with the marker "1.", further lines start with 4 + 4 = 8
        // spaces.
        text.replace(QLatin1Char('\n'),
                     QLatin1Char('\n') + indent + QString(lead.size(), QLatin1Char(' ')));
        // An empty item is its marker alone, as pandoc writes it.
        out.append(text.isEmpty() ? QString(indent + *marker) : QString(indent + lead + text));
    }

    // An indented body paragraph is a block quote: its own left indent,
    // less any hanging indent, is positive (whole twentieths of a point).
    static bool is_quote(const pugi::xml_node& ppr) {
        // With left 720 and hanging 360 the difference is 360, so it is a quote; with 360 and 360
        // it is 0 and body text. An indent that comes from the style is not considered.
        const pugi::xml_node ind = ppr.child("w:ind");
        if (!ind)
            return false;
        // The left indent can be written as w:left or w:start; w:left is preferred when both are
        // there.
        pugi::xml_attribute left = ind.attribute("w:left");
        if (!left)
            left = ind.attribute("w:start");
        bool numeric = false;
        const int left_twips = QString::fromUtf8(left.value()).toInt(&numeric);
        if (!numeric)
            return false;
        // A missing hanging indent reads as 0.
        const int hanging = QString::fromUtf8(ind.attribute("w:hanging").value()).toInt();
        return left_twips - hanging > 0;
    }

    // Link nodes hold a pointer to their target, so equal targets share one string. It is kept in
    // a deque because adding at its end does not move the strings already there.
    const QString* intern(const QString& target) {
        const auto found = targets_.constFind(target);
        if (found != targets_.constEnd())
            return found.value();
        interned_.push_back(target);
        targets_.insert(target, &interned_.back());
        return &interned_.back();
    }

    // A unique identifier made from a heading's words: lower case, letters,
    // digits and "_-." kept, spaces made hyphens, nothing before the first
    // letter.
    QString identifier(const Inlines& inlines) {
        QString text;
        // An explicit stack replaces recursion. Children are pushed in reverse so that they come
        // off in reading order.
        std::vector<const Inline*> pending;
        for (auto it = inlines.rbegin(); it != inlines.rend(); ++it)
            pending.push_back(&*it);
        while (!pending.empty()) {
            const Inline* node = pending.back();
            pending.pop_back();
            // Text and spaces count; notes and images add nothing, not even their alternative
            // text. Formats and links are opened for the text inside them.
            if (node->kind == Kind::Str)
                text += node->text;
            else if (node->kind == Kind::Space || node->kind == Kind::LineBreak)
                text += QLatin1Char(' ');
            else if (node->kind != Kind::Note && node->kind != Kind::Image)
                for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                    pending.push_back(&*it);
        }
        // "2NC: The K's Link" becomes "2nc-the-ks-link", and cutting up to the first letter leaves
        // "nc-the-ks-link".
        QString id;
        for (const QChar ch : text.toLower()) {
            if (ch.isLetterOrNumber() || ch == QLatin1Char('_') || ch == QLatin1Char('-') ||
                ch == QLatin1Char('.'))
                id += ch;
            else if (ch.isSpace())
                id += QLatin1Char('-');
        }
        // Without a letter the search ends at the end of the text, the rest is empty, and
        // "section" takes its place.
        const qsizetype first_letter =
            std::find_if(id.begin(), id.end(), [](QChar ch) { return ch.isLetter(); }) - id.begin();
        id = id.mid(first_letter);
        if (id.isEmpty())
            id = QStringLiteral("section");
        // The counter belongs to the unnumbered form: the first "link" keeps its name, the second
        // becomes "link-1", the third "link-2".
        const int seen = identifiers_[id]++;
        return seen == 0 ? id : id + QLatin1Char('-') + QString::number(seen);
    }

    // One field still in its code is enough, at whatever depth, so the result of a field nested in
    // another's instruction stays hidden too.
    bool in_field_code(const ParagraphState& state) const {
        for (const Field& field : state.fields)
            if (!field.in_result)
                return true;
        return false;
    }

    void close_collector(ParagraphState& state) {
        // Must come first, so that the last gathered runs still go into the link and not into the
        // paragraph. Callers make sure that a link is open; the paragraph's own collector must
        // stay.
        commit(state);
        Collector link = std::move(state.collectors.back());
        state.collectors.pop_back();
        // Fields that opened the link forget it, so that their end mark does not close a link
        // opened later under the same index.
        for (Field& field : state.fields)
            if (field.collector >= static_cast<int>(state.collectors.size()))
                field.collector = -1;
        // A link without content leaves no trace in the paragraph.
        if (link.content.empty())
            return;
        space_out_ends(link.content);
        Inline node;
        node.kind = Kind::Link;
        node.target = intern(link.target);
        node.children = std::move(link.content);
        Inlines single;
        single.push_back(std::move(node));
        join_run(state.collectors.back().content, std::move(single));
    }

    QString hyperlink_target(const pugi::xml_node& link) const {
        QString target;
        if (const char* id = link.attribute("r:id").value(); *id != '\0')
            target = rels_.value(QString::fromUtf8(id)).target;
        if (const char* anchor = link.attribute("w:anchor").value(); *anchor != '\0')
            target += QLatin1Char('#') + QString::fromUtf8(anchor);
        return target;
    }

    // The inline content of a paragraph, walked without recursion; a
    // hyperlink collects its runs until the walk leaves it.
    void convert_runs(const pugi::xml_node& paragraph, ParagraphState& state) {
        struct Level {
            pugi::xml_node next;      // the next child to visit at this depth
            bool opened_link = false; // whether leaving this depth closes a link
        };
        std::vector<Level> stack;
        stack.push_back({paragraph.first_child(), false});
        while (!stack.empty()) {
            // All children at this depth are done, so the walk returns to the parent. The test of
            // the size keeps the paragraph's own collector from being closed.
            if (!stack.back().next) {
                const bool closes = stack.back().opened_link;
                stack.pop_back();
                if (closes && state.collectors.size() > 1)
                    close_collector(state);
                continue;
            }
            // The position is moved on before a deeper level is pushed: the push may move the
            // stack's elements, and the walk must resume behind this node when it returns.
            const pugi::xml_node node = stack.back().next;
            stack.back().next = node.next_sibling();
            if (node.type() != pugi::node_element)
                continue;
            if (named(node, "w:r")) {
                convert_run(node, state);
                continue;
            }
            // Properties, deleted text and fallback content are passed over. Other wrappers, such
            // as insertions and content controls, are entered by the push below.
            if (named(node, "w:pPr") || named(node, "w:del") || named(node, "w:moveFrom") ||
                named(node, "mc:Fallback") || named(node, "w:sdtPr") || named(node, "w:sdtEndPr") ||
                named(node, "w:rPr"))
                continue;
            bool opens = false;
            // Only the outermost link counts: a link inside a link is its text.
            if (state.collectors.size() == 1 && !in_field_code(state)) {
                if (named(node, "w:hyperlink")) {
                    // Text gathered so far belongs before the link, so it is committed while the
                    // paragraph is still the last collector.
                    commit(state);
                    state.collectors.push_back({{}, hyperlink_target(node)});
                    opens = true;
                } else if (named(node, "w:fldSimple")) {
                    // A simple field that is no hyperlink opens nothing; its runs are read as
                    // ordinary text.
                    if (const auto target = hyperlink_field_target(
                            QString::fromUtf8(node.attribute("w:instr").value()))) {
                        commit(state);
                        state.collectors.push_back({{}, *target});
                        opens = true;
                    }
                }
            }
            // An element without children is pushed too. Its level ends at once, which also closes
            // a link opened for it.
            stack.push_back({node.first_child(), opens});
        }
    }

    // Combines the run's own formatting with its character style, the paragraph style and the
    // document defaults. Toggles and ordinary properties follow different rules, hence the two
    // helpers.
    FormatStack run_formats(const RunProps& direct, const ParagraphState& state) const {
        // The Hyperlink character style only colours links; pandoc writes
        // links without its underline, and so do we.
        const std::string_view character_style = direct.character_style;
        const RunProps& character = character_style == "Hyperlink"
                                        ? styles_.character_props({})
                                        : styles_.character_props(character_style);
        const RunProps& paragraph = state.paragraph_props;
        const RunProps& defaults = styles_.defaults();
        // Toggles: direct formatting sets the value; a style that switches one
        // on flips it, so bold in both the paragraph and the character style
        // cancels out.
        const auto toggle = [&](Setting RunProps::*field) {
            if (direct.*field != Setting::Unset)
                return direct.*field == Setting::On;
            // Bold in one style alone gives true != false, so bold; in both it gives true != true,
            // so plain. A style that says Off still counts as set and keeps the defaults from
            // being asked.
            if (paragraph.*field != Setting::Unset || character.*field != Setting::Unset)
                return (paragraph.*field == Setting::On) != (character.*field == Setting::On);
            return defaults.*field == Setting::On;
        };
        // The first level that sets the property decides, from the run itself to the defaults, so
        // an explicit Off on the run beats an On in a style.
        const auto inherited = [&](Setting RunProps::*field) {
            for (const RunProps* level : {&direct, &character, &paragraph, &defaults})
                if (level->*field != Setting::Unset)
                    return level->*field == Setting::On;
            return false;
        };
        RunProps::Vertical vertical = RunProps::Vertical::Unset;
        for (const RunProps* level : {&direct, &character, &paragraph, &defaults})
            if (vertical == RunProps::Vertical::Unset)
                vertical = level->vertical;

        // The order of the pushes is part of the result: it sets the order of the formats in the
        // stack, and same_formats compares them by position.
        FormatStack formats;
        if (toggle(&RunProps::italic))
            formats.push(Kind::Emph);
        if (toggle(&RunProps::bold))
            formats.push(Kind::Strong);
        if (toggle(&RunProps::small_caps))
            formats.push(Kind::SmallCaps);
        if (toggle(&RunProps::strike))
            formats.push(Kind::Strike);
        if (vertical == RunProps::Vertical::Super)
            formats.push(Kind::Super);
        if (vertical == RunProps::Vertical::Sub)
            formats.push(Kind::Sub);
        // Shading counts only where it is written on the run itself.
        if (inherited(&RunProps::highlight) || direct.shading == Setting::On)
            formats.push(Kind::Mark);
        if (inherited(&RunProps::underline))
            formats.push(Kind::Underline);
        return formats;
    }

    // Follows a complex field through its three marks. For a HYPERLINK field, begin adds a Field,
    // separate opens a link with the target from the instruction, and end closes it. A separate or
    // end mark without an open field is ignored.
    void field_char(const pugi::xml_node& element, ParagraphState& state) {
        const std::string type = element.attribute("w:fldCharType").value();
        if (type == "begin") {
            state.fields.emplace_back();
        } else if (type == "separate" && !state.fields.empty()) {
            Field& field = state.fields.back();
            // Set for other fields as well, so that the result of a page number or a reference
            // appears as plain text.
            field.in_result = true;
            if (const auto target = hyperlink_field_target(field.instruction);
                target && state.collectors.size() == 1) {
                commit(state);
                state.collectors.push_back({{}, *target});
                // Remembers which collector the field opened, so its end mark closes that one; a
                // field that opened none keeps -1.
                field.collector = static_cast<int>(state.collectors.size()) - 1;
            }
        } else if (type == "end" && !state.fields.empty()) {
            const int collector = state.fields.back().collector;
            state.fields.pop_back();
            // Index 0 is the paragraph itself and is never closed here.
            if (collector > 0)
                while (static_cast<int>(state.collectors.size()) > collector)
                    close_collector(state);
        }
    }

    // Collects the run's text in `content` and hands it over through flush(). Elements that change
    // the collectors or carry no formats flush first, so that the order of the text is kept.
    void convert_run(const pugi::xml_node& run, ParagraphState& state) {
        const RunProps direct = read_run_props(run.child("w:rPr"));
        const FormatStack formats = run_formats(direct, state);
        // Text set directly in a symbol font stands for the characters it shows.
        const SymbolFont* symbol_font =
            direct.font.empty() ? nullptr : find_symbol_font(direct.font);
        const auto run_text = [&](const pugi::xml_node& element) {
            QString text = text_of(element);
            if (symbol_font != nullptr) {
                QString shown;
                // Works on whole code points, so a character stored as a surrogate pair is looked
                // up once and not as two halves.
                for (const char32_t code : text.toUcs4())
                    shown += QChar::fromUcs4(symbol_character(symbol_font, code));
                text = shown;
            }
            return text;
        };
        Inlines content;
        // The run has a single set of formats, so the text may be handed over in several pieces;
        // add_run puts them together again.
        const auto flush = [&] {
            add_run(state, formats, std::move(content));
            content.clear();
        };
        for (const pugi::xml_node& element : run.children()) {
            if (named(element, "w:t")) {
                if (!in_field_code(state))
                    append_text(content, run_text(element));
                continue;
            }
            if (named(element, "w:rPr"))
                continue;
            if (named(element, "w:fldChar")) {
                // The text before the mark must go to the collector that is current now, as the
                // mark may open or close a link. Marks are handled ahead of the field code test
                // below, or a field could never leave its code.
                flush();
                field_char(element, state);
                continue;
            }
            if (named(element, "w:instrText")) {
                // The instruction can be split over several elements and runs; each piece is added
                // to the innermost field until its separate mark.
                if (!state.fields.empty() && !state.fields.back().in_result)
                    state.fields.back().instruction += text_of(element);
                continue;
            }
            // From here on the content is visible only outside field codes, so breaks, symbols,
            // notes and images in an instruction are dropped.
            if (in_field_code(state))
                continue;
            if (named(element, "w:t")) {
                append_text(content, text_of(element));
            } else if (named(element, "w:tab") || named(element, "w:ptab")) {
                append_text(content, QStringLiteral(" "));
            } else if (named(element, "w:br") || named(element, "w:cr")) {
                // A break without a type is a line break. Page and column breaks have no place in
                // the text and add nothing, not even a space.
                const std::string type = element.attribute("w:type").value();
                if (type != "page" && type != "column") {
                    Inlines line_break(1);
                    line_break.front().kind = Kind::LineBreak;
                    join_run(content, std::move(line_break));
                }
            } else if (named(element, "w:noBreakHyphen")) {
                append_text(content, QString(QChar(0x2011)));
            } else if (named(element, "w:softHyphen")) {
                append_text(content, QString(QChar(0x00AD)));
            } else if (named(element, "w:sym")) {
                // The code is hexadecimal. One that cannot be read becomes 0, and the test below
                // drops it together with values outside Unicode and unprintable characters.
                bool ok = false;
                const uint written =
                    QString::fromUtf8(element.attribute("w:char").value()).toUInt(&ok, 16);
                const char32_t code =
                    ok ? symbol_character(find_symbol_font(element.attribute("w:font").value()),
                                          written)
                       : 0;
                if (code > 0 && code < 0x110000 && QChar::isPrint(code))
                    append_text(content, QString::fromUcs4(&code, 1));
            } else if (named(element, "w:footnoteReference") ||
                       named(element, "w:endnoteReference")) {
                const auto& notes = named(element, "w:footnoteReference") ? footnotes_ : endnotes_;
                const auto found = notes.find(QString::fromUtf8(element.attribute("w:id").value()));
                // A reference to an unknown note is passed over before a number is taken, so the
                // numbering has no gaps.
                if (found == notes.end())
                    continue;
                // Two steps are needed: flush() moves the run's text to the pending group, and
                // commit() moves that group to the collector. The mark is then joined directly
                // behind it, free of the run's formats.
                flush();
                commit(state);
                // Footnotes and endnotes share one count in the order of their references. Two
                // references to the same note give two entries with different numbers.
                pending_notes_.push_back({++note_count_, found.value()});
                Inlines note(1);
                note.front().kind = Kind::Note;
                note.front().text = QString::number(note_count_);
                join_run(state.collectors.back().content, std::move(note));
            } else if (named(element, "w:drawing")) {
                // An image takes no formatting from its run, as in pandoc.
                if (std::optional<Inline> image = convert_image(element)) {
                    flush();
                    Inlines bare;
                    bare.push_back(std::move(*image));
                    add_run(state, FormatStack{}, std::move(bare));
                }
            }
        }
        // Hands over what follows the last mark, note or image; with nothing left it does nothing.
        flush();
    }

    std::optional<Inline> convert_image(const pugi::xml_node& drawing) const {
        pugi::xml_node frame = drawing.first_child(); // wp:inline or wp:anchor
        pugi::xml_node blip;
        // Takes the first a:blip at whatever depth, since the picture lies several levels below
        // the drawing. Without one, or with an id the relationships lack, there is no image.
        for (pugi::xml_node node = drawing; node; node = next_in_order(node, drawing, true))
            if (named(node, "a:blip")) {
                blip = node;
                break;
            }
        const QString id = QString::fromUtf8(blip.attribute("r:embed").value());
        if (!blip || !rels_.contains(id))
            return std::nullopt;
        Inline image;
        image.kind = Kind::Image;
        image.text = rels_.value(id).target;
        // The description becomes the image's children, the place where its alternative text is
        // kept; it is empty when the drawing has none.
        append_text(image.children,
                    QString::fromUtf8(frame.child("wp:docPr").attribute("descr").value()));
        trim_inlines(image.children);
        const pugi::xml_node extent = frame.child("wp:extent");
        // A size that is missing or not positive is left out. Both together read {width="2.0in"
        // height="1.5in"}; with neither, the braces are left out too.
        QStringList sizes;
        if (const QString width = inches(extent.attribute("cx").value()); !width.isEmpty())
            sizes.append(QStringLiteral("width=\"%1in\"").arg(width));
        if (const QString height = inches(extent.attribute("cy").value()); !height.isEmpty())
            sizes.append(QStringLiteral("height=\"%1in\"").arg(height));
        if (!sizes.isEmpty())
            image.size = QLatin1Char('{') + sizes.join(QLatin1Char(' ')) + QLatin1Char('}');
        return image;
    }

    void write_notes() {
        // The size is read again on each turn because converting a note can queue further notes,
        // which are then written in the same loop.
        for (size_t note_idx = 0; note_idx < pending_notes_.size(); ++note_idx) {
            // Copied and not referenced: a note queued during the conversion may move the vector's
            // elements.
            const PendingNote note = pending_notes_[note_idx];
            QStringList paragraphs;
            convert_blocks(note.note, paragraphs);
            QString text = QStringLiteral("[^%1]: ").arg(note.number);
            for (qsizetype para_idx = 0; para_idx < paragraphs.size(); ++para_idx) {
                // Further paragraphs are indented by four spaces, which keeps them part of the
                // note in Markdown.
                if (para_idx > 0)
                    text += QLatin1String("\n\n    ");
                text += paragraphs.at(para_idx);
            }
            blocks_.append(text);
        }
    }

    const DocxPackage& package_;
    // Declared before document_, so it is destroyed after the tree that points into it. It must
    // not be changed once it has been parsed.
    QByteArray document_bytes_;
    bool document_has_outline_levels_ = false;
    pugi::xml_document document_;
    // These trees own the nodes that the two tables below and the queued notes refer to, so they
    // stay loaded until write_notes() is done.
    pugi::xml_document footnotes_doc_;
    pugi::xml_document endnotes_doc_;
    QHash<QString, pugi::xml_node> footnotes_;
    QHash<QString, pugi::xml_node> endnotes_;
    QHash<QString, Relationship> rels_;
    StyleSheet styles_;
    ListNumbering numbering_;
    // Base identifier to the number of times it was used, over the whole document including notes.
    QHash<QString, int> identifiers_;
    std::deque<QString> interned_; // link targets; stable addresses
    // Finds a target's place in interned_; entries are never removed, so the pointers stay valid
    // as long as the converter.
    QHash<QString, const QString*> targets_;
    bool use_outline_levels_ = true;
    QStringList blocks_;
    std::vector<PendingNote> pending_notes_;
    int note_count_ = 0;
};

} // namespace

QString builtin_converter_id() {
    return QStringLiteral("builtin 2");
}

// The package is a local that outlives the temporary converter holding a reference to it. A new
// converter for each call means that numbering and identifiers start afresh. Failures leave as
// exceptions, among them DocxConversionError.
QString convert_docx_bytes(const QByteArray& bytes, const DocxLimits& limits) {
    const DocxPackage package = DocxPackage::open_bytes(bytes, limits);
    return Converter(package).run();
}

QString convert_docx_file(const QString& path, const DocxLimits& limits) {
    const DocxPackage package = DocxPackage::open_file(path, limits);
    return Converter(package).run();
}

} // namespace tolvaris
