// What the built-in converter writes for each construct of a Verbatim
// document, built in code: the exact pandoc markdown a reader then sees.

#include "convert/docx_converter.h"
#include "docx_builder.h"
#include "index/index_builder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tolvaris {
namespace {

using testing::DocxBuilder;
using testing::DocxParagraph;
using testing::DocxRun;
using testing::DocxTable;

// Decodes the literal as UTF-8, so that non-ASCII characters in the fixtures reach the document
// unchanged.
QString L(const char* text) {
    return QString::fromUtf8(text);
}

// TOLVARIS_KEEP_FIXTURES=DIR keeps each built document as DIR/<test>.docx,
// so that it can be compared with another converter's output.
QString convert(const DocxBuilder& doc) {
    // The directory is deleted with its content when the function returns, so a document that
    // should be kept has to be copied before that.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.docx"));
    // No expected markdown equals this text, so a failed write shows up as a mismatch that names
    // its cause.
    if (!doc.write(path))
        return QStringLiteral("(cannot write the document)");
    if (const QString keep = qEnvironmentVariable("TOLVARIS_KEEP_FIXTURES"); !keep.isEmpty()) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // For the suite "Headings/ConstructTest" and the test "WritesPandocMarkdown/direct" this
        // takes the first part of the one and the last part of the other: "Headings-direct". No
        // slash is left that would point into a subdirectory.
        const QString name =
            QString::fromUtf8(test->test_suite_name()).section(QLatin1Char('/'), 0, 0) +
            QLatin1Char('-') + QString::fromUtf8(test->name()).section(QLatin1Char('/'), -1);
        // QFile::copy does not replace an existing file, so a document kept by an earlier run
        // stays until it is deleted.
        QFile::copy(path, QDir(keep).filePath(name + QStringLiteral(".docx")));
    }
    return convert_docx_file(path);
}

// One test case: build fills an empty document, and the conversion must equal markdown exactly.
// The name becomes part of the test's name, so it must be unique within its table and made of
// letters, digits and underscores.
struct Construct {
    const char* name;
    std::function<void(DocxBuilder&)> build;
    const char* markdown; // the whole conversion
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Construct.
// Without it a failure would print the object's raw bytes.
void PrintTo(const Construct& construct, std::ostream* out) {
    *out << construct.name;
}

// Has no state of its own; the tables below each instantiate this suite under another prefix, so
// one test body serves them all.
class ConstructTest : public ::testing::TestWithParam<Construct> {};

TEST_P(ConstructTest, WritesPandocMarkdown) {
    DocxBuilder doc;
    GetParam().build(doc);
    // Compares the complete text, including blank lines and the final newline. As std::string the
    // two sides are UTF-8 and readable in a failure message.
    EXPECT_EQ(convert(doc).toStdString(), GetParam().markdown);
}

// Heading levels can come from a style, its base style, the style's name or an outline level. A
// style's level wins: "Hat" with outline level 0 stays at "##". An empty tag still writes its
// marker and the space after it.
const Construct kHeadings[] = {
    {"verbatim_heading_styles",
     [](DocxBuilder& doc) {
         doc.heading(1, L("Pocket")).heading(2, L("Hat")).heading(3, L("Block"));
         doc.heading(4, L("Tag"));
     },
     "# Pocket\n\n## Hat\n\n### Block\n\n#### Tag\n"},
    {"heading_through_based_on_chain",
     [](DocxBuilder& doc) {
         // The level comes from the base style Tag. Because the paragraph's own style is another
         // one, the heading also carries an identifier made from its text, "chained-tag", and the
         // style id as a class.
         doc.style("<w:style w:type=\"paragraph\" w:styleId=\"MyTag\"><w:name w:val=\"My Tag\"/>"
                   "<w:basedOn w:val=\"Tag\"/></w:style>");
         doc.paragraph(L("MyTag"), {{L("Chained tag")}});
     },
     "#### Chained tag {#chained-tag .MyTag}\n"},
    {"heading_by_style_name_without_styles_entry",
     [](DocxBuilder& doc) { doc.paragraph(L("heading 2"), {{L("Named")}}); }, "## Named\n"},
    {"outline_level_on_normal_paragraph",
     [](DocxBuilder& doc) {
         // Outline levels count from 0, so 3 is a fourth-level heading; 9 means body text and
         // gives no heading.
         doc.paragraph(DocxParagraph(L("Normal"), {{L("Outline tag")}}, L("3")));
         doc.paragraph(DocxParagraph(L("Normal"), {{L("Body level")}}, L("9")));
     },
     "#### Outline tag\n\nBody level\n"},
    {"outline_level_without_value_disables_outline_headings",
     [](DocxBuilder& doc) {
         // The same outline level 3 made a heading in the case above. The valueless level in the
         // later paragraph switches outline headings off for the whole document, this earlier
         // paragraph included.
         doc.paragraph(DocxParagraph(L("Normal"), {{L("Would be a tag")}}, L("3")));
         DocxParagraph broken(L("Normal"), {{L("Broken")}});
         broken.outline_without_value = true;
         doc.paragraph(broken);
     },
     "Would be a tag\n\nBroken\n"},
    {"heading_style_keeps_its_level_over_outline",
     [](DocxBuilder& doc) { doc.paragraph(DocxParagraph(L("Hat"), {{L("Hat")}}, L("0"))); },
     "## Hat\n"},
    {"numbered_heading_stays_heading",
     [](DocxBuilder& doc) {
         DocxParagraph tag(L("Tag"), {{L("Numbered tag")}});
         // A list reference does not turn a heading into a list item: the style decides and no
         // number is written.
         tag.extra_props = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
         doc.paragraph(tag);
     },
     "#### Numbered tag\n"},
    {"empty_tag_is_a_bare_heading_start", [](DocxBuilder& doc) { doc.paragraph(L("Tag"), {}); },
     "#### \n"},
};
// The last argument names each test after its construct instead of its index, so a failure or a
// test filter shows which case is meant.
INSTANTIATE_TEST_SUITE_P(Headings, ConstructTest, ::testing::ValuesIn(kHeadings),
                         [](const auto& info) { return std::string(info.param.name); });

const Construct kRuns[] = {
    {"direct_formats",
     [](DocxBuilder& doc) {
         // The spaces at the start of these runs end up outside the markers: " i" in italics
         // becomes a space and then "*i*". Markdown does not read a marker followed by a space as
         // the start of emphasis.
         doc.text(L("plain"))
             .paragraph(L("Normal"), {{L("b"), DocxRun::Bold},
                                      {L(" i"), DocxRun::Italic},
                                      {L(" u"), DocxRun::Underline},
                                      {L(" s"), DocxRun::Strike},
                                      {L(" sc"), DocxRun::SmallCaps},
                                      {L("x"), DocxRun::Superscript},
                                      {L("y"), DocxRun::Subscript}});
     },
     "plain\n\n**b** *i* [u]{.underline} ~~s~~ [sc]{.smallcaps}^x^~y~\n"},
    {"highlight_nested_in_underline_of_neighbours",
     [](DocxBuilder& doc) {
         // The first three runs share the underline, so it is written once around them and the
         // highlight sits inside. The "e" shares nothing with its neighbour and gets the default
         // nesting, with the mark outside the underline.
         doc.paragraph(L("Normal"), {{L("a "), DocxRun::Underline},
                                     {L("b"), DocxRun::Underline, L("yellow")},
                                     {L(" c"), DocxRun::Underline},
                                     {L(" d")},
                                     {L("e"), DocxRun::Underline, L("cyan")}});
     },
     "[a [b]{.mark} c]{.underline} d[[e]{.underline}]{.mark}\n"},
    {"bold_around_underline_and_mark",
     [](DocxBuilder& doc) {
         // Fixes the nesting for a single run: bold and italic outside, then the mark, then the
         // underline. The highlight's colour is not written.
         doc.paragraph(L("Normal"), {{L("x"), DocxRun::Bold | DocxRun::Underline | DocxRun::Italic,
                                      L("green")}});
     },
     "***[[x]{.underline}]{.mark}***\n"},
    {"white_and_none_highlights_are_none",
     [](DocxBuilder& doc) {
         // White and "none" are values of the highlight property that must give no mark, so the
         // two runs join as plain text.
         doc.paragraph(L("Normal"), {{L("white"), DocxRun::Plain, L("white")},
                                     {L(" none"), DocxRun::Plain, L("none")}});
     },
     "white none\n"},
    {"shading_with_a_fill_is_a_highlight",
     [](DocxBuilder& doc) {
         // A fill colour counts like a highlight, except for "auto" and white, FFFFFF.
         doc.paragraph(L("Normal"), {DocxRun(L("shaded")).with_shading(L("FFFF00")),
                                     DocxRun(L(" auto")).with_shading(L("auto")),
                                     DocxRun(L(" white")).with_shading(L("FFFFFF"))});
     },
     "[shaded]{.mark} auto white\n"},
    {"character_style_through_based_on",
     [](DocxBuilder& doc) {
         // Loud itself sets just the highlight; bold and underline come from its base style
         // Emphasis. The result must hold both parts.
         doc.style("<w:style w:type=\"character\" w:styleId=\"Loud\"><w:name w:val=\"Loud\"/>"
                   "<w:basedOn w:val=\"Emphasis\"/><w:rPr><w:highlight w:val=\"yellow\"/>"
                   "</w:rPr></w:style>");
         doc.paragraph(L("Normal"), {DocxRun(L("styled")).with_style(L("Loud"))});
     },
     "**[[styled]{.underline}]{.mark}**\n"},
    {"bold_toggles_between_paragraph_and_character_style",
     [](DocxBuilder& doc) {
         // Bold is a toggle property: set in both the paragraph style and the character style, it
         // cancels itself out. Cite is bold and Strong is bold, so the second run is plain.
         doc.style("<w:style w:type=\"character\" w:styleId=\"Strong\"><w:name w:val=\"Strong\"/>"
                   "<w:rPr><w:b/></w:rPr></w:style>");
         doc.paragraph(L("Cite"),
                       {{L("Smith 19")}, DocxRun(L(" cancelled")).with_style(L("Strong"))});
     },
     "**Smith 19** cancelled\n"},
    {"direct_formatting_switches_a_style_off",
     [](DocxBuilder& doc) {
         // Direct formatting is not part of that toggling: it replaces what the styles give, so
         // "b" is plain inside the bold Cite paragraph.
         doc.paragraph(L("Cite"), {{L("a ")}, {L("b"), DocxRun::NotBold}});
     },
     "**a** b\n"},
    {"escapes_and_plain_spellings",
     [](DocxBuilder& doc) {
         // Typographic characters get plain spellings: curly quotes become straight ones, the em
         // dash "---", the en dash "--" and the ellipsis "...". The same spellings typed in the
         // source are escaped so that the two stay distinct. An underscore inside a word needs no
         // escape, one at its start does.
         doc.text(L("a*b [c] $5 <x> \"q\" it's \u201Cok\u201D \u2014 \u2013 \u2026 -- ... a_b _c"));
     },
     "a\\*b \\[c\\] \\$5 \\<x\\> \\\"q\\\" it\\'s \"ok\" --- -- ... \\-- \\... a_b \\_c\n"},
    {"list_marker_at_paragraph_start_is_escaped",
     [](DocxBuilder& doc) { doc.text(L("1. not a list")).text(L("# not a heading")); },
     "1\\. not a list\n\n\\# not a heading\n"},
    {"tabs_and_line_breaks",
     [](DocxBuilder& doc) {
         // The Tab and LineBreak flags add their element after the run's text. A tab is written as
         // a space, a line break as a backslash at the end of the line, which keeps both lines in
         // one paragraph.
         doc.paragraph(L("Normal"),
                       {{L("a"), DocxRun::Tab}, {L("b"), DocxRun::LineBreak}, {L("c")}});
     },
     "a b\\\nc\n"},
    {"hyperlinks",
     [](DocxBuilder& doc) {
         // A link whose text equals its target takes the short form in angle brackets; other text
         // needs the bracket and parenthesis form.
         doc.paragraph(L("Normal"),
                       {{L("see ")},
                        DocxRun(L("this page")).with_link(L("https://example.com/a")),
                        {L(" or ")},
                        DocxRun(L("https://example.com/b")).with_link(L("https://example.com/b"))});
     },
     "see [this page](https://example.com/a) or <https://example.com/b>\n"},
    {"footnotes_follow_the_body",
     [](DocxBuilder& doc) {
         // References are numbered in document order, and the notes follow after the last body
         // paragraph rather than after the paragraph that refers to them.
         doc.paragraph(L("Normal"), {DocxRun(L("Claim.")).with_footnote(L("First note."))});
         doc.paragraph(L("Normal"), {DocxRun(L("Again")).with_footnote(L("Second note."))});
     },
     "Claim.[^1]\n\nAgain[^2]\n\n[^1]: First note.\n\n[^2]: Second note.\n"},
    {"tracked_changes_accepted",
     [](DocxBuilder& doc) {
         // Inserted text is kept and deleted text left out, as if the changes had been accepted.
         doc.paragraph(L("Normal"), {{L("kept ")},
                                     {L("inserted "), DocxRun::Inserted},
                                     {L("deleted "), DocxRun::Deleted},
                                     {L("end")}});
     },
     "kept inserted end\n"},
};
INSTANTIATE_TEST_SUITE_P(Runs, ConstructTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

const Construct kStructure[] = {
    {"table_cells_are_paragraphs_in_order",
     [](DocxBuilder& doc) {
         // The cells are written in reading order, with no table markup left. A tag inside a cell
         // is still a heading, so it can start a card.
         const DocxTable table = {{{DocxParagraph(L("Tag"), {{L("Tag in a cell")}}),
                                    DocxParagraph(L("Normal"), {{L("Cite"), DocxRun::Bold}})},
                                   {DocxParagraph(L("Normal"), {{L("second cell")}})}}};
         doc.text(L("before")).table(table).text(L("after"));
     },
     "before\n\n#### Tag in a cell\n\n**Cite**\n\nsecond cell\n\nafter\n"},
    {"content_controls_are_read_through",
     [](DocxBuilder& doc) {
         // The first control wraps a whole paragraph and the second wraps a run inside one. In
         // both the content is read as if the wrapper were absent, and the control's properties
         // add no text.
         doc.raw("<w:sdt><w:sdtPr><w:alias w:val=\"x\"/></w:sdtPr><w:sdtContent><w:p><w:r><w:t>"
                 "block control</w:t></w:r></w:p></w:sdtContent></w:sdt>"
                 "<w:p><w:r><w:t xml:space=\"preserve\">inline </w:t></w:r><w:sdt><w:sdtContent>"
                 "<w:r><w:t>control</w:t></w:r></w:sdtContent></w:sdt></w:p>");
     },
     "block control\n\ninline control\n"},
    {"hyperlink_field_codes",
     [](DocxBuilder& doc) {
         // A field runs from begin through separate to end: instruction first, then the shown
         // result. For HYPERLINK the instruction gives the target and the result the link text.
         // For PAGE only the result, 7, is written, and the instruction itself must not appear.
         doc.raw("<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                 "xml:space=\"preserve\"> HYPERLINK \"https://example.com/f\" </w:instrText></w:r>"
                 "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>field link</w:t>"
                 "</w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:t xml:space="
                 "\"preserve\"> then </w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
                 "<w:r><w:instrText>PAGE</w:instrText></w:r><w:r><w:fldChar "
                 "w:fldCharType=\"separate\"/></w:r><w:r><w:t>7</w:t></w:r><w:r><w:fldChar "
                 "w:fldCharType=\"end\"/></w:r></w:p>");
     },
     "[field link](https://example.com/f) then 7\n"},
    {"numbered_and_bulleted_paragraphs",
     [](DocxBuilder& doc) {
         // Refers to list 7, which this document does not define.
         DocxParagraph item(L("Normal"), {{L("item")}});
         item.extra_props = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"7\"/></w:numPr>";
         doc.paragraph(item).paragraph(item);
     },
     // Without a numbering part the paragraphs are plain.
     "item\n\nitem\n"},
    {"numbered_lists_count_through_the_document",
     [](DocxBuilder& doc) {
         // An abstractNum describes the levels and a num is a list that uses one. In w:lvlText, %1
         // and %2 stand for the counters of the first and second level, so "%2)" in lowerLetter
         // gives "a)". List 1 is numbered on two levels, list 2 is a bullet list.
         doc.numbering("<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start "
                       "w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>"
                       "</w:lvl><w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt "
                       "w:val=\"lowerLetter\"/><w:lvlText w:val=\"%2)\"/></w:lvl></w:abstractNum>"
                       "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt "
                       "w:val=\"bullet\"/><w:lvlText w:val=\"o\"/></w:lvl></w:abstractNum>"
                       "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                       "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>");
         const auto item = [](const char* text, int num_id, int level) {
             DocxParagraph paragraph(L("Normal"), {{L(text)}});
             paragraph.extra_props = "<w:numPr><w:ilvl w:val=\"" + QByteArray::number(level) +
                                     "\"/><w:numId w:val=\"" + QByteArray::number(num_id) +
                                     "\"/></w:numPr>";
             return paragraph;
         };
         // The first level counts 1, then 2, while the nested item gets "a)". The plain paragraph
         // "between" does not reset the counter, so the next item is 3. The nested item is
         // indented by four columns, the width of "1." with its padding.
         doc.paragraph(item("one", 1, 0)).paragraph(item("sub", 1, 1)).paragraph(item("two", 1, 0));
         doc.text(L("between")).paragraph(item("three", 1, 0)).paragraph(item("dot", 2, 0));
     },
     "1.  one\n\n    a)  sub\n\n2.  two\n\nbetween\n\n3.  three\n\n- dot\n"},
    {"indented_paragraphs_are_one_quote",
     [](DocxBuilder& doc) {
         // A left indent makes a quote, and neighbouring indented paragraphs share one, joined by
         // a line with a bare ">". In the last paragraph the hanging indent takes back the full
         // 720, which leaves the first line at the margin, so it is no quote.
         DocxParagraph quoted(L("Normal"), {{L("quoted")}});
         quoted.extra_props = "<w:ind w:left=\"720\"/>";
         DocxParagraph hanging(L("Normal"), {{L("hanging")}});
         hanging.extra_props = "<w:ind w:left=\"720\" w:hanging=\"720\"/>";
         doc.paragraph(quoted).paragraph(quoted).paragraph(hanging);
     },
     "> quoted\n>\n> quoted\n\nhanging\n"},
    {"empty_paragraphs_are_dropped",
     [](DocxBuilder& doc) { doc.text(L("a")).paragraph(L("Normal"), {{L("  ")}}).text(L("b")); },
     "a\n\nb\n"},
};
INSTANTIATE_TEST_SUITE_P(Structure, ConstructTest, ::testing::ValuesIn(kStructure),
                         [](const auto& info) { return std::string(info.param.name); });

// An image takes no formatting from its run or paragraph; a link whose text
// begins or ends with a space shares no formatting with its neighbours, and
// neighbouring links to one target join only where their formatting allows.
constexpr const char* kUrl = "https://example.com/a";
// The cases show where formatting is written around a link or inside its text, and where a span
// has to be closed and opened again.
const Construct kLinksAndImages[] = {
    {"image_takes_no_formatting",
     [](DocxBuilder& doc) {
         // Neither the bold run nor the bold Cite style puts asterisks around its image. In the
         // third paragraph the image splits the underlined highlight into two spans, one on either
         // side. The media files are numbered in document order.
         doc.paragraph(L("Normal"), {DocxRun(QString(), DocxRun::Bold).with_image(L("chart"))});
         doc.paragraph(L("Cite"), {DocxRun(QString()).with_image(QString())});
         doc.paragraph(L("Normal"),
                       {{L("a "), DocxRun::Underline, L("cyan")},
                        DocxRun(QString(), DocxRun::Underline, L("cyan")).with_image(QString()),
                        {L(" b"), DocxRun::Underline, L("cyan")}});
     },
     "![chart](media/image1.png){width=\"1.0in\" height=\"0.5in\"}\n\n"
     "![](media/image2.png){width=\"1.0in\" height=\"0.5in\"}\n\n"
     "[[a]{.underline}]{.mark} ![](media/image3.png){width=\"1.0in\" height=\"0.5in\"} "
     "[[b]{.underline}]{.mark}\n"},
    {"image_alone_in_a_tag",
     [](DocxBuilder& doc) {
         doc.paragraph(L("Tag"), {DocxRun(QString(), DocxRun::Bold).with_image(QString())});
     },
     "#### ![](media/image1.png){width=\"1.0in\" height=\"0.5in\"}\n"},
    {"links_without_edge_spaces_join",
     [](DocxBuilder& doc) {
         // Both links are unformatted and lead to one target, so they become one link with the
         // text "one two", although the second run begins with a space.
         doc.paragraph(L("Normal"), {{L("x ")},
                                     DocxRun(L("one")).with_link(L(kUrl)),
                                     DocxRun(L(" two")).with_link(L(kUrl)),
                                     {L(" y")}});
     },
     "x [one two](https://example.com/a) y\n"},
    {"link_with_a_leading_space_keeps_its_own_formatting",
     [](DocxBuilder& doc) {
         // The first link has no space at its edges and sits inside the underline that starts at
         // "highly". The second begins with a space, so that underline closes before it, the space
         // goes between, and a new underline covers the link and the text after it. The two links
         // stay apart.
         doc.paragraph(
             L("Normal"),
             {{L("highly "), DocxRun::Underline},
              DocxRun(L("duplicitous"), DocxRun::Bold | DocxRun::Underline).with_link(L(kUrl)),
              DocxRun(L(" while advocating for"), DocxRun::Underline).with_link(L(kUrl)),
              {L(" the "), DocxRun::Underline},
              {L("ban"), DocxRun::Bold | DocxRun::Underline}});
     },
     "[highly [**duplicitous**](https://example.com/a)]{.underline} [[while advocating "
     "for](https://example.com/a) the **ban**]{.underline}\n"},
    {"three_links_to_one_target_in_a_highlight",
     [](DocxBuilder& doc) {
         const unsigned underline = DocxRun::Underline;
         // The first link shares the underline and highlight of the text before it. The next two
         // begin with a space, so they leave that span; they join into one link, and their
         // formatting is written inside the link text, run by run, because just one of them is
         // bold. After them a new span starts at "avoid".
         doc.paragraph(
             L("Normal"),
             {{L("by forcing "), underline, L("cyan")},
              DocxRun(L("states to"), underline, L("cyan")).with_link(L(kUrl)),
              DocxRun(L(" pre-delegate"), underline | DocxRun::Bold, L("cyan")).with_link(L(kUrl)),
              DocxRun(L(" to"), underline, L("cyan")).with_link(L(kUrl)),
              {L(" avoid "), underline, L("cyan")},
              {L("decapitation"), underline | DocxRun::Bold, L("cyan")}});
     },
     "[[by forcing [states to](https://example.com/a)]{.underline}]{.mark} "
     "[**[[pre-delegate]{.underline}]{.mark}** [[to]{.underline}]{.mark}](https://example.com/a) "
     "[[avoid **decapitation**]{.underline}]{.mark}\n"},
};
INSTANTIATE_TEST_SUITE_P(LinksAndImages, ConstructTest, ::testing::ValuesIn(kLinksAndImages),
                         [](const auto& info) { return std::string(info.param.name); });

// Characters of the Symbol and Wingdings fonts are the Unicode characters
// they show, whether written as a w:sym element or as text in that font; a
// font without a known mapping keeps the character.
QByteArray symbols(const char* font, std::initializer_list<const char*> codes) {
    // The codes go into one paragraph and one run, so their characters stand side by side;
    // separate calls give separate paragraphs. Font and code are inserted as they are and must be
    // valid inside an XML attribute.
    QByteArray xml = "<w:p><w:r>";
    for (const char* code : codes)
        xml += QByteArray("<w:sym w:font=\"") + font + "\" w:char=\"" + code + "\"/>";
    return xml + "</w:r></w:p>";
}

const Construct kSymbols[] = {
    {"symbol_elements",
     [](DocxBuilder& doc) {
         // Codes appear both with the offset F000 and without it: F04C and 4A are read from the
         // same Wingdings table.
         doc.raw(symbols("Wingdings", {"F04C", "F0E8", "4A"}) +
                 symbols("Symbol", {"F061", "F0B3"}));
         // The same code means different characters in different fonts: F04C in Webdings is not
         // the F04C in Wingdings above, so the font must take part in the lookup.
         doc.raw(symbols("Wingdings 2", {"F050"}) + symbols("Wingdings 3", {"F0C6"}) +
                 symbols("Webdings", {"F04C"}));
     },
     "\u2639\U0001F87A\u263A\n\n\u03B1\u2265\n\n\u2713\n\n\U0001F846\n\n\U0001F50D\n"},
    {"text_in_a_symbol_font",
     [](DocxBuilder& doc) {
         // Text in a symbol font is mapped character by character, and "J" gives the same face as
         // code 4A above. The space in Symbol becomes a no-break space, U+00A0, so the expected
         // text has no ordinary space there.
         doc.paragraph(L("Normal"), {DocxRun(L("abc ")).with_font(L("Symbol")),
                                     DocxRun(L("J")).with_font(L("Wingdings")),
                                     DocxRun(L(" plain")).with_font(L("Times New Roman"))});
     },
     "\u03B1\u03B2\u03C7\u00A0\u263A plain\n"},
    {"unknown_font_keeps_the_character",
     [](DocxBuilder& doc) {
         // Without a mapping the offset F000 is still removed: F04C leaves 4C, which is "L", and
         // F041 without a font leaves "A". The code "zz" is no hexadecimal number and writes
         // nothing.
         doc.raw(symbols("Zapf Dingbats", {"F04C"}) +
                 "<w:p><w:r><w:sym w:char=\"F041\"/><w:sym w:font=\"Wingdings\" w:char=\"zz\"/>"
                 "</w:r></w:p>");
     },
     "L\n\nA\n"},
};
INSTANTIATE_TEST_SUITE_P(Symbols, ConstructTest, ::testing::ValuesIn(kSymbols),
                         [](const auto& info) { return std::string(info.param.name); });

// The words of a formatted link's target never reach a card's emphasized
// text: "UL Only" searches find cards by what a reader sees.
struct LinkEmphasis {
    const char* name;
    DocxRun link;
    const char* markdown; // the body paragraph
};

void PrintTo(const LinkEmphasis& link, std::ostream* out) {
    *out << link.name;
}

class LinkEmphasisTest : public ::testing::TestWithParam<LinkEmphasis> {};

TEST_P(LinkEmphasisTest, HoldsTheLinkTextOnly) {
    DocxBuilder doc;
    // The heading and the bold line form the start of a card, so that extract_cards has one to
    // return.
    doc.heading(4, L("Tag")).paragraph(L("Normal"), {{L("Smith 19"), DocxRun::Bold}});
    // The link stands between two runs with the same underline and highlight, so its text must
    // join theirs without a gap or a stray marker.
    doc.paragraph(L("Normal"), {{L("see "), DocxRun::Underline, L("yellow")},
                                GetParam().link,
                                {L(" now"), DocxRun::Underline, L("yellow")}});
    const QString markdown = convert(doc);
    // Checks just the end, because the heading and the cite line come before the paragraph in
    // question.
    EXPECT_TRUE(markdown.endsWith(QString::fromUtf8(GetParam().markdown)))
        << markdown.toStdString();
    const QList<ExtractedCard> cards = IndexBuilder().extract_cards(markdown);
    // Stops the test here if there is no card, since front() on an empty list is not allowed.
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.front().emphasized_text, QStringLiteral("see the memo now"));
}

// The target holds words such as "news" and "updates", which would show up in the emphasized text
// if the address were taken as text.
const QString kMemo = QStringLiteral("https://www.whitehouse.gov/ostp/news-updates/");
// Both cases expect the same emphasized text. In the second the link is also bold, which puts
// extra markers inside the brackets that must not reach the card either.
INSTANTIATE_TEST_SUITE_P(
    Formats, LinkEmphasisTest,
    ::testing::Values(
        LinkEmphasis{"highlighted_and_underlined",
                     DocxRun(L("the memo"), DocxRun::Underline, L("yellow")).with_link(kMemo),
                     "[[see [the memo](https://www.whitehouse.gov/ostp/news-updates/) "
                     "now]{.underline}]{.mark}\n"},
        LinkEmphasis{"bold_inside_the_underline",
                     DocxRun(L("the memo"), DocxRun::Underline | DocxRun::Bold, L("yellow"))
                         .with_link(kMemo),
                     "[[see [**the memo**](https://www.whitehouse.gov/ostp/news-updates/) "
                     "now]{.underline}]{.mark}\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Word counts each list (w:num) and level through the whole document: items
// apart continue, an override sets a level's start or replaces the level, a
// higher level restarts the deeper ones, and a paragraph style can number
// its paragraphs in a list too. (pandoc also writes an empty HTML comment
// between two neighbouring lists; it holds no words and would show in a
// card's preview, so it is left out.)
const char* const kLists =
    "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt "
    "w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:start "
    "w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%2)\"/></w:lvl><w:lvl "
    "w:ilvl=\"2\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerRoman\"/><w:lvlText "
    "w:val=\"%3.\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
    "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\">"
    "<w:startOverride w:val=\"5\"/></w:lvlOverride></w:num>"
    "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:lvl "
    "w:ilvl=\"0\"><w:start w:val=\"7\"/><w:numFmt w:val=\"upperRoman\"/><w:lvlText "
    "w:val=\"%1)\"/></w:lvl></w:lvlOverride></w:num>";

// A paragraph in list `num_id` at `level`; a negative level writes no w:ilvl,
// an empty list id no w:numId.
DocxParagraph list_item(const char* text, const char* num_id, int level = 0,
                        const char* style = "Normal") {
    DocxParagraph paragraph(L(style), {{L(text)}});
    paragraph.extra_props = "<w:numPr>";
    if (level >= 0)
        paragraph.extra_props += "<w:ilvl w:val=\"" + QByteArray::number(level) + "\"/>";
    // An empty string is tested by its first character, so num_id must point to a string and not
    // be null.
    if (*num_id != '\0')
        paragraph.extra_props += QByteArray("<w:numId w:val=\"") + num_id + "\"/>";
    paragraph.extra_props += "</w:numPr>";
    return paragraph;
}

// These cases share kLists, where lists 1, 3 and 4 all use the same abstractNum but keep separate
// counters.
const Construct kListNumbering[] = {
    {"overrides_set_the_start_or_replace_the_level",
     [](DocxBuilder& doc) {
         doc.numbering(kLists);
         // List 3 overrides the start with 5, so the items count 5 and 6 and, after the plain
         // paragraph, go on with 7.
         doc.paragraph(list_item("five", "3")).paragraph(list_item("six", "3")).text(L("apart"));
         // List 4 replaces the whole level: start 7, upper-case Roman numerals and a closing
         // parenthesis, hence VII) and VIII). Short markers such as "5." are padded to four
         // columns; these are already that wide and get a single space.
         doc.paragraph(list_item("seven", "3")).paragraph(list_item("vii", "4"));
         doc.paragraph(list_item("viii", "4"));
     },
     "5.  five\n\n6.  six\n\napart\n\n7.  seven\n\nVII) vii\n\nVIII) viii\n"},
    {"a_higher_level_restarts_the_deeper_ones",
     [](DocxBuilder& doc) {
         doc.numbering(kLists);
         // Item "two" restarts the second level, so "a again" is a) and not c). Item "three"
         // resets the two deeper levels, so "b?" is a) again. Only the first element is written as
         // std::pair: it sets the element type, to which the bare braces after it are converted.
         for (const auto& [text, level] : {std::pair{"one", 0},
                                           {"a", 1},
                                           {"b", 1},
                                           {"two", 0},
                                           {"a again", 1},
                                           {"i", 2},
                                           {"three", 0},
                                           {"b?", 1}})
             doc.paragraph(list_item(text, "1", level));
     },
     "1.  one\n\n    a)  a\n\n    b)  b\n\n2.  two\n\n    a)  a again\n\n        i.  "
     "i\n\n3.  three\n\n    a)  b?\n"},
    {"paragraph_style_numbers_in_the_same_list",
     [](DocxBuilder& doc) {
         doc.numbering(kLists);
         // ListNumber names list 1 but no level, which means the first one. Step has no numbering
         // of its own and inherits it from ListNumber.
         doc.style("<w:style w:type=\"paragraph\" w:styleId=\"ListNumber\"><w:name w:val=\"List "
                   "Number\"/><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>"
                   "<w:style w:type=\"paragraph\" w:styleId=\"Step\"><w:name w:val=\"Step\"/>"
                   "<w:basedOn w:val=\"ListNumber\"/></w:style>");
         // Numbers from the style, from its base style and from the paragraph itself share the
         // counter of list 1: 1, 2, 3. The level-only item further down then gets 4 on the first
         // level, not a letter on the second.
         doc.paragraph(L("ListNumber"), {{L("styled")}}).text(L("apart"));
         doc.paragraph(L("Step"), {{L("based on it")}}).paragraph(list_item("direct", "1"));
         // A w:numPr naming no list leaves the style's list and level in place;
         // list 0 is no list.
         doc.paragraph(list_item("level only", "", 1, "ListNumber"));
         doc.paragraph(list_item("not numbered", "0", 0, "ListNumber"));
     },
     "1.  styled\n\napart\n\n2.  based on it\n\n3.  direct\n\n4.  level only\n\nnot "
     "numbered\n"},
};
INSTANTIATE_TEST_SUITE_P(ListNumbering, ConstructTest, ::testing::ValuesIn(kListNumbering),
                         [](const auto& info) { return std::string(info.param.name); });

// A document converts the same whatever prefixes its parts bind the
// namespaces to, and whether it is Transitional or Strict Open XML.
void namespaced_card(DocxBuilder& doc, DocxBuilder::Namespaces style) {
    // The card has headings, a list, a link, a footnote and an image, so that the chosen
    // namespaces are tested on the different kinds of content and not just on plain text. The list
    // definitions come from kLists.
    doc.namespaces(style).numbering(kLists);
    doc.heading(4, L("Tag")).paragraph(L("Cite"), {{L("Smith 19")}, {L(" quals")}});
    // The middle run is a link and carries a footnote, so the note's reference stands inside the
    // link's brackets. The image follows directly, with no space between.
    doc.paragraph(L("Normal"), {{L("read "), DocxRun::Underline, L("yellow")},
                                DocxRun(L("this")).with_link(L(kUrl)).with_footnote(L("Note.")),
                                DocxRun(QString()).with_image(L("chart"))});
    doc.paragraph(list_item("item", "1"));
}

// One expected text for the four spellings below, since a difference in prefixes or in the Open
// XML variant must not reach the markdown.
constexpr const char* kNamespacedCard =
    "#### Tag\n\n**Smith 19 quals**\n\n[[read]{.underline}]{.mark} "
    "[this[^1]](https://example.com/a)![chart](media/image1.png){width=\"1.0in\" "
    "height=\"0.5in\"}\n\n1.  item\n\n[^1]: Note.\n";

const Construct kNamespaces[] = {
    {"usual_prefixes",
     [](DocxBuilder& doc) { namespaced_card(doc, DocxBuilder::Namespaces::Usual); },
     kNamespacedCard},
    {"other_prefixes",
     [](DocxBuilder& doc) { namespaced_card(doc, DocxBuilder::Namespaces::OtherPrefixes); },
     kNamespacedCard},
    {"default_namespace",
     [](DocxBuilder& doc) { namespaced_card(doc, DocxBuilder::Namespaces::DefaultNamespace); },
     kNamespacedCard},
    {"strict_open_xml",
     [](DocxBuilder& doc) { namespaced_card(doc, DocxBuilder::Namespaces::Strict); },
     kNamespacedCard},
    {"usual_prefix_bound_elsewhere_is_not_read",
     [](DocxBuilder& doc) {
         doc.text(L("kept"));
         // Rebinds the prefix "w" for this paragraph to another namespace. The element names look
         // the same, but they are matched by namespace and not by prefix, so the paragraph writes
         // nothing.
         doc.raw("<w:p xmlns:w=\"urn:example:other\"><w:r><w:t>not Word's</w:t></w:r></w:p>");
     },
     "kept\n"},
};
INSTANTIATE_TEST_SUITE_P(Namespaces, ConstructTest, ::testing::ValuesIn(kNamespaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Namespaces, MainPartInAnotherNamespaceGivesItsReason) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("doc.docx"));
    // The archive holds nothing but the main part. The prefix and element names are the usual
    // ones; just the namespace of the root element is wrong.
    ASSERT_TRUE(testing::write_zip(
        path, {{QStringLiteral("word/document.xml"),
                "<w:document xmlns:w=\"urn:example:not-word\"><w:body><w:p><w:r><w:t>x</w:t>"
                "</w:r></w:p></w:body></w:document>"}}));
    try {
        (void)convert_docx_file(path);
        // Reached if the conversion returns; an exception of another type is not caught below and
        // fails the test as well.
        FAIL() << "converted";
    } catch (const DocxConversionError& error) {
        // The text names the part and the namespace that was found, so that a user can tell such a
        // file from a damaged one.
        EXPECT_STREQ(error.what(), "word/document.xml holds no WordprocessingML document (its "
                                   "root element is in urn:example:not-word)");
    }
}

// Documents exported from online editors use Title and Subtitle for section
// labels anywhere; only the leading run of document information is left out.
const Construct kDocumentInformation[] = {
    {"leading_run_with_blank_paragraphs_is_left_out",
     [](DocxBuilder& doc) {
         // Blank paragraphs do not end the leading run, whether they are empty or hold just a
         // space and a tab, so the Subtitle after the first one is left out too. The first text,
         // "body", ends it, and the later Title and Subtitle are written as plain paragraphs.
         doc.paragraph(L("Title"), {{L("Case file")}}).paragraph(L("Normal"), {});
         doc.paragraph(L("Subtitle"), {{L("Aff")}})
             .paragraph(L("Normal"), {{L(" "), DocxRun::Tab}});
         doc.text(L("body")).paragraph(L("Title"), {{L("2NC")}});
         doc.paragraph(L("Subtitle"), {{L("On energy")}}).text(L("more"));
     },
     "body\n\n2NC\n\nOn energy\n\nmore\n"},
    {"title_after_text_is_text",
     [](DocxBuilder& doc) { doc.text(L("Lead")).paragraph(L("Title"), {{L("A2: Congo")}}); },
     "Lead\n\nA2: Congo\n"},
    {"heading_ends_the_leading_run",
     [](DocxBuilder& doc) {
         // "File" comes before the heading and is dropped; "Tab 2" uses the same style after it
         // and is kept.
         doc.paragraph(L("Title"), {{L("File")}}).heading(4, L("Tag"));
         doc.paragraph(L("Title"), {{L("Tab 2")}});
     },
     "#### Tag\n\nTab 2\n"},
    {"bookmark_paragraph_ends_the_leading_run",
     [](DocxBuilder& doc) {
         doc.paragraph(L("Title"), {{L("File")}});
         // This paragraph shows no text and writes nothing, yet unlike a blank one it ends the
         // run, so the second Title is kept.
         doc.raw("<w:p><w:bookmarkStart w:id=\"0\" w:name=\"top\"/><w:bookmarkEnd w:id=\"0\"/>"
                 "</w:p>");
         doc.paragraph(L("Title"), {{L("Section")}});
     },
     "Section\n"},
    {"table_ends_the_leading_run",
     [](DocxBuilder& doc) {
         // The Title inside the cell is written as text, and the table ends the run for the
         // paragraph after it.
         doc.table({{{DocxParagraph(L("Title"), {{L("In a cell")}})}}});
         doc.paragraph(L("Title"), {{L("After")}});
     },
     "In a cell\n\nAfter\n"},
    {"by_style_name_not_by_id_or_based_on",
     [](DocxBuilder& doc) {
         // The id "Heading" is no hint; the style's name "title" makes its paragraph document
         // information, even in lower case. MyTitle is derived from Title but has another name.
         doc.style("<w:style w:type=\"paragraph\" w:styleId=\"Heading\"><w:name w:val=\"title\"/>"
                   "</w:style><w:style w:type=\"paragraph\" w:styleId=\"MyTitle\"><w:name "
                   "w:val=\"My Title\"/><w:basedOn w:val=\"Title\"/></w:style>");
         doc.paragraph(L("Heading"), {{L("Named title")}});
         // No style with this id is defined, so there is no name to match. The paragraph is text
         // and ends the leading run.
         doc.paragraph(L("Abstract"), {{L("Undefined id")}});
         doc.paragraph(L("MyTitle"), {{L("Based on title")}});
     },
     "Undefined id\n\nBased on title\n"},
};
INSTANTIATE_TEST_SUITE_P(DocumentInformation, ConstructTest,
                         ::testing::ValuesIn(kDocumentInformation),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvaris
