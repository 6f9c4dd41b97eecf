/*
 * Checks the HTML built for cards on its way to the clipboard: the card markup itself, the CF_HTML
 * payload with its byte offsets, and the styled document around a fragment. The card tests build a
 * SearchResult from Markdown, run the builder and compare the output line by line. The ids differ
 * from card to card, so they are masked before such a comparison and examined in a test of their
 * own.
 */
#include "output/cardmirror_html.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvaris {
namespace {

// Fills just the four fields given here. The section repeats the tag and the citation ahead of the
// body, and the expected markup shows each of them once, so a body line holds only what follows
// them.
SearchResult card(const char* tag, const char* citation_md, const char* citation_text,
                  const char* section) {
    SearchResult result;
    result.display_header = QString::fromUtf8(tag);
    result.citation_md = QString::fromUtf8(citation_md);
    result.citation_text = QString::fromUtf8(citation_text);
    result.full_section_text = QString::fromUtf8(section);
    return result;
}

const QRegularExpression& data_id() {
    // Compiled on the first call and then shared. Group 1 is the bare id, which ids_of reads.
    static const QRegularExpression kPattern(QStringLiteral(" data-id=\"([^\"]*)\""));
    return kPattern;
}

// The markup with every data-id replaced by "…", line by line.
std::vector<std::string> lines_without_ids(QString html) {
    // Masks the value but keeps the attribute, so the expected lines still show which element
    // carries an id. The parameter is a copy, and the caller's markup stays as it was.
    html.replace(data_id(), QStringLiteral(" data-id=\"\u2026\""));
    std::vector<std::string> lines;
    for (const QString& line : html.split(QLatin1Char('\n')))
        lines.push_back(line.toStdString());
    return lines;
}

// Keeps document order and duplicates, so that a repeated id can be noticed by the caller.
QStringList ids_of(const QString& html) {
    QStringList ids;
    auto it = data_id().globalMatch(html);
    while (it.hasNext())
        ids << it.next().captured(1);
    return ids;
}

TEST(CardMirrorHtml, WorkedExampleGivesFiveLines) {
    const SearchResult result =
        card("Tag & More", "**Smith 19** (Jane <Ed>)", "Smith 19 (Jane <Ed>)",
             "#### Tag & More\n\n**Smith 19** (Jane <Ed>)\n\n"
             "Plain [under]{.underline} **bold** [hl]{.mark}\n");
    // Plain text is wrapped at 16 half-points, that is 8 points, even for the single spaces
    // between formatted spans. The highlighted hl is underlined as well, though its Markdown asks
    // only for a mark.
    const std::vector<std::string> expected = {
        "<div class=\"pmd-card\" data-pm-slice=\"0 0 []\">",
        "<h4 class=\"pmd-tag\" data-id=\"\u2026\">Tag &amp; More</h4>",
        "<p class=\"pmd-cite-para\"><span class=\"pmd-cite\">Smith 19</span> (Jane "
        "&lt;Ed&gt;)</p>",
        "<p class=\"pmd-card-body\"><span data-half-points=\"16\">Plain </span><span "
        "class=\"pmd-underline\">under</span><span data-half-points=\"16\"> </span><span "
        "class=\"pmd-emphasis\">bold</span><span data-half-points=\"16\"> </span><span "
        "class=\"pmd-underline\"><span class=\"pmd-highlight\" data-highlight=\"yellow\" "
        "data-highlight-band=\"light\">hl</span></span></p>",
        "</div>",
    };
    // With true as the second argument the opening div carries data-pm-slice, as the first
    // expected line shows.
    EXPECT_EQ(lines_without_ids(build_cardmirror_card_html(result, true)), expected);
}

// How one body span is wrapped, innermost first: highlight, emphasis, underline.
struct PieceCase {
    // Becomes the end of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    const char* markdown;
    const char* piece;
};

void PrintTo(const PieceCase& c, std::ostream* os) {
    *os << c.name;
}

class CardMirrorPiece : public ::testing::TestWithParam<PieceCase> {};

TEST_P(CardMirrorPiece, WrapsInOrder) {
    // The joined std::string is a temporary, but it lives until card() has returned, and by then
    // the text has been converted to a QString.
    const SearchResult result = card(
        "T", "Zq9", "Zq9", (std::string("#### T\n\nZq9\n\n") + GetParam().markdown + "\n").c_str());
    const std::vector<std::string> lines =
        lines_without_ids(build_cardmirror_card_html(result, false));
    // The lines are the opening div, tag, citation, body and closing div. The assertion ends the
    // test before lines[3] could be read out of range.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], std::string("<p class=\"pmd-card-body\">") + GetParam().piece + "</p>");
}

// The nesting shows which formats merge. Bold with italic gives one emphasis span, not two. A bold
// mark gets emphasis around the highlight and no underline, unlike the plain mark in the worked
// example.
INSTANTIATE_TEST_SUITE_P(
    Formats, CardMirrorPiece,
    ::testing::Values(
        PieceCase{"plain_at_eight_points", "a \"q\"",
                  "<span data-half-points=\"16\">a \"q\"</span>"},
        PieceCase{"analytic_alone_is_plain", "[a]{.analytic}",
                  "<span data-half-points=\"16\">a</span>"},
        PieceCase{"italic_is_emphasis", "*a*", "<span class=\"pmd-emphasis\">a</span>"},
        PieceCase{"bold_underline", "[**a**]{.underline}",
                  "<span class=\"pmd-underline\"><span class=\"pmd-emphasis\">a</span></span>"},
        PieceCase{"bold_mark", "[**a**]{.mark}",
                  "<span class=\"pmd-emphasis\"><span class=\"pmd-highlight\" "
                  "data-highlight=\"yellow\" data-highlight-band=\"light\">a</span></span>"},
        PieceCase{"bold_italic_is_one_emphasis", "***a***",
                  "<span class=\"pmd-emphasis\">a</span>"},
        PieceCase{"escaped_text", "[a<b>&c]{.underline}",
                  "<span class=\"pmd-underline\">a&lt;b&gt;&amp;c</span>"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CitationCase {
    const char* name;
    const char* citation_md;
    const char* citation_text;
    const char* line; // empty: no citation paragraph
};

void PrintTo(const CitationCase& c, std::ostream* os) {
    *os << c.name;
}

class CardMirrorCitation : public ::testing::TestWithParam<CitationCase> {};

TEST_P(CardMirrorCitation, WritesTheCitationParagraph) {
    const CitationCase& c = GetParam();
    // The section holds nothing but the tag, so there is no body line: four lines with a citation,
    // three without.
    const SearchResult result = card("T", c.citation_md, c.citation_text, "#### T\n");
    const std::vector<std::string> lines =
        lines_without_ids(build_cardmirror_card_html(result, false));
    if (std::string(c.line).empty()) {
        EXPECT_EQ(lines.size(), 3u);
    } else {
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], c.line);
    }
}

// Bold pieces are cited one by one; with none, the whole citation is. When citation_md is empty
// the plain citation_text is used, and its carriage return turns into a space.
INSTANTIATE_TEST_SUITE_P(
    Citations, CardMirrorCitation,
    ::testing::Values(
        CitationCase{"bold_pieces", "**Smith** 19 **x**", "Smith 19 x",
                     "<p class=\"pmd-cite-para\"><span class=\"pmd-cite\">Smith</span> 19 <span "
                     "class=\"pmd-cite\">x</span></p>"},
        CitationCase{"no_bold_piece_is_cited_whole", "Smith 19 & co", "Smith 19 & co",
                     "<p class=\"pmd-cite-para\"><span class=\"pmd-cite\">Smith 19 &amp; "
                     "co</span></p>"},
        CitationCase{"plain_citation_text_only", "", "Smith\r19",
                     "<p class=\"pmd-cite-para\"><span class=\"pmd-cite\">Smith 19</span></p>"},
        CitationCase{"no_citation", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CardMirrorHtml, QueuedCardsShareOneSliceAndHaveTheirOwnIds) {
    // The first and third cards have the same content, so ids derived from the content alone would
    // collide.
    const QList<SearchResult> cards = {card("A", "", "", "#### A\n\nbody a\n"),
                                       card("B", "", "", "#### B\n\nbody b\n"),
                                       card("A", "", "", "#### A\n\nbody a\n")};
    const QString html = build_cardmirror_html(cards);
    EXPECT_EQ(html.count(QStringLiteral("data-pm-slice")), 1);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<div class=\"pmd-card\" data-pm-slice=")));
    EXPECT_EQ(html.count(QStringLiteral("<div class=\"pmd-card\">")), 2);
    EXPECT_FALSE(html.endsWith(QLatin1Char('\n')));
    const QStringList ids = ids_of(html);
    ASSERT_EQ(ids.size(), 3);
    // The set drops duplicates, so a size of 3 means that the three ids differ.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3);
    // The third group starts with the version digit 4, and the fourth with 8, 9, a or b, the
    // variant bits of a random UUID.
    static const QRegularExpression kUuidV4(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    for (const QString& id : ids)
        EXPECT_TRUE(kUuidV4.match(id).hasMatch()) << id.toStdString();
    // The cards follow one another on their own lines.
    EXPECT_TRUE(html.contains(QStringLiteral("</div>\n<div class=\"pmd-card\">")));
}

TEST(CardMirrorHtml, NoCardsGiveEmptyMarkup) {
    EXPECT_TRUE(build_cardmirror_html({}).isEmpty());
}

// The CF_HTML header: offsets in bytes of the UTF-8 payload.
struct CfHtmlCase {
    const char* name;
    QString fragment;
    // Written out by hand, so the expected offsets don't rest on the conversion under test.
    int fragment_bytes;
};

void PrintTo(const CfHtmlCase& c, std::ostream* os) {
    *os << c.name;
}

class CfHtml : public ::testing::TestWithParam<CfHtmlCase> {};

TEST_P(CfHtml, HeaderCountsBytes) {
    const CfHtmlCase& c = GetParam();
    const QByteArray payload = build_cf_html(c.fragment);
    // The fragment starts at 137: 105 bytes of header and 32 bytes of opening markup. The closing
    // markup is 32 bytes too. For the 21-byte ascii case EndFragment is 158 and EndHTML is 190.
    const int end_fragment = 137 + c.fragment_bytes;
    // The offsets are padded to ten digits, which keeps the header at 105 bytes whatever their
    // values. Otherwise a longer number would shift the positions it describes.
    const QByteArray expected_header =
        "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:" +
        QByteArray::number(end_fragment + 32).rightJustified(10, '0') +
        "\r\nStartFragment:0000000137\r\nEndFragment:" +
        QByteArray::number(end_fragment).rightJustified(10, '0') + "\r\n";
    ASSERT_EQ(expected_header.size(), 105);
    EXPECT_EQ(payload.left(105), expected_header);
    EXPECT_EQ(payload.size(), end_fragment + 32);
    EXPECT_EQ(payload.mid(105, 32), QByteArray("<html><body><!--StartFragment-->"));
    EXPECT_EQ(payload.mid(137, c.fragment_bytes), c.fragment.toUtf8());
    EXPECT_EQ(payload.mid(end_fragment), QByteArray("<!--EndFragment--></body></html>"));
}

// The multi_byte fragment has 21 bytes but only 16 UTF-16 units, so offsets counted with
// QString::size() would fail here. In the empty case both fragment offsets are 137.
INSTANTIATE_TEST_SUITE_P(
    Fragments, CfHtml,
    ::testing::Values(CfHtmlCase{"empty", QString(), 0},
                      CfHtmlCase{"ascii", QStringLiteral("<p>Tag &amp; more</p>"), 21},
                      // "é" is two bytes, "中" three and the emoji four.
                      CfHtmlCase{"multi_byte",
                                 QString::fromUtf8("<p>caf\u00e9 \u4e2d \U0001F600</p>"),
                                 3 + 5 + 1 + 3 + 1 + 4 + 4}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvaris

namespace tolvaris {
namespace {

TEST(ClipboardHtml, KeepsTheFragmentWholeBesideAStyleSheet) {
    const QString fragment = QStringLiteral("<div class=\"pmd-card\">x &amp; y</div>");
    const QString document = build_clipboard_html(fragment);
    // The fragment has to fill the body exactly, with its &amp; not escaped a second time.
    EXPECT_TRUE(document.contains(QStringLiteral("<body>") + fragment + QStringLiteral("</body>")));
    for (const char* rule :
         {".pmd-cite { font-weight: bold; }", ".pmd-underline { text-decoration: underline; }",
          ".pmd-highlight { background-color: #00FFEF; }"})
        EXPECT_TRUE(document.contains(QLatin1String(rule))) << rule;
}

} // namespace
} // namespace tolvaris
