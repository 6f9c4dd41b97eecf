/*
 * Checks the HTML preview of a card from its smallest pieces up to the whole page. Table tests
 * cover search-term marking and the nesting of format spans, and the style sheet tests cut single
 * rules out of the CSS with rule_of. The document tests start from highlighted_card, a changed
 * copy or a card of their own, build the page and look at what follows the head through body_of.
 * Read mode needs both halves: the page puts classes on the body and its paragraphs, and the style
 * sheet hides what those classes select.
 */
#include "output/preview_html.h"

#include <gtest/gtest.h>

namespace tolvaris {
namespace {

// The order of the terms matters: a term's position in the list picks the number in its search-hl
// class, so the first term gives search-hl-0.
QStringList terms_of(std::initializer_list<const char*> terms) {
    QStringList list;
    for (const char* term : terms)
        list << QString::fromUtf8(term);
    return list;
}

// --- search-term highlighter ------------------------------------------------

struct HighlightCase {
    const char* name;
    QStringList terms;
    // Entities such as &amp; are passed in as they would stand in the page, so the function has to
    // match words without escaping the text a second time.
    const char* input; // already escaped
    const char* expected;
};

// Names the row in failure messages; it must stay in the namespace of HighlightCase for GoogleTest
// to find it.
void PrintTo(const HighlightCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchHighlight : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(SearchHighlight, MarksWholeWordMatches) {
    const HighlightCase& c = GetParam();
    EXPECT_EQ(apply_search_highlight_html(QString::fromUtf8(c.input), c.terms).toStdString(),
              std::string(c.expected));
}

// In overlap_merges, "nuclear war" starts at offset 2 and "war" at 10, so one span covers both and
// takes class 1 from the earlier match. In touching_stay_apart, "foo." ends at offset 4 where
// "bar" begins; sharing a border is no overlap, so two spans result. The seventh term has index 6
// but gets class 5, the last one used.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchHighlight,
    ::testing::Values(
        HighlightCase{"no_terms", {}, "nuclear war", "nuclear war"},
        HighlightCase{"no_match_keeps_input", terms_of({"peace"}), "say \"war\" &amp; more",
                      "say \"war\" &amp; more"},
        // The merged span takes the colour of the match that starts first.
        HighlightCase{"overlap_merges", terms_of({"war", "nuclear war"}), "a nuclear war",
                      "a <span class=\"search-hl-1\">nuclear war</span>"},
        HighlightCase{"touching_stay_apart", terms_of({"foo.", "bar"}), "foo.bar",
                      "<span class=\"search-hl-0\">foo.</span><span "
                      "class=\"search-hl-1\">bar</span>"},
        HighlightCase{"seventh_term_capped", terms_of({"a", "b", "c", "d", "e", "f", "g"}), "g",
                      "<span class=\"search-hl-5\">g</span>"},
        HighlightCase{"case_insensitive", terms_of({"war"}), "WAR",
                      "<span class=\"search-hl-0\">WAR</span>"},
        HighlightCase{"whole_words_only", terms_of({"war"}), "warfare", "warfare"},
        // A trailing full stop needs a word character after it to end on a boundary.
        HighlightCase{"full_stop_before_space", terms_of({"U.S."}), "the U.S. is", "the U.S. is"},
        HighlightCase{"full_stop_before_word", terms_of({"U.S."}), "U.S.policy",
                      "<span class=\"search-hl-0\">U.S.</span>policy"},
        // Once rebuilt, the text between matches is escaped strictly, quotes too.
        HighlightCase{"rebuild_escapes", terms_of({"war"}), "&lt;b&gt; \"war\" &amp; it's",
                      "&lt;b&gt; &quot;<span class=\"search-hl-0\">war</span>&quot; &amp; "
                      "it&#x27;s"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- span builder -------------------------------------------------------------

struct SpanCase {
    const char* name;
    // The formats form a set, so the order in which a row lists them has no effect on the nesting.
    FormatSet formats;
    const char* expected;
};

void PrintTo(const SpanCase& c, std::ostream* os) {
    *os << c.name;
}

class BodySpan : public ::testing::TestWithParam<SpanCase> {};

TEST_P(BodySpan, NestsClasses) {
    const SpanCase& c = GetParam();
    // The last argument is the list of search terms, left empty here so that the rows show the
    // format spans alone.
    EXPECT_EQ(build_body_span_html(QStringLiteral("x"), c.formats, {}).toStdString(),
              std::string(c.expected));
}

// Bold or italic gives the emphasis span, which takes the place of an underline span. A highlight
// is the innermost of the format spans, inside either of them. Analytic adds nothing to the look,
// so such text gets the same plain span as text without a format.
INSTANTIATE_TEST_SUITE_P(
    Table, BodySpan,
    ::testing::Values(
        SpanCase{"italic_is_emphasis", {Format::italic}, "<span class=\"pmd-emphasis\">x</span>"},
        SpanCase{"underline", {Format::underline}, "<span class=\"pmd-underline\">x</span>"},
        // Underline inside emphasis writes no underline span of its own.
        SpanCase{"bold_underline",
                 {Format::bold, Format::underline},
                 "<span class=\"pmd-emphasis\">x</span>"},
        SpanCase{"mark_under_underline",
                 {Format::mark, Format::underline},
                 "<span class=\"pmd-underline\"><span class=\"pmd-highlight\">x</span></span>"},
        SpanCase{"mark_in_emphasis",
                 {Format::mark, Format::bold},
                 "<span class=\"pmd-emphasis\"><span class=\"pmd-highlight\">x</span></span>"},
        SpanCase{
            "analytic_only_is_plain", {Format::analytic}, "<span class=\"pmd-plain\">x</span>"},
        SpanCase{"no_format", {}, "<span class=\"pmd-plain\">x</span>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The term's span goes around "war" alone, inside the highlight, while "a " stays directly in the
// highlight span. Underline, highlight and search colour therefore nest in that order.
TEST(BodySpan, SearchTermsSitInsideTheHighlight) {
    EXPECT_EQ(build_body_span_html(QStringLiteral("a war"), {Format::mark, Format::underline},
                                   terms_of({"war"}))
                  .toStdString(),
              "<span class=\"pmd-underline\"><span class=\"pmd-highlight\">a <span "
              "class=\"search-hl-0\">war</span></span></span>");
}

// --- style sheet ----------------------------------------------------------------

QString rule_of(const QString& css, const QString& selector) {
    // The first place where the selector is followed by a space and a brace wins. A longer
    // selector that ends in the same text and stands earlier in the sheet would be found instead.
    const qsizetype start = css.indexOf(selector + QStringLiteral(" {"));
    if (start < 0)
        return {};
    // The added 1 keeps the closing brace, so the result is a complete rule that can be compared
    // as a whole. Rules with nested braces would be cut at the first closing one.
    return css.mid(start, css.indexOf(QLatin1Char('}'), start) - start + 1);
}

// Box and bold are on by default, so the first half changes just the text colour and expects the
// border to follow it.
TEST(PreviewCss, EmphasisRuleFollowsBothOptions) {
    PreviewSettings settings;
    settings.pane_fg = QStringLiteral("#123456");
    const QString boxed = rule_of(preview_css(settings), QStringLiteral("span.pmd-emphasis"));
    EXPECT_TRUE(boxed.contains(QStringLiteral("font-weight: bold;")));
    EXPECT_TRUE(boxed.contains(QStringLiteral("border: 2px solid #123456;")));
    EXPECT_TRUE(boxed.contains(QStringLiteral("padding: 0 1px;")));

    settings.emphasis_box = false;
    settings.emphasis_bold = false;
    settings.size_emphasis = 14;
    // Comparing the entire rule proves that border, padding and font weight are gone, which a set
    // of contains checks could not show. The underline stays with both options off.
    EXPECT_EQ(rule_of(preview_css(settings), QStringLiteral("span.pmd-emphasis")).toStdString(),
              "span.pmd-emphasis {\n  font-size: 14pt;\n  text-decoration: underline;\n}");
}

// Each value is looked up inside its own rule, so a size or colour written under the wrong
// selector fails.
TEST(PreviewCss, CarriesSizesColoursAndReadModeRules) {
    PreviewSettings settings;
    settings.size_normal = 9;
    settings.highlight_color = QStringLiteral("#FF00FF");
    const QString css = preview_css(settings);
    EXPECT_TRUE(rule_of(css, QStringLiteral("body")).contains(QStringLiteral("font-size: 9pt;")));
    EXPECT_TRUE(rule_of(css, QStringLiteral("span.pmd-highlight"))
                    .contains(QStringLiteral("background-color: #FF00FF;")));
    // This is the class shared by the sixth term and those after it. The inherited decoration
    // keeps the underline of the surrounding span.
    EXPECT_TRUE(css.contains(QStringLiteral(".search-hl-5 { background-color: #A1A1AA; color: "
                                            "black; text-decoration: inherit; }")));
    // Needs both classes: read-mode on an ancestor and no-highlight on the paragraph. The
    // paragraph's text is thus still in the page and is hidden by this rule.
    EXPECT_TRUE(rule_of(css, QStringLiteral(".read-mode .pmd-card-body.no-highlight"))
                    .contains(QStringLiteral("display: none;")));
}

// The value holds a brace that would end the rule and a tag that would end the style element,
// after which the rest would be read as page content.
TEST(PreviewCss, ValueThatIsNoColourCannotLeaveTheStyleSheet) {
    PreviewSettings settings;
    settings.highlight_color = QStringLiteral("red}</style><script>alert(1)</script>");
    const QString css = preview_css(settings);
    EXPECT_FALSE(css.contains(QStringLiteral("<script>")));
    // The whole value is dropped for #00FFEF; its leading "red" is not kept.
    EXPECT_TRUE(rule_of(css, QStringLiteral("span.pmd-highlight"))
                    .contains(QStringLiteral("background-color: #00FFEF;")));
}

// --- whole document ------------------------------------------------------------

SearchResult highlighted_card() {
    // The card has one paragraph with a highlight and one without, so read mode has something to
    // shorten and something to hide. Several tests change it by replacing parts of the section
    // text. A replacement that finds nothing leaves the card as it was, so keep "{.mark}", the
    // heading's end and the bold citation start in step with them.
    SearchResult card;
    card.display_header = QStringLiteral("Nuclear **war** is coming");
    card.citation_text = QStringLiteral("Smith 19 (Jane Smith, professor)");
    card.citation_md = QStringLiteral("**Smith 19** (Jane Smith, professor)");
    // Blank lines separate the blocks: heading, citation, then two body paragraphs. The heading
    // and citation repeat the fields above.
    card.full_section_text =
        QStringLiteral("#### Nuclear **war** is coming\n\n**Smith 19** (Jane Smith, professor)\n\n"
                       "Plain intro [underlined]{.underline} and [highlighted war]{.mark} text.\n\n"
                       "A paragraph without any highlight.\n");
    return card;
}

QString body_of(const QString& html) {
    // The style sheet in the head names classes such as no-highlight and search-hl-5 itself, so a
    // check that a class is absent has to leave the head out.
    const qsizetype start = html.indexOf(QStringLiteral("</head>"));
    return html.mid(start);
}

TEST(PreviewDocument, ReadModeShowsOnlyHighlightedWords) {
    // The third argument holds the search terms and the last one turns read mode on.
    const QString html = build_preview_html(highlighted_card(), {}, {}, true);
    const QString body = body_of(html);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>\n<html>\n<head><style>")));
    EXPECT_TRUE(
        body.contains(QStringLiteral("<body class=\"read-mode\">\n<h4 class=\"pmd-tag\">")));
    // The pieces before the highlight, "Plain intro ", "underlined" and " and ", shrink to one
    // space, and " text." after it does too. The words are marked with {.mark} alone, yet an
    // underline span wraps the highlight.
    EXPECT_TRUE(body.contains(
        QStringLiteral("<p class=\"pmd-card-body\"> <span class=\"pmd-underline\"><span "
                       "class=\"pmd-highlight\">highlighted war</span></span> </p>")));
    // A paragraph without a highlight is written in full and gets the class that the style sheet
    // hides.
    EXPECT_TRUE(body.contains(QStringLiteral(
        "<p class=\"pmd-card-body no-highlight\"><span class=\"pmd-plain\">A paragraph without "
        "any highlight.</span></p>")));
    // The citation keeps only its bold pieces in read mode.
    EXPECT_TRUE(body.contains(
        QStringLiteral("<p class=\"pmd-cite-para\"><span class=\"pmd-cite\">Smith 19</span></p>")));
    EXPECT_TRUE(body.endsWith(QStringLiteral("</p>\n</body>\n</html>")));
    // With no search terms there must be no search span. The check matches the attribute text, not
    // just the class name.
    EXPECT_FALSE(body.contains(QStringLiteral("class=\"search-hl")));
}

// Without read mode the body has no class and the citation is complete: its bold piece in a span,
// the rest as bare text.
TEST(PreviewDocument, ReadModeOffWritesEveryParagraphWhole) {
    const QString body = body_of(build_preview_html(highlighted_card(), {}, {}, false));
    EXPECT_TRUE(body.contains(QStringLiteral("<body>\n")));
    EXPECT_FALSE(body.contains(QStringLiteral("no-highlight")));
    EXPECT_TRUE(body.contains(QStringLiteral("<span class=\"pmd-plain\">Plain intro </span>")));
    EXPECT_TRUE(body.contains(
        QStringLiteral("<span class=\"pmd-cite\">Smith 19</span> (Jane Smith, professor)</p>")));
}

// Hiding each paragraph without a highlight would leave this card with no body text at all. The
// body therefore gets no read-mode class and its paragraphs are written whole, while the citation
// is still cut to its bold piece.
TEST(PreviewDocument, CardWithoutHighlightStaysWholeInReadMode) {
    SearchResult card = highlighted_card();
    // Turns the card's one highlight into an underline, so no marked text is left.
    card.full_section_text.replace(QStringLiteral("{.mark}"), QStringLiteral("{.underline}"));
    const QString body = body_of(build_preview_html(card, {}, {}, true));
    EXPECT_TRUE(body.contains(QStringLiteral("<body>\n")));
    EXPECT_FALSE(body.contains(QStringLiteral("no-highlight")));
    EXPECT_TRUE(body.contains(QStringLiteral("<span class=\"pmd-plain\">A paragraph")));
    EXPECT_TRUE(body.contains(
        QStringLiteral("<p class=\"pmd-cite-para\"><span class=\"pmd-cite\">Smith 19</span></p>")));
}

// Keeping just the bold pieces would leave nothing of this citation, so the whole of it is shown
// in the citation span.
TEST(PreviewDocument, CitationWithoutBoldIsShownWholeInReadMode) {
    SearchResult card = highlighted_card();
    card.citation_md = QStringLiteral("Smith 19 (Jane Smith, professor)");
    // The citation stands in the section text as well; both copies lose their bold marks so that
    // they still agree.
    card.full_section_text.replace(QStringLiteral("**Smith 19** (Jane"),
                                   QStringLiteral("Smith 19 (Jane"));
    const QString body = body_of(build_preview_html(card, {}, {}, true));
    EXPECT_TRUE(body.contains(
        QStringLiteral("<p class=\"pmd-cite-para\"><span class=\"pmd-cite\">Smith 19 (Jane Smith, "
                       "professor)</span></p>")));
}

TEST(PreviewDocument, AnalyticTagIsAParagraph) {
    SearchResult card = highlighted_card();
    // The marker goes on the heading line of the section and display_header stays unchanged, so
    // the kind of tag is read from the section text.
    card.full_section_text.replace(QStringLiteral("coming\n"),
                                   QStringLiteral("coming {.analytic}\n"));
    const QString body = body_of(build_preview_html(card, {}, {}, false));
    EXPECT_TRUE(
        body.contains(QStringLiteral("<p class=\"pmd-analytic-tag\">Nuclear war is coming</p>")));
    // The paragraph must replace the heading, not stand beside it.
    EXPECT_FALSE(body.contains(QStringLiteral("<h4")));
}

// "war" is term 0 and "Smith" term 1, and each keeps its number in the tag, the citation and the
// body.
TEST(PreviewDocument, TermsMarkTagCitationAndBodyPieces) {
    const QString body =
        body_of(build_preview_html(highlighted_card(), {}, terms_of({"war", "Smith"}), false));
    EXPECT_TRUE(body.contains(QStringLiteral(
        "<h4 class=\"pmd-tag\">Nuclear <span class=\"search-hl-0\">war</span> is coming</h4>")));
    EXPECT_TRUE(body.contains(QStringLiteral(
        "<span class=\"pmd-cite\"><span class=\"search-hl-1\">Smith</span> 19</span>")));
    EXPECT_TRUE(body.contains(QStringLiteral("<span class=\"pmd-highlight\">highlighted <span "
                                             "class=\"search-hl-0\">war</span></span>")));
}

// Bold ends in the middle of the word, so "nuclear" lies across two spans. Matching has to run
// over the joined paragraph text and then be split at the format borders; a search within each
// span would find nothing.
TEST(PreviewDocument, ATermSplitByFormattingInsideAWordIsMarkedInEachPart) {
    SearchResult card = highlighted_card();
    card.full_section_text =
        QStringLiteral("#### tag\n\ncite\n\nThe **nuc**lear option, not nuc.\n");
    const QString body = body_of(build_preview_html(card, {}, terms_of({"nuclear"}), false));
    EXPECT_TRUE(body.contains(QStringLiteral(
        "<span class=\"pmd-emphasis\"><span class=\"search-hl-0\">nuc</span></span>")))
        << body.toStdString();
    EXPECT_TRUE(
        body.contains(QStringLiteral("<span class=\"pmd-plain\"><span "
                                     "class=\"search-hl-0\">lear</span> option, not nuc.</span>")))
        << "the word's other part, and no half-word match elsewhere";
}

// The tag comes from display_header and the body from the section text, so markup is put into both
// to check each path.
TEST(PreviewDocument, CardTextIsEscaped) {
    SearchResult card;
    card.display_header = QStringLiteral("<img src=x onerror=alert(1)>");
    card.full_section_text = QStringLiteral("#### tag\n\ncite\n\n<script>alert(1)</script> & co\n");
    const QString body = body_of(build_preview_html(card, {}, {}, false));
    EXPECT_FALSE(body.contains(QStringLiteral("<img")));
    EXPECT_FALSE(body.contains(QStringLiteral("<script>")));
    // The text must still be there in escaped form; the absence checks alone would also pass if it
    // were dropped.
    EXPECT_TRUE(body.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;")));
    EXPECT_TRUE(body.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; &amp; co")));
}

} // namespace
} // namespace tolvaris
