#include "model/span_parser.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tolvaris {

// Readable failure output: `text` {bold, underline}
void PrintTo(const Span& span, std::ostream* out) {
    *out << '`' << span.text.toStdString() << "` {"
         << span.formats.names().join(QStringLiteral(", ")).toStdString() << '}';
}

namespace {

using F = Format;

struct SpanCase {
    const char* input;
    QList<Span> expected;
};

void PrintTo(const SpanCase& c, std::ostream* out) {
    *out << c.input;
}

Span span(const char* text, FormatSet formats = {}) {
    return Span{QString::fromUtf8(text), formats};
}

class SpanParserTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(SpanParserTest, ReadsSpans) {
    EXPECT_EQ(MarkdownSpanParser(QString::fromUtf8(GetParam().input)).parse(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, SpanParserTest,
    ::testing::Values(
        SpanCase{"plain text", {span("plain text")}},
        SpanCase{"a **b** c", {span("a "), span("b", {F::bold}), span(" c")}},
        SpanCase{"*it* x", {span("it", {F::italic}), span(" x")}},
        SpanCase{"[u]{.underline}", {span("u", {F::underline})}},
        SpanCase{"[h]{.mark}", {span("h", {F::mark})}},
        SpanCase{"[[both]{.underline}]{.mark}", {span("both", {F::mark, F::underline})}},
        SpanCase{"[**e**]{.underline}", {span("e", {F::bold, F::underline})}},
        SpanCase{"**[e]{.underline} f**",
                 {span("e", {F::bold, F::underline}), span(" f", {F::bold})}},
        SpanCase{"[x]{.Underline}", {span("x", {F::underline})}},
        SpanCase{"[x]{. mark }", {span("x", {F::mark})}},
        SpanCase{"[x]{.analytic}", {span("x", {F::analytic})}},
        SpanCase{"[x]{.smallcaps}", {span("x")}}, SpanCase{"[x]{.underline .mark}", {span("x")}},
        SpanCase{"see [1] here", {span("see "), span("1"), span(" here")}},
        SpanCase{"[open group", {span("open group")}}, SpanCase{"a ] b", {span("a ] b")}},
        SpanCase{"**a ] b**", {span("a ", {F::bold}), span("] b")}},
        SpanCase{"**open bold", {span("open bold", {F::bold})}}, SpanCase{"a * b", {span("a * b")}},
        SpanCase{"**a *b* c**",
                 {span("a ", {F::bold}), span("b", {F::bold, F::italic}), span(" c", {F::bold})}},
        SpanCase{
            "*a **b** c*",
            {span("a ", {F::italic}), span("b", {F::bold, F::italic}), span(" c", {F::italic})}},
        SpanCase{"***x***", {span("x", {F::bold, F::italic})}},
        SpanCase{"***a* b**", {span("a", {F::bold, F::italic}), span(" b", {F::bold})}},
        SpanCase{"*a**", {span("*a")}}, SpanCase{"x{.underline}y", {span("xy")}},
        SpanCase{"a{b}c", {span("a{b}c")}}, SpanCase{"[x]{#id}", {span("x"), span("{#id}")}},
        SpanCase{"[a *b]{.underline} c*",
                 {span("a ", {F::underline}), span("b", {F::italic, F::underline}), span(" c*")}}));

// Inputs at the edges of the grammar: empty results, attributes that are not
// attributes, and look-aheads that reach past the current group.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, SpanParserTest,
    ::testing::Values(SpanCase{"", {}}, SpanCase{"[]{.underline}", {}}, SpanCase{"****", {}},
                      // "{.}" has no class text, so it is text, not an attribute.
                      SpanCase{"[x]{.}", {span("x"), span("{.}")}},
                      SpanCase{"a{.b", {span("a{.b")}},
                      // A "{" inside a run is an ordinary character.
                      SpanCase{"**a{.mark}**", {span("a{.mark}", {F::bold})}},
                      // The closing star lies outside the group; the italic run ends at "]".
                      SpanCase{"[*a]{.mark} b*", {span("a", {F::italic, F::mark}), span(" b*")}},
                      // An unclosed group swallows the rest, formats and all, but gives none.
                      SpanCase{"a [b **c**", {span("a "), span("b "), span("c", {F::bold})}},
                      // Groups nest inside runs inside groups.
                      SpanCase{"[**a [b]{.mark}**]{.underline}",
                               {span("a ", {F::bold, F::underline}),
                                span("b", {F::bold, F::mark, F::underline})}},
                      // A backslash is an ordinary character.
                      SpanCase{"\\[x\\]", {span("\\"), span("x\\")}},
                      // Non-ASCII text and class names compare after lower-casing.
                      SpanCase{"[é]{.MARK}", {span("é", {F::mark})}}));

// Bold and italic nested in each other. A nested marker opens a run only when
// its closer comes before the outer run ends; otherwise it stays text.
INSTANTIATE_TEST_SUITE_P(
    NestedEmphasis, SpanParserTest,
    ::testing::Values(
        // The outer run's closer comes first: the single star is text.
        SpanCase{"**a *b** c*", {span("a *b", {F::bold}), span(" c*")}},
        SpanCase{"*a **b* c**", {span("a **b", {F::italic}), span(" c")}},
        // The outer run ends at a "]" before the inner closer.
        SpanCase{"[**a *b]{.mark} c*", {span("a *b", {F::bold, F::mark}), span(" c*")}},
        // A group inside the nested run is stepped over by the look-ahead.
        SpanCase{"**a *b [c]{.mark}* d**",
                 {span("a ", {F::bold}), span("b ", {F::bold, F::italic}),
                  span("c", {F::bold, F::italic, F::mark}), span(" d", {F::bold})}},
        // At "***" the inner run closes first, whichever it is.
        SpanCase{"*a **b***", {span("a ", {F::italic}), span("b", {F::bold, F::italic})}},
        SpanCase{"**a *b***", {span("a ", {F::bold}), span("b", {F::bold, F::italic})}},
        // An italic run reaching "***" without a nested bold keeps the pair as text.
        SpanCase{"*a***", {span("a**", {F::italic})}},
        // Bold italic inside a highlighted group, as pandoc writes it.
        SpanCase{"[***trigger***]{.mark}", {span("trigger", {F::bold, F::italic, F::mark})}},
        // An unclosed nested marker stays text.
        SpanCase{"**a *b c**", {span("a *b c", {F::bold})}}));

TEST(SpanParser, ParseReturnsSameSpansTwice) {
    MarkdownSpanParser parser(QStringLiteral("a [b]{.mark} *c*"));
    const QList<Span> first = parser.parse();
    EXPECT_EQ(first.size(), 4);
    EXPECT_EQ(parser.parse(), first);
}

TEST(SpanParser, DeepNestingDoesNotExhaustTheStack) {
    // Fifty thousand nested groups would exhaust a thread's stack if the
    // parser recursed once per level.
    constexpr int kDepth = 50000;
    const QString open(kDepth, QLatin1Char('['));
    QString closes;
    for (int level = 0; level < kDepth; ++level)
        closes += QStringLiteral("x]{.mark}");
    const QList<Span> spans = MarkdownSpanParser(open + closes).parse();
    ASSERT_EQ(spans.size(), kDepth);
    for (const Span& piece : spans)
        ASSERT_EQ(piece.formats, FormatSet{F::mark});
}

TEST(SpanParser, ManyNestedRunsInOneBoldRun) {
    // Every single star looks ahead only to the next star of its level.
    QString text = QStringLiteral("**");
    for (int idx = 0; idx < 20000; ++idx)
        text += QStringLiteral("a *b* ");
    text += QStringLiteral("**");
    const QList<Span> spans = MarkdownSpanParser(text).parse();
    ASSERT_EQ(spans.size(), 40001);
    EXPECT_EQ(spans[1], span("b", {F::bold, F::italic}));
    EXPECT_EQ(spans.back(), span(" ", {F::bold}));
}

TEST(SpanParser, LongRunOfUnclosedMarkersStaysText) {
    // Neither the unclosed "{." blocks nor the partnerless star are markup.
    QString text;
    for (int idx = 0; idx < 20000; ++idx)
        text += QStringLiteral("{.a ");
    text += QStringLiteral("*");
    const QList<Span> spans = MarkdownSpanParser(text).parse();
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans.front().text, text);
}

struct NormalizeCase {
    FormatSet input;
    FormatSet expected;
};

class NormalizeFormatsTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeFormatsTest, HighlightIsAtLeastUnderlined) {
    EXPECT_EQ(normalize_formats(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, NormalizeFormatsTest,
    ::testing::Values(NormalizeCase{{F::mark}, {F::mark, F::underline}},
                      NormalizeCase{{F::mark, F::analytic}, {F::mark, F::analytic, F::underline}},
                      NormalizeCase{{F::mark, F::bold}, {F::mark, F::bold}},
                      NormalizeCase{{F::mark, F::italic}, {F::mark, F::italic}},
                      NormalizeCase{{F::mark, F::underline}, {F::mark, F::underline}},
                      NormalizeCase{{}, {}}, NormalizeCase{{F::bold}, {F::bold}}));

TEST(FormatSet, NamesAreSorted) {
    const FormatSet all{F::underline, F::mark, F::italic, F::bold, F::analytic};
    EXPECT_EQ(all.names(), (QStringList{QStringLiteral("analytic"), QStringLiteral("bold"),
                                        QStringLiteral("italic"), QStringLiteral("mark"),
                                        QStringLiteral("underline")}));
    EXPECT_TRUE(FormatSet{}.names().isEmpty());
}

} // namespace
} // namespace tolvaris
