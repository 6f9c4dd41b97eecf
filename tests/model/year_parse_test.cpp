/*
 * Feeds citation markup to parse_citation_year and compares the optional year that comes back.
 * Tables of rows drive the parameterised tests, and each row pairs a citation with the expected
 * year or with none. The result also depends on the current year, a setting shared by the whole
 * process, so the fixtures and the plain tests set it before they parse. The last two tests go
 * beyond tables: one parses on several threads at once, the other builds random citations and
 * checks only the range of the result.
 */
#include "model/year_parse.h"

#include <gtest/gtest.h>

#include <QString>

#include <future>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

namespace {

using tolvaris::parse_citation_year;

// The expected value of rows where nothing may be read. An empty optional differs from each
// number, so it can't be mistaken for a year.
constexpr std::optional<int> kNoYear = std::nullopt;

struct YearCase {
    const char* citation_md; // UTF-8
    std::optional<int> year;
    // Shown when the row fails, both by the expectation and by PrintTo, as the test name holds
    // just an index.
    const char* why;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of YearCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const YearCase& row, std::ostream* out) {
    *out << '"' << row.citation_md << "\" (" << row.why << ')';
}

// Test names may hold only letters, digits and underscores and must be unique, which rules out the
// citation text. The index counts from 0, so a row inserted in the middle renames those after it.
std::string row_name(const testing::TestParamInfo<YearCase>& info) {
    return "row" + std::to_string(info.index);
}

// The examples below assume 2026: "26" is 2026, "27" is 1927, 2027 is the
// last plausible year.
class CitationYear : public testing::TestWithParam<YearCase> {
protected:
    // Runs before each row, because other tests in this process set other years and the value
    // stays until it is set again.
    void SetUp() override { tolvaris::set_current_year_for_testing(2026); }
};

// Compares whole optionals: a year read from a kNoYear row fails just as a missing year does in a
// dated row.
TEST_P(CitationYear, ReadsTheExpectedYear) {
    const YearCase& row = GetParam();
    EXPECT_EQ(parse_citation_year(QString::fromUtf8(row.citation_md)), row.year) << row.why;
}

// Many rows set two rules against each other, and the expected year shows which one wins. In the
// Lee row the bold 20 would give 2020 and the full date gives 2021, so 2021 is expected. In the
// Ward row with 1/1/2031 the date lies past 2027 and drops out, which leaves the bold 17 and so
// 2017. The concurrency test parses this table too, so a new row is also run there.
const YearCase kWorkedExamples[] = {
    {"**Smith 19** (Jane Smith, professor of law, Journal of Things, Spring issue)", 2019,
     "two digits after the author in bold"},
    {"**Smith 2018** (Jane Smith, professor of law, Journal of Things)", 2018,
     "four digits after the author"},
    {"**Lee 20** (Tom Lee, reporter, published 3/4/2021)", 2021, "a full date beats the bold year"},
    {"**Cho 18** (Blog post, accessed 5/6/2024)", 2018, "the access date is cut away"},
    {"**Diaz, n.d.** (Website, 2024)", kNoYear, "no-date marker in bold"},
    {"**Li** n.d. (Website, 2020)", 2020, "no-date marker outside bold has no effect"},
    {"**Ortiz 9** (Magazine)", 2009, "a single digit is allowed in bold"},
    {"Ortiz 9 (Magazine)", kNoYear, "a single digit is not allowed outside bold"},
    {"**Brown 2k13** (Report)", 2013, "2k form"},
    {"**Kent 2k99**", 2099, "2k forms are not tested for plausibility"},
    {"**Nguyen '08** (Paper)", 2008, "apostrophe year"},
    {"**Ward \u201917** (Blog)", 2017, "apostrophe year with a right single quotation mark"},
    {"**Fox 26** (Essay)", 2026, "pivot: current two-digit year"},
    {"**Fox 27** (Essay)", 1927, "pivot: one past the current two-digit year"},
    {"**Chen et al. 20** (Study)", 2020, "the token al."},
    {"**Smith, 18** (Columnist)", 2018, "a comma between author and number"},
    {"**Reyes 14,15** (Journal)", kNoYear, "number joined by a comma to another digit"},
    {"**Vance 2/18** (Bulletin)", kNoYear, "a month-day is removed"},
    {"**Kim 3/15** (Newspaper, 2021)", 2021, "a month-day is removed, the long form decides"},
    {"Jones (Journal of Things, Vol. 45)", kNoYear, "junk marker Vol."},
    {"**Smith** (Ed. 12)", kNoYear, "junk marker ed. in any letter case"},
    {"**Smith** (Times, March 14)", kNoYear, "March ends with the junk marker ch"},
    {"**Smith** (Times, May 19)", 2019, "a capitalised word counts as an author token"},
    {"**Smith** (journal 19)", 2019, "the al at the end of journal"},
    {"Greene 21st Century Review", kNoYear, "an ordinal suffix follows the number"},
    {"**West 12 The Review**", kNoYear, "a word beginning with th follows the number"},
    {"Adams 2015 (Report, updated 2020)", 2015, "author-adjacent four digits beat a larger year"},
    {"(the 2015 report, reprinted in 2020)", 2020, "no author-adjacent year: the largest"},
    {"Adams ($1999 budget, 2018 report)", 2018, "money is skipped"},
    {"**Smith 19** (Times, March 14, 2020)", 2019, "the bold year beats a year outside bold"},
    {"**Smith 19** (posted 12/1/2020, accessed 1/2/2024)", 2020,
     "the first date before the access keyword"},
    {"**Ray** (filed 1/2/2015, decided 3/4/2016)", 2015, "the first date"},
    {"**Ray** (Times, 4-5-19)", 2019, "a two-digit year group"},
    {"**Ward** (Blog, 1/1/31)", 1931, "the pivot applies to the date's year group"},
    {"**Ward 17** (Blog, 1/1/2031)", 2017, "an implausible date year is dropped"},
    {"**Smith** (Times, 4/5/105)", 2005, "a three-digit year group goes through the pivot"},
    {"**Smith** and **Jones 18** (Book)", 2018, "the first bold span with a year"},
    {"**Moss** (Report, 2019, retrieved 2024)", 2019, "the year after retrieved is cut away"},
    {"**Moss** (retrieved 2024)", kNoYear, "the only year follows the access keyword"},
    {"**Quinn DOA 2020**", kNoYear, "cut at DOA"},
    {"**Stone 2027**", 2027, "the current year + 1 is plausible"},
    {"**Wu 1899**", kNoYear, "before 1900 is not plausible"},
    {"Smith '18 and '20", 2020, "the largest short form"},
    {"Smith '19 report 2020", 2020, "a four-digit year beats a short form"},
    {"**Smith 99 & 2k1**", 2001, "the largest of 1999 and 2001"},
    {"**Hale** (Magazine, $2019)", kNoYear, "a run preceded by $ is skipped"},
};
// The prefix keeps these names apart from those of the other table for the same suite, since both
// start at row0.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, CitationYear, testing::ValuesIn(kWorkedExamples),
                         row_name);

// Rows for text that resembles a year and for unusual characters. In the last row the digits are a
// double-struck 3 and 1. Each takes two UTF-16 units in a QString, so the group is four units long
// but has to count as two digits; 31 is above 26, which gives 1931.
const YearCase kEdgeCases[] = {
    {"", kNoYear, "empty citation"},
    {"**Doane 19** (Think tank)", kNoYear, "DOA inside Doane cuts everything from there"},
    {"**ward 17**", kNoYear, "an author token begins with a capital letter"},
    {"**Diaz n.d.** (posted 3/4/2021)", kNoYear, "bold no-date marker beats a full date"},
    {"**Smith 3/15** (Times)", kNoYear, "a bold month-day never becomes the current year"},
    {"Shipped 2kg of samples", 2000, "2kg counts as the 2k year 2000"},
    {"Y2K readiness report", kNoYear, "the 2K of Y2K is not a 2k year"},
    {"**Smith** (https://example.org/2019/05/report)", kNoYear, "web addresses are not read"},
    {"**Smith** (https://example.org/1/2/2019 Times, 2017)", 2017,
     "a date inside a web address is not read"},
    // Markup outside the bold short cite is removed before reading.
    {"Smith [19]{.mark} (Times)", 2019, "attribute blocks and brackets are removed"},
    {"**Smith no date** (Times, 2019)", kNoYear, "the phrase no date in bold"},
    {"**Smith 19 N.D.**", 2019, "capital N.D. is no marker"},
    {"**Smith and Jones 19**", 2019, "the nd of and is no marker"},
    {"**Smith 2nd Edition 19**", 2019, "the nd of 2nd is no marker"},
    {"**Smith** (Report, date of access 2024)", kNoYear, "date of access"},
    {"**Smith** (Report, 2018, downloaded 3/4/2024)", 2018, "downloaded"},
    {"Smith 45% of cases", kNoYear, "a share is not a year"},
    {"Smith 12 million people", kNoYear, "an amount is not a year"},
    {"Smith, No. 12", kNoYear, "issue number"},
    {"Smith 2k123", kNoYear, "2k followed by three digits"},
    {"Smith 2019-2020", 2019, "author-adjacent four digits win even before a further year"},
    {"Smith 20195 report", kNoYear, "five digits are no year"},
    {"**Smith \u0661\u0669**", 2019, "Arabic-Indic digits are digits"},
    {"Smith\u00a019 (Times)", 2019, "a no-break space is whitespace"},
    {"**Smith 19**\u00a0(Times, 1/2/\u0662\u0660\u0662\u0660)", 2020, "a date with Unicode digits"},
    {"**Smith\n9** (Times)", 2009, "a bold span crosses a line break"},
    {"***Smith 9*** (Times)", 2009, "bold italic: the bold span starts inside the asterisks"},
    {"{.x Smith 19 (Times)", 2019, "an unclosed attribute block is plain text"},
    {"**Moss** (Report, RETRIEVED 2024)", kNoYear, "access keywords in any letter case"},
    {"**Ward** (Blog, 1/1/\U0001D7DB\U0001D7D9)", 1931,
     "a year group of two digits outside the BMP is a two-digit group"},
};
INSTANTIATE_TEST_SUITE_P(EdgeCases, CitationYear, testing::ValuesIn(kEdgeCases), row_name);

// The pivot and the plausibility limit move with the current year.
class CitationYearIn2040 : public testing::TestWithParam<YearCase> {
protected:
    void SetUp() override { tolvaris::set_current_year_for_testing(2040); }
    // Runs after each row, even one whose expectation failed, so 2040 does not leak into later
    // tests.
    void TearDown() override { tolvaris::set_current_year_for_testing(2026); }
};

// A TEST_P body belongs to one fixture class, so the second fixture needs its own copy of the
// comparison.
TEST_P(CitationYearIn2040, ReadsTheExpectedYear) {
    const YearCase& row = GetParam();
    EXPECT_EQ(parse_citation_year(QString::fromUtf8(row.citation_md)), row.year) << row.why;
}

// Three of these citations also stand in the 2026 tables with other results. Fox 27 moves from
// 1927 to 2027 because 27 is no longer above the pivot of 40, and 1/1/31 moves from 1931 to 2031
// likewise. For Ward 17 the date year 2031 is now within the limit of 2041, so it beats the bold
// 2017.
const YearCase kPivot2040[] = {
    {"**Fox 27** (Essay)", 2027, "27 is now this century"},
    {"**Fox 40** (Essay)", 2040, "the current two-digit year"},
    {"**Fox 41** (Essay)", 1941, "one past the current two-digit year"},
    {"**Ward** (Blog, 1/1/31)", 2031, "date year groups follow the pivot"},
    {"**Stone 2041**", 2041, "the current year + 1"},
    {"**Stone 2042**", kNoYear, "beyond the current year + 1"},
    {"**Ward 17** (Blog, 1/1/2031)", 2031, "2031 is now a plausible date year"},
};
INSTANTIATE_TEST_SUITE_P(Pivot, CitationYearIn2040, testing::ValuesIn(kPivot2040), row_name);

// Parses the same citation under two settings, so a pivot remembered from the first call would
// show up: 31 is 2031 when the current year is 2031, but 1931 when it is 2026.
TEST(CurrentYear, KeepsTheValueItWasGiven) {
    tolvaris::set_current_year_for_testing(2031);
    EXPECT_EQ(tolvaris::current_year(), 2031);
    EXPECT_EQ(parse_citation_year(QStringLiteral("**Fox 31**")), 2031);
    tolvaris::set_current_year_for_testing(2026);
    EXPECT_EQ(parse_citation_year(QStringLiteral("**Fox 31**")), 1931);
}

// Index update and store upgrade workers parse at the same time.
TEST(CitationYearThreads, ConcurrentCallsAgreeWithSerialOnes) {
    // Set once before the workers start; nothing writes the year while they parse.
    tolvaris::set_current_year_for_testing(2026);
    std::vector<QString> citations;
    for (const YearCase& row : kWorkedExamples)
        citations.push_back(QString::fromUtf8(row.citation_md));
    // Holds citations by reference. The vector is complete by now, is not changed again and
    // outlives the futures declared after it.
    const auto parse_all = [&citations] {
        std::vector<std::optional<int>> years;
        // Repeats the table so that the threads have time to overlap.
        for (int round = 0; round < 50; ++round)
            for (const QString& citation : citations)
                years.push_back(parse_citation_year(citation));
        return years;
    };
    std::vector<std::future<std::vector<std::optional<int>>>> workers;
    // The async policy forces a thread for each worker. The default policy may put the call off
    // until get(), which would run the workers one after another.
    for (int worker_idx = 0; worker_idx < 4; ++worker_idx)
        workers.push_back(std::async(std::launch::async, parse_all));
    // Runs on this thread while the workers may still be busy. The results are in citation order,
    // so the vectors can be compared element by element.
    const std::vector<std::optional<int>> serial = parse_all();
    for (auto& worker : workers)
        EXPECT_EQ(worker.get(), serial);
}

// Random citations built from the characters the rules care about. Whatever
// the text, the parser returns nothing or a year it could have read: 1900 up
// to next year, or a 2k form (2000-2099).
TEST(CitationYearProperty, RandomMarkupNeverYieldsAnImpossibleYear) {
    tolvaris::set_current_year_for_testing(2026);
    const std::vector<QString> pieces = {
        QStringLiteral("*"),          QStringLiteral("**"),      QStringLiteral("["),
        QStringLiteral("]"),          QStringLiteral("{.mark}"), QStringLiteral("{."),
        QStringLiteral("}"),          QStringLiteral("'"),       QStringLiteral("\u2019"),
        QStringLiteral("/"),          QStringLiteral("-"),       QStringLiteral(","),
        QStringLiteral("."),          QStringLiteral(" "),       QStringLiteral("\n"),
        QStringLiteral("$"),          QStringLiteral("#"),       QStringLiteral("%"),
        QStringLiteral("Smith"),      QStringLiteral("al."),     QStringLiteral("Vol."),
        QStringLiteral("n.d."),       QStringLiteral("nd"),      QStringLiteral("2k"),
        QStringLiteral("K"),          QStringLiteral("k"),       QStringLiteral("th"),
        QStringLiteral("accessed"),   QStringLiteral("DOA"),     QStringLiteral("https://"),
        QStringLiteral("A"),          QStringLiteral("z"),       QStringLiteral("\u0663"),
        QStringLiteral("\U0001D7D9"), // MATHEMATICAL DOUBLE-STRUCK DIGIT ONE, outside the BMP
    };
    // The fixed seed repeats the same citations on each run, so a failure can be reproduced. The
    // standard leaves the algorithm of uniform_int_distribution open, so another standard library
    // may build other citations.
    std::mt19937 rng(20261220);
    std::uniform_int_distribution<int> piece_count(0, 40);
    std::uniform_int_distribution<int> digit(0, 9);
    // Both bounds are inclusive. With 34 pieces the choice runs from 0 to 43, and the ten values
    // from 34 up stand for an ASCII digit, so about 23 percent of the draws are digits.
    std::uniform_int_distribution<size_t> which(0, pieces.size() + 9); // digits weigh more
    for (int sample = 0; sample < 5000; ++sample) {
        QString citation;
        for (int piece = piece_count(rng); piece > 0; --piece) {
            const size_t choice = which(rng);
            citation += choice < pieces.size() ? pieces[choice] : QString(QChar(u'0' + digit(rng)));
        }
        const std::optional<int> year = parse_citation_year(citation);
        if (!year)
            continue;
        // Searches the finished text, as a 2k can also arise from a random digit 2 followed by the
        // piece K or k.
        const bool has_2k = citation.contains(QStringLiteral("2k"), Qt::CaseInsensitive);
        // The upper limit 2027 is the current year plus one. With a 2k anywhere in the text 2099
        // passes, while 2031 without one fails.
        const bool possible = *year >= 1900 && (*year <= 2027 || (has_2k && *year <= 2099));
        ASSERT_TRUE(possible) << *year << " from \"" << citation.toStdString() << '"';
    }
}

} // namespace
