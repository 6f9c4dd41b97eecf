// Cutting markdown into cards, on markdown text (the layout pandoc writes).

#include "index/index_builder.h"
#include "model/year_parse.h"
#include "test_paths.h"

#include <gtest/gtest.h>

namespace tolvaris {
namespace {

// Cuts small markdown documents with extract_cards and compares the fields of the resulting cards
// with literal text, then runs the emphasis collector alone over a table of one-line cases.
// lines() builds most of the documents: it joins its parts with line feeds and adds none after the
// last part, so a test chooses whether its text ends in one. The expected strings are exact, so
// spaces and carriage returns count.
QString lines(std::initializer_list<const char*> parts) {
    QStringList list;
    for (const char* part : parts)
        list.append(QString::fromUtf8(part));
    return list.join(QLatin1Char('\n'));
}

class CardExtraction : public ::testing::Test {
protected:
    // Runs once, before the suite's first test, so that the years the tests expect do not depend
    // on the date of the run. Nothing here sets the year back afterwards.
    static void SetUpTestSuite() { set_current_year_for_testing(2026); }
    QList<ExtractedCard> cut(const QString& markdown) const {
        return engine_.extract_cards(markdown);
    }
    IndexBuilder engine_;
};

// The first card has heading identifiers, a citation and a body paragraph that wrap over two
// lines, and nested spans; the second has a class on its heading and no bold in its first
// paragraph. The text is built before main runs, so lines() must not depend on globals that are
// themselves initialised at run time.
const QString kWorkedExample = lines({
    "# Pocket One {#pocket-one}",
    "",
    "## Hat Title",
    "",
    "### Block Title {#block-title}",
    "",
    "#### Tag line with [underlined]{.underline} word {#tag-line}",
    "",
    "**Smith 19** (Jane Smith, professor, Journal of Things,",
    "3/4/2019)",
    "",
    "Body first paragraph [with underline]{.underline} and **bold",
    "emphasis** and [[highlighted]{.underline}]{.mark} words.",
    "",
    "Second paragraph.",
    "",
    "#### Second tag {.Analytic}",
    "",
    "Lee 20 (no bold here)",
    "",
    "Body with **bold** words.",
});

TEST_F(CardExtraction, WorkedExample) {
    const QList<ExtractedCard> cards = cut(kWorkedExample);
    ASSERT_EQ(cards.size(), 2);
    const ExtractedCard& first = cards[0];
    EXPECT_EQ(first.h1, QStringLiteral("Pocket One"));
    EXPECT_EQ(first.h2, QStringLiteral("Hat Title"));
    EXPECT_EQ(first.h3, QStringLiteral("Block Title"));
    // h4_md loses the heading's own identifier but keeps the span markup inside the text; h4_raw
    // loses both.
    EXPECT_EQ(first.h4_md, QStringLiteral("Tag line with [underlined]{.underline} word"));
    EXPECT_EQ(first.h4_raw, QStringLiteral("Tag line with underlined word"));
    EXPECT_FALSE(first.is_analytic);
    // The citation wraps after "Things," in the source, and the two lines come back joined by one
    // space.
    EXPECT_EQ(first.citation_md,
              QStringLiteral("**Smith 19** (Jane Smith, professor, Journal of Things, 3/4/2019)"));
    EXPECT_EQ(first.citation,
              QStringLiteral("Smith 19 (Jane Smith, professor, Journal of Things, 3/4/2019)"));
    EXPECT_EQ(first.citation_year, 2019);
    // The citation paragraph is left out of the body, and the remaining paragraphs are joined by a
    // space.
    EXPECT_EQ(first.body_text, QStringLiteral("Body first paragraph with underline and bold "
                                              "emphasis and highlighted words. Second paragraph."));
    // Nested runs are seen whole: the underlined words around the highlight
    // and the bold run all stay searchable.
    EXPECT_EQ(first.emphasized_text, QStringLiteral("with underline bold emphasis highlighted"));
    EXPECT_EQ(first.section_md,
              lines({"#### Tag line with [underlined]{.underline} word", "", "",
                     "**Smith 19** (Jane Smith, professor, Journal of Things, 3/4/2019)", "",
                     "Body first paragraph [with underline]{.underline} and **bold emphasis** and "
                     "[[highlighted]{.underline}]{.mark} words.",
                     "", "Second paragraph.", ""}));

    const ExtractedCard& second = cards[1];
    EXPECT_EQ(second.h4_raw, QStringLiteral("Second tag"));
    EXPECT_TRUE(second.is_analytic);
    // No heading above level 4 stands between the two cards, so the second keeps the first one's
    // block.
    EXPECT_EQ(second.h3, QStringLiteral("Block Title"));
    // The citation is the first paragraph with bold text, not simply the first paragraph: "Lee 20"
    // has none, so it goes to the body and the paragraph after it is taken.
    EXPECT_EQ(second.citation_md, QStringLiteral("Body with **bold** words."));
    EXPECT_EQ(second.body_text, QStringLiteral("Lee 20 (no bold here)"));
    // The card's only bold word is in the paragraph taken as citation, which adds nothing to the
    // emphasized text.
    EXPECT_EQ(second.emphasized_text, QString());
    // The year is read from the chosen citation alone, so the 20 in "Lee 20" does not count.
    EXPECT_FALSE(second.citation_year.has_value());
}

TEST_F(CardExtraction, HeadingsAboveCardsTrackTheirLevels) {
    const QList<ExtractedCard> cards = cut(lines({
        "# P1",
        "",
        "## H1",
        "",
        "### B1",
        "",
        "#### T1",
        "",
        "### B2",
        "",
        "#### T2",
        "",
        "##### Note",
        "",
        "lost text",
        "",
        "#### T3",
        "",
        "# P2",
        "",
        "#### T4",
        "",
        "####  ",
        "",
        "####### not a heading",
        "",
        "#### ",
        "text after a bare heading start",
    }));
    // T1 to T4 make four cards, and the line of four marks and two spaces makes the fifth. The
    // last heading line has a single space and nothing after it, so it starts no card.
    ASSERT_EQ(cards.size(), 5);
    // An empty level shows as two bars side by side, so "P2|||T4" means that neither hat nor block
    // is set.
    auto place = [](const ExtractedCard& card) {
        return QStringList{card.h1, card.h2, card.h3, card.h4_raw}.join(QLatin1Char('|'));
    };
    EXPECT_EQ(place(cards[0]), QStringLiteral("P1|H1|B1|T1"));
    EXPECT_EQ(place(cards[1]), QStringLiteral("P1|H1|B2|T2")) << "a block changes only h3";
    EXPECT_EQ(place(cards[2]), QStringLiteral("P1|H1|B2|T3")) << "a level-5 heading starts no card";
    EXPECT_EQ(place(cards[3]), QStringLiteral("P2|||T4")) << "a pocket clears hat and block";
    EXPECT_EQ(place(cards[4]), QStringLiteral("P2|||")) << "an empty tag still makes a card";
    EXPECT_EQ(cards[1].body_text, QString()) << "text under the level-5 heading belongs to no card";
    EXPECT_EQ(cards[4].citation, QStringLiteral("####### not a heading"))
        << "seven marks are card text; a bare heading start ends the card";
    // The card's one paragraph became the citation because no paragraph has bold text, which
    // leaves the body empty.
    EXPECT_EQ(cards[4].body_text, QString());
}

TEST_F(CardExtraction, EmptyCardAndCitationFallback) {
    const QList<ExtractedCard> cards = cut(lines({
        "#### Empty",
        "",
        "#### Next",
        "",
        "Plain cite 2020",
        "",
        "Body **bold** para",
        "",
    }));
    ASSERT_EQ(cards.size(), 2);
    // A card without paragraphs still has its heading line in the section text.
    EXPECT_EQ(cards[0].section_md, QStringLiteral("#### Empty\n\n"));
    EXPECT_EQ(cards[0].citation, QString());
    EXPECT_EQ(cards[0].body_text, QString());
    EXPECT_FALSE(cards[0].citation_year.has_value());
    EXPECT_EQ(cards[1].citation_md, QStringLiteral("Body **bold** para"));
    // A paragraph that stands before the citation is kept as body text.
    EXPECT_EQ(cards[1].body_text, QStringLiteral("Plain cite 2020"));
    EXPECT_TRUE(cut(QStringLiteral("no headings\n\nat all")).isEmpty());
    EXPECT_TRUE(cut(QString()).isEmpty());
}

TEST_F(CardExtraction, TrailingSpanAttributesAreTakenAsTheHeadings) {
    const QList<ExtractedCard> cards =
        cut(QStringLiteral("#### Plan text [contested]{.underline}\n"));
    ASSERT_EQ(cards.size(), 1);
    // Attributes at the very end of a heading line are removed as the heading's own, which leaves
    // the brackets behind. In the worked example the same attributes stand in mid-line and
    // survive.
    EXPECT_EQ(cards[0].h4_md, QStringLiteral("Plan text [contested]"));
    EXPECT_EQ(cards[0].h4_raw, QStringLiteral("Plan text contested"));
}

TEST_F(CardExtraction, CarriageReturnsStayInsideButNeverAtTheEnds) {
    const QList<ExtractedCard> cards = cut(QStringLiteral(
        "#### Tag\r\n\r\n**Smith 19** cite\r\nmore cite\r\n\r\nbody [one]{.underline}\r\ntwo\r\n"));
    ASSERT_EQ(cards.size(), 1);
    const ExtractedCard& card = cards[0];
    EXPECT_EQ(card.h4_raw, QStringLiteral("Tag"));
    // Lines are split at the line feed only, so the carriage return before it stays and the
    // joining space follows it: "cite\r\nmore" becomes "cite\r more".
    EXPECT_EQ(card.citation, QStringLiteral("Smith 19 cite\r more cite"));
    // The markdown form also keeps the return that ends the paragraph, which the plain citation
    // above has lost.
    EXPECT_EQ(card.citation_md, QStringLiteral("**Smith 19** cite\r more cite\r"));
    EXPECT_EQ(card.body_text, QStringLiteral("body one\r two"));
    EXPECT_EQ(card.emphasized_text, QStringLiteral("one"));
}

TEST_F(CardExtraction, EmphasisRepeatsAcrossParagraphsButNotWithin) {
    const QList<ExtractedCard> cards = cut(lines({
        "#### T",
        "",
        "**Cite 19**",
        "",
        "[same]{.underline} and [same]{.underline}",
        "",
        "[same]{.underline} again",
        "",
    }));
    ASSERT_EQ(cards.size(), 1);
    // Repeats are dropped paragraph by paragraph: the first body paragraph gives "same" once, the
    // second gives it again.
    EXPECT_EQ(cards[0].emphasized_text, QStringLiteral("same same"));
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct EmphasisCase {
    const char* name;
    const char* line;
    const char* expected;
};

class EmphasizedFragments : public ::testing::TestWithParam<EmphasisCase> {};

// Calls the collector directly, without cutting a card. Marked runs that touch are joined as they
// stand, "a" and "b" to "ab", while runs with plain text between them are joined by one space.
TEST_P(EmphasizedFragments, CollectsMaximalEmphasisedRuns) {
    EXPECT_EQ(IndexBuilder()._extract_emphasized(QString::fromUtf8(GetParam().line)),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmphasizedFragments,
    ::testing::Values(
        EmphasisCase{"Plain", "nothing marked *here*", ""},
        EmphasisCase{"NestedHighlight", "[[hl]{.underline}]{.mark}", "hl"},
        EmphasisCase{"UnderlineAroundHighlight", "[before [mid]{.mark} after]{.underline} out",
                     "before mid after"},
        EmphasisCase{"UnderlineAroundBold", "x [a **b** c]{.underline} y", "a b c"},
        EmphasisCase{"AdjacentRunsJoin", "[a]{.underline}[b]{.mark}", "ab"},
        EmphasisCase{"SeparatedRunsApart", "[a]{.underline} and **b**", "a b"},
        EmphasisCase{"TextOrderNotKindOrder", "**first** then [second]{.underline}",
                     "first second"},
        EmphasisCase{"DuplicateOnce", "[dup]{.underline} x [dup]{.mark} y **dup**", "dup"},
        EmphasisCase{"IdentifierBlockDropped", "[word]{.underline}{#anchor} rest", "word"},
        EmphasisCase{"EscapesUndone", "[\\$5 \\-\\- cost]{.underline}", "$5 -- cost"},
        EmphasisCase{"WhitespaceOnlyRun", "a ** ** b", ""},
        // A link's target and an image's source and size are never read.
        EmphasisCase{"LinkTargetInUnderline",
                     "[see [the memo](https://whitehouse.gov/ostp/news-updates/ \"Memo\") now]"
                     "{.underline}",
                     "see the memo now"},
        EmphasisCase{"LinkTargetInBold", "**[cuts (a) lot](https://a.example/x_(y))**",
                     "cuts (a) lot"},
        EmphasisCase{"ImageInHighlight",
                     "[[a ![](media/image1.png){width=\"1.0in\"} b]{.underline}]{.mark}", "a  b"},
        EmphasisCase{"AutolinkIsSeen", "[<https://a.example/x>]{.underline}",
                     "<https://a.example/x>"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tolvaris
