/*
 * Compares the RTF built for a card line by line with expected control words. The card helper
 * makes the input from Markdown, build_rtf_document turns it into bytes, and lines_of splits those
 * so that tests can address lines by position. The first three lines are the fixed header, so the
 * tag is at index 3. Separate tables cover the control words of each format mix and the escaping
 * of characters.
 */
#include "output/rtf_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvaris {
namespace {

// The bytes are read as UTF-8 and copied into the result, so a caller may pass the c_str() of a
// temporary string.
SearchResult card(const char* tag, const char* citation, const char* section) {
    SearchResult result;
    result.display_header = QString::fromUtf8(tag);
    result.citation_text = QString::fromUtf8(citation);
    result.full_section_text = QString::fromUtf8(section);
    return result;
}

// A newline at the end of the document would give an extra empty last line, so line counts and
// checks from the end depend on there being none.
std::vector<std::string> lines_of(const QByteArray& document) {
    std::vector<std::string> lines;
    for (const QByteArray& line : document.split('\n'))
        lines.push_back(line.toStdString());
    return lines;
}

// The colour table starts with an empty entry 0. Entry 1 is therefore the dark blue that \cf1
// selects for the citation, and entry 3 the colour that \highlight3 selects.
const std::vector<std::string> kHeaderLines = {
    "{\\rtf1\\ansi\\ansicpg1252\\deff0",
    "{\\fonttbl{\\f0\\fswiss Open Sans;}{\\f1\\fswiss Arial;}}",
    "{\\colortbl;\\red0\\green0\\blue102;\\red0\\green102\\blue0;\\red0\\green255\\blue239;}",
};

TEST(RtfDocument, WorkedExampleGivesSeventeenLines) {
    const SearchResult result =
        card("Tag", "Smith 19 (Jane)",
             "#### Tag\n\n**Smith 19** (Jane)\n\n"
             "Plain [under]{.underline} **bold** [hl]{.mark} *it* caf\u00e9 {x}\n");
    std::vector<std::string> expected = kHeaderLines;
    // Three header lines and these fourteen make seventeen. Each run has its own line, even a
    // single space between two formats. The highlight and the lone italic are both underlined as
    // well.
    expected.insert(expected.end(),
                    {
                        "\\pard\\f0\\fs26\\b Tag\\b0\\par",
                        "\\pard\\f0\\fs26\\b\\cf1 Smith 19 (Jane)\\cf0\\b0\\par\\par",
                        "\\pard\\f0\\fs24 ",
                        "Plain ",
                        "\\ul under\\ul0",
                        " ",
                        "\\b bold\\b0",
                        " ",
                        "\\ul\\highlight3 hl\\highlight0\\ul0",
                        " ",
                        "\\ul\\i it\\i0\\ul0",
                        " caf\\u233? \\{x\\}",
                        "\\par",
                        "}",
                    });
    const QByteArray document = build_rtf_document(result);
    EXPECT_EQ(lines_of(document), expected);
    EXPECT_FALSE(document.endsWith('\n'));
}

// One run per format combination (after highlight is normalised to underline).
struct RunCase {
    const char* name;
    const char* markdown;
    const char* run;
};

void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

class RtfRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(RtfRun, OpensAndClosesItsControlWords) {
    // The empty citation writes no line, which keeps the run at index 5.
    const SearchResult result =
        card("T", "", (std::string("#### T\n\n") + GetParam().markdown + "\n").c_str());
    const std::vector<std::string> lines = lines_of(build_rtf_document(result));
    // header, tag, paragraph start, the run, "\par", "}"
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5], GetParam().run);
}

// Control words close in the reverse of the order they open. Italic alone brings an underline with
// it, but bold with italic does not.
INSTANTIATE_TEST_SUITE_P(
    Formats, RtfRun,
    ::testing::Values(RunCase{"none", "text", "text"},
                      RunCase{"underline", "[text]{.underline}", "\\ul text\\ul0"},
                      RunCase{"bold", "**text**", "\\b text\\b0"},
                      RunCase{"bold_underline", "[**text**]{.underline}", "\\b\\ul text\\ul0\\b0"},
                      RunCase{"italic", "*text*", "\\ul\\i text\\i0\\ul0"},
                      RunCase{"bold_italic", "***text***", "\\b\\i text\\i0\\b0"},
                      RunCase{"mark", "[text]{.mark}", "\\ul\\highlight3 text\\highlight0\\ul0"},
                      RunCase{"bold_underline_mark", "[[**text**]{.underline}]{.mark}",
                              "\\b\\ul\\highlight3 text\\highlight0\\ul0\\b0"},
                      RunCase{"analytic_is_plain", "[text]{.analytic}", "text"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EscapeCase {
    const char* name;
    QString input;
    const char* expected;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class RtfEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(RtfEscape, WritesAscii) {
    EXPECT_EQ(rtf_escape(GetParam().input).toStdString(), GetParam().expected);
}

// Each UTF-16 unit beyond ASCII is written as a signed 16-bit number, followed by a question mark
// for readers without Unicode support. The emoji is the pair 0xD83D and 0xDE00: 55357 - 65536 =
// -10179 and 56832 - 65536 = -8704. 0x7F is still written as it is, and 0x80 is the first to be
// escaped.
INSTANTIATE_TEST_SUITE_P(
    Characters, RtfEscape,
    ::testing::Values(EscapeCase{"braces_and_cedilla", QString::fromUtf8("\u00c7a {x}"),
                                 "\\u199?a \\{x\\}"},
                      EscapeCase{"emoji_as_two_surrogates", QString::fromUtf8("\U0001F600"),
                                 "\\u-10179?\\u-8704?"},
                      EscapeCase{"backslash_doubled", QStringLiteral("a\\b"), "a\\\\b"},
                      EscapeCase{"last_ascii_unchanged", QStringLiteral("~\x7f\t"), "~\x7f\t"},
                      EscapeCase{"first_beyond_ascii", QString(QChar(0x80)), "\\u128?"},
                      EscapeCase{"highest_unit_is_negative", QString(QChar(0xFFFF)), "\\u-1?"}),
    [](const auto& info) { return std::string(info.param.name); });

// The tag goes through the same escaping as body text; unescaped braces would open and close an
// RTF group.
TEST(RtfDocument, TagWithBracesAndCedillaIsEscaped) {
    const std::vector<std::string> lines =
        lines_of(build_rtf_document(card("\u00c7a {x}", "", "")));
    EXPECT_EQ(lines[3], "\\pard\\f0\\fs26\\b \\u199?a \\{x\\}\\b0\\par");
}

TEST(RtfDocument, CardWithoutCitationWritesItsFirstBlockAsBody) {
    // Nothing matches an empty citation, so the citation block is body text.
    const std::vector<std::string> lines =
        lines_of(build_rtf_document(card("Tag", "", "#### Tag\n\n**Smith 19** x\n\nBody\n")));
    const std::vector<std::string> expected = {
        "\\pard\\f0\\fs26\\b Tag\\b0\\par",
        "\\pard\\f0\\fs24 ",
        "\\b Smith 19\\b0",
        " x",
        "\\par",
        "\\pard\\f0\\fs24 ",
        "Body",
        "\\par",
        "}",
    };
    // Skips the three header lines. The bold citation block shows up as an ordinary paragraph with
    // two runs.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), expected);
}

// The empty span yields no run, yet the paragraph is still opened and closed, so its line break is
// kept.
TEST(RtfDocument, MarkupOnlyParagraphIsAnEmptyParagraph) {
    const std::vector<std::string> lines =
        lines_of(build_rtf_document(card("T", "C", "#### T\n\nC\n\n[]{.underline}\n")));
    const std::vector<std::string> expected = {"\\pard\\f0\\fs24 ", "\\par", "}"};
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), expected);
}

TEST(RtfDocument, IsPureAsciiForAnyText) {
    const QByteArray document =
        build_rtf_document(card("\u00e9t\u00e9 \U0001F600", "Cit\u00e9\r(x)",
                                "#### T\n\nCit\u00e9\n\n[\u4e2d\u6587]{.mark} \\{ \u00ff\r\n"));
    // Plain char may be signed, in which case a byte from 0x80 up would be negative and pass the
    // comparison; the cast prevents that.
    for (char byte : document)
        ASSERT_LT(static_cast<unsigned char>(byte), 0x80) << document.toStdString();
    // The citation's carriage return became a space.
    EXPECT_TRUE(document.contains("Cit\\u233? (x)\\cf0"));
}

} // namespace
} // namespace tolvaris
