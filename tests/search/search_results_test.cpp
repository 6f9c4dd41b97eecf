/*
 * Checks how search hits become results and how those results are ordered and filtered. Small
 * builders make results and hit rows with just the fields a case needs, and the outcome of a sort,
 * a filter or a folding is compared as a list of card ids. Sorting and filtering run as
 * parameterized tables, while the conversion from rows has tests of its own for field mapping, for
 * folding repeated tags and for deriving a directory from a path. Ids within one list are
 * distinct, so such a list shows both which entries survived and in what order.
 */
#include "search/search_results.h"

#include "qt_print.h"

#include <gtest/gtest.h>

using namespace tolvaris;

namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// A result identified by `card_id`, so an order is a list of ids.
SearchResult result(qint64 id, int match_count, int db_frequency,
                    std::optional<int> year = std::nullopt, const char* file_name = "a.docx") {
    // Fields not set here keep their defaults, so an ordering or filter case depends on these five
    // alone.
    SearchResult r;
    r.card_id = id;
    r.match_count = match_count;
    r.db_frequency = db_frequency;
    r.citation_year = year;
    r.file_name = q(file_name);
    return r;
}

std::vector<qint64> ids(const QList<SearchResult>& results) {
    std::vector<qint64> out;
    for (const SearchResult& r : results)
        out.push_back(r.card_id);
    return out;
}

// ---------------------------------------------------------------- ordering

struct SortCase {
    const char* name;
    QList<SearchResult> input;
    SortMode mode;
    // Ids in the order they must have after sorting, not positions in the input.
    std::vector<qint64> expected;
};

// GoogleTest finds this operator by argument-dependent lookup and prints the case name when a case
// fails, so it has to stay in the namespace of SortCase.
std::ostream& operator<<(std::ostream& os, const SortCase& c) {
    return os << c.name;
}

class SortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortTest, OrdersStably) {
    // The sort works in place and the parameter is const, so each case sorts a copy.
    QList<SearchResult> results = GetParam().input;
    sort_results_inplace(results, GetParam().mode);
    EXPECT_EQ(ids(results), GetParam().expected);
}

// Ids 1 and 3 tie on five matches, so relevance must fall back on the frequency: 2 beats 1, giving
// 3, 1, 2. By frequency alone the order is 9, 2, 1, which is 2, 3, 1.
const QList<SearchResult> kCountsAndFrequencies = {result(1, 5, 1), result(2, 3, 9),
                                                   result(3, 5, 2)};
// Ids 1 and 4 share 2019, and the match count decides between them: 3 beats 1. Id 2 has the most
// matches but no year, so by date it still comes last.
const QList<SearchResult> kYears = {result(1, 1, 1, 2019), result(2, 9, 1), result(3, 2, 1, 2021),
                                    result(4, 3, 1, 2019)};

// The year-zero case separates a missing year from a year of 0: if both were treated as 0, the
// nine matches of id 1 would put it first. In the tie case all sort keys are equal and the ids are
// out of numeric order, so neither an unstable sort nor a hidden tie-break on the id would go
// unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Modes, SortTest,
    ::testing::Values(SortCase{"relevance", kCountsAndFrequencies, SortMode::Relevance, {3, 1, 2}},
                      SortCase{"frequency", kCountsAndFrequencies, SortMode::Frequency, {2, 3, 1}},
                      SortCase{"date", kYears, SortMode::Date, {3, 4, 1, 2}},
                      SortCase{"date_without_years_by_count",
                               {result(1, 1, 1), result(2, 4, 1), result(3, 2, 1, 1990)},
                               SortMode::Date,
                               {3, 2, 1}},
                      SortCase{"year_zero_still_beats_no_year",
                               {result(1, 9, 1), result(2, 1, 1, 0)},
                               SortMode::Date,
                               {2, 1}},
                      SortCase{"ties_keep_order",
                               {result(7, 2, 2), result(3, 2, 2), result(5, 2, 2)},
                               SortMode::Relevance,
                               {7, 3, 5}}));

TEST(SortResults, TiesKeepThePreviousModesOrder) {
    // Equal in relevance, different in year: after date and back to relevance
    // the date order survives among the tied results.
    QList<SearchResult> results = {result(1, 2, 1, 2001), result(2, 2, 1, 2020),
                                   result(3, 7, 1, 1999)};
    // Newest first: 2020, 2001, 1999. This swaps ids 1 and 2, so the next sort starts from an
    // order that differs from the one they were built in.
    sort_results_inplace(results, SortMode::Date);
    EXPECT_EQ(ids(results), (std::vector<qint64>{2, 1, 3}));
    sort_results_inplace(results, SortMode::Relevance);
    EXPECT_EQ(ids(results), (std::vector<qint64>{3, 2, 1}));
}

TEST(SortResults, LabelsAndNames) {
    EXPECT_EQ(sort_mode_from_label(q("Relv")), SortMode::Relevance);
    EXPECT_EQ(sort_mode_from_label(q("Freq")), SortMode::Frequency);
    EXPECT_EQ(sort_mode_from_label(q("Date")), SortMode::Date);
    // Labels are matched with case, and one that is not known falls back to Relevance.
    EXPECT_EQ(sort_mode_from_label(q("date")), SortMode::Relevance);
    for (SortMode mode : {SortMode::Relevance, SortMode::Frequency, SortMode::Date})
        EXPECT_EQ(sort_mode_from_name(sort_mode_name(mode)), mode);
    // A name that is not known gives no mode instead of a default, so the caller can tell; a label
    // is not accepted as a name.
    EXPECT_EQ(sort_mode_from_name(q("Relv")), std::nullopt);
}

// ---------------------------------------------------------------- file filter

struct FilterCase {
    const char* filter;
    // Kept ids in the order returned: by relevance when the filter holds words, in input order
    // when it holds none.
    std::vector<qint64> expected;
};

std::ostream& operator<<(std::ostream& os, const FilterCase& c) {
    return os << c.filter;
}

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

// The match counts 1, 5, 3 do not follow the input order, so a filter that keeps all three shows
// whether it sorted: "docx" gives 2, 3, 1, an empty filter 1, 2, 3.
const QList<SearchResult> kFiles = {result(1, 1, 1, std::nullopt, "Aff - 2AC Blocks.docx"),
                                    result(2, 5, 1, std::nullopt, "Aff - 1AC.docx"),
                                    result(3, 3, 1, std::nullopt, "Neg - Politics DA.docx")};

TEST_P(FilterTest, KeepsFileNamesHoldingEveryWord) {
    // The last argument is the placeholder text. A filter equal to it counts as no filter; taken
    // as words it would match none of the names and empty the list.
    const QList<SearchResult> kept =
        apply_file_filter(kFiles, q(GetParam().filter), SortMode::Relevance, q("Filter by doc"));
    EXPECT_EQ(ids(kept), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Words, FilterTest,
                         ::testing::Values(FilterCase{"aff; 2ac", {1}}, FilterCase{"AFF", {2, 1}},
                                           FilterCase{"docx", {2, 3, 1}},
                                           FilterCase{"nothing here", {}},
                                           // No words: the list as it stands, not re-sorted.
                                           FilterCase{"", {1, 2, 3}}, FilterCase{" ; ", {1, 2, 3}},
                                           FilterCase{"Filter by doc", {1, 2, 3}},
                                           // Substring of the name only; the folder takes no part.
                                           FilterCase{"- 1", {2}},
                                           FilterCase{"blocks.docx aff", {1}}));

// ---------------------------------------------------------------- hit rows

HitRow hit(qint64 id, const char* path, const char* tag) {
    HitRow row;
    row.id = id;
    row.file_path = q(path);
    // The part after the last slash, or the whole path when it has no slash.
    row.file_name = q(path).section(QLatin1Char('/'), -1);
    row.h4_raw = q(tag);
    // The marked-up form differs from the raw tag, so a test can tell which of the two a result
    // field was filled from.
    row.h4_md = QStringLiteral("**") + q(tag) + QStringLiteral("**");
    return row;
}

TEST(HitRowsToResults, MapsEveryField) {
    HitRow row = hit(42, "docs/aff/Aff.docx", "Tag");
    row.h1 = q("Pocket");
    row.h2 = q("Hat");
    row.h3 = q("Block");
    row.citation = q("Smith 19");
    row.citation_md = q("**Smith 19**");
    row.citation_year = 2019;
    row.matched_terms = {q("tax")};
    row.match_count = 3;
    row.fingerprint = q("0123456789abcdef");
    row.collection = q("camp");
    row.duplicate_count = 2;
    row.duplicate_files = {q("B.docx")};
    row.db_frequency = 5;
    const QList<SearchResult> results = hit_rows_to_results({row});
    ASSERT_EQ(results.size(), 1);
    const SearchResult& r = results.first();
    EXPECT_EQ(r.file_path, row.file_path);
    EXPECT_EQ(r.file_name, q("Aff.docx"));
    EXPECT_EQ(r.directory, q("docs/aff"));
    EXPECT_EQ(r.header_level, 4);
    // The level of the nearest filled heading above the tag, here h3.
    EXPECT_EQ(r.parent_level, 3);
    EXPECT_EQ(r.parent_header, q("Block"));
    EXPECT_EQ(r.h1_header, q("Pocket"));
    EXPECT_EQ(r.h2_header, q("Hat"));
    EXPECT_EQ(r.header_text, q("**Tag**"));
    EXPECT_EQ(r.matched_text, q("**Tag**"));
    EXPECT_EQ(r.display_header, q("**Tag**"));
    EXPECT_EQ(r.raw_header, q("Tag"));
    EXPECT_EQ(r.citation_text, q("Smith 19"));
    EXPECT_EQ(r.citation_md, q("**Smith 19**"));
    EXPECT_EQ(r.citation_year, 2019);
    EXPECT_EQ(r.card_id, 42);
    // The row carries no section text, so the conversion leaves this field empty.
    EXPECT_TRUE(r.full_section_text.isEmpty());
    EXPECT_EQ(r.matched_terms, QStringList{q("tax")});
    EXPECT_EQ(r.match_count, 3);
    EXPECT_EQ(r.fingerprint, row.fingerprint);
    EXPECT_EQ(r.collection, q("camp"));
    EXPECT_EQ(r.duplicate_count, 2);
    EXPECT_EQ(r.duplicate_files, QStringList{q("B.docx")});
    EXPECT_EQ(r.db_frequency, 5);
    EXPECT_TRUE(r.server_db_path.isEmpty());
}

TEST(HitRowsToResults, SameTagInOneDocumentGivesOneResult) {
    HitRow no_block = hit(4, "b.docx", "Tag");
    no_block.h2 = q("Hat");
    const QList<SearchResult> results = hit_rows_to_results(
        {hit(1, "a.docx", "Tag"), hit(2, "a.docx", "Tag"), no_block, hit(3, "a.docx", "Other")});
    // Row 2 repeats the path and tag of row 1 and is dropped. Row 4 has the same tag in another
    // document and stays, and the survivors keep their input order.
    EXPECT_EQ(ids(results), (std::vector<qint64>{1, 4, 3}));
    EXPECT_EQ(results.at(1).parent_header, q("Hat")); // level 2 stands in for an empty level 3
}

// The searches hand rows of one document the same path string; the
// conversion finds documents by that string first and by text otherwise, and
// taking the rows over must give what copying them gives.
TEST(HitRowsToResults, SharedAndEqualPathsFoldAlike) {
    const QString shared = q("docs/a.docx");
    QList<HitRow> rows;
    for (const char* tag : {"One", "Two", "One", "Three", "Two"}) {
        // The size is read before the append, so the ids run from 1 to 5.
        rows.append(hit(rows.size() + 1, "unused", tag));
        rows.last().file_path = shared; // one string for the whole document
    }
    rows.append(hit(10, "docs/a.docx", "Three")); // an equal path of its own
    rows.append(hit(11, "docs/b.docx", "One"));
    const QList<SearchResult> copied = hit_rows_to_results(rows);
    // Ids 3 and 5 repeat "One" and "Two", and 10 repeats the "Three" of id 4 through a path that
    // is equal only as text. Id 11 lies in another document, so its "One" is kept.
    EXPECT_EQ(ids(copied), (std::vector<qint64>{1, 2, 4, 11}));
    QList<HitRow> taken = rows;
    const QList<SearchResult> moved = hit_rows_to_results(std::move(taken));
    EXPECT_EQ(ids(moved), ids(copied));
    EXPECT_EQ(moved.at(0).raw_header, q("One"));
    EXPECT_EQ(moved.at(3).directory, q("docs"));
}

TEST(HitRowsToResults, DirectoryOfStoredPaths) {
    // A bare file name gives the current directory, not an empty string.
    EXPECT_EQ(directory_of(q("Aff.docx")), q("."));
    EXPECT_EQ(directory_of(q("sub/Aff.docx")), q("sub"));
    // A backslash separates too, whatever platform the test runs on.
    EXPECT_EQ(directory_of(q("C:\\lib\\Aff.docx")), q("C:\\lib"));
    // For a file directly under the root the slash itself is the directory and must not be cut
    // away.
    EXPECT_EQ(directory_of(q("/Aff.docx")), q("/"));
}

} // namespace
