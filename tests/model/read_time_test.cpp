/*
 * Checks how a card's speaking time is worked out, from markdown to label. card_read_words counts
 * the highlighted words of the section outside the citation and falls back to the plain body when
 * that gives none; read_seconds turns a count and a rate into whole seconds, which read_time_text
 * formats. One table covers the count, another the step from count to label, and the last test
 * covers the tooltip and the accepted rates.
 */
#include "model/read_time.h"
#include "qt_print.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvaris {
namespace {

struct ReadWordsCase {
    const char* name;
    const char* section;
    const char* citation;
    const char* body;
    int words;
};

// Sections as the converter writes them: the tag heading, the citation
// paragraph, then the body paragraphs.
const ReadWordsCase kReadWordsCases[] = {
    {"NoHighlightReadsTheBody", "#### Tag\n\n**Smith 19**\n\nthe plan solves warming", "Smith 19",
     "the plan solves warming", 4},
    {"HighlightedWordsOnly",
     "#### Tag\n\n**Smith 19**\n\nthe [plan solves]{.mark} all [warming]{.mark} now", "Smith 19",
     "the plan solves all warming now", 3},
    {"AdjacentRunsMakeOneWord", "#### Tag\n\n**S 19**\n\n[hi]{.mark}[gh]{.mark} ground", "S 19",
     "high ground", 1},
    {"UnderlinedInsideHighlight", "#### Tag\n\n**S 19**\n\n[[one two]{.underline}]{.mark} three",
     "S 19", "one two three", 2},
    {"ParagraphsAddUp",
     "#### Tag\n\n**S 19**\n\n[one]{.mark} x\n\nno highlight here\n\n[two three]{.mark}", "S 19",
     "one x no highlight here two three", 3},
    {"PunctuationIsNoWord", "#### Tag\n\n**S 19**\n\n[war — now]{.mark} and …", "S 19",
     "war — now and …", 2},
    {"HighlightInTheCitationOnly", "#### Tag\n\n[**S 19**]{.mark}\n\nfour body words here", "S 19",
     "four body words here", 4},
    {"HighlightOfNothingReadable", "#### Tag\n\n**S 19**\n\n[—]{.mark} two words", "S 19",
     "— two words", 2},
    {"NoSectionReadsTheBody", "", "", "a body without section", 4},
    {"Empty", "", "", "", 0},
};

void PrintTo(const ReadWordsCase& item, std::ostream* out) {
    *out << item.name;
}

class ReadWordsTest : public ::testing::TestWithParam<ReadWordsCase> {};

// In HighlightOfNothingReadable the only highlight is a dash, which counts as zero words, so the
// body is read and gives 2. In AdjacentRunsMakeOneWord the runs hi and gh touch, so they count as
// the single word high.
TEST_P(ReadWordsTest, CountsWhatIsReadAloud) {
    EXPECT_EQ(card_read_words(QString::fromUtf8(GetParam().section),
                              QString::fromUtf8(GetParam().citation),
                              QString::fromUtf8(GetParam().body)),
              GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Cards, ReadWordsTest, ::testing::ValuesIn(kReadWordsCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadTimeCase {
    int words;
    int words_per_minute;
    int seconds;
    const char* text;
};

class ReadTimeTest : public ::testing::TestWithParam<ReadTimeCase> {};

TEST_P(ReadTimeTest, RoundsToTheSecondAndShowsMinutes) {
    const int seconds = read_seconds(GetParam().words, GetParam().words_per_minute);
    EXPECT_EQ(seconds, GetParam().seconds);
    // The computed seconds, not the expected ones, are passed on, so a wrong sum also shows in the
    // text.
    EXPECT_EQ(read_time_text(seconds), QString::fromUtf8(GetParam().text));
}

// The sum is words * 60 / rate: 180 * 60 / 250 is 43.2 and gives 43, and 2521 words give 605.04,
// so 605 seconds or 10:05. Seconds are padded to two digits, minutes are not.
INSTANTIATE_TEST_SUITE_P(Rates, ReadTimeTest,
                         ::testing::Values(ReadTimeCase{180, 250, 43, "0:43"},
                                           ReadTimeCase{0, 250, 0, "0:00"},
                                           ReadTimeCase{250, 250, 60, "1:00"},
                                           ReadTimeCase{1, 120, 1, "0:01"}, // 0.5 s rounds up
                                           ReadTimeCase{2521, 250, 605, "10:05"},
                                           ReadTimeCase{450, 100, 270, "4:30"}));

TEST(ReadTime, TooltipAndRateRange) {
    EXPECT_EQ(read_time_tooltip(180, 250), QStringLiteral("180 words at 250 wpm"));
    EXPECT_EQ(read_time_tooltip(1, 250), QStringLiteral("1 word at 250 wpm"));
    // Both ends of the range are accepted; one step outside gives nullopt, not the nearest limit.
    EXPECT_EQ(checked_words_per_minute(100), 100);
    EXPECT_EQ(checked_words_per_minute(450), 450);
    EXPECT_EQ(checked_words_per_minute(99), std::nullopt);
    EXPECT_EQ(checked_words_per_minute(451), std::nullopt);
}

} // namespace
} // namespace tolvaris
