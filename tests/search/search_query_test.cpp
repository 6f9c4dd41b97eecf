/*
 * Checks a search from the text in the box to its hits in a text: box text is joined into query
 * text, parsed into alternatives of required terms, turned into an FTS5 expression, and finally
 * counted in plain text. Tables of worked examples drive the first stages and the counting, each
 * with its own row struct and fixture. The expression is the looser step, since it only asks for
 * the words of a term, while counting wants the term as written, with word boundaries at both
 * ends. The closing tests cover state and limits: matchers kept per case flag, text given in
 * parts, and the cap on terms.
 */
#include "search/search_query.h"

#include "qt_print.h"

#include <gtest/gtest.h>

#include <ostream>

using tolvaris::join_search_box_text;
using tolvaris::SearchQuery;
using tolvaris::TermOccurrences;

namespace {

// Decodes as UTF-8, which the accented, private-use and non-BMP characters in the tables rely on.
// An empty literal gives an empty string, which Qt compares equal to a null one.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

// Keeps order and repeats, so comparing against a result also checks the order of its terms.
QStringList terms(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* text : list)
        out.append(q(text));
    return out;
}

// ---------------------------------------------------------------- joining

struct JoinCase {
    const char* box;
    const char* query_text;
};

class JoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinTest, JoinsSegmentsIntoQueryText) {
    // The second argument acts as a placeholder: the row " Search terms " expects an empty query,
    // so box text that equals it once trimmed counts as nothing typed.
    EXPECT_EQ(join_search_box_text(q(GetParam().box), q("Search terms")), q(GetParam().query_text));
}

// Semicolons cut the box into segments, which are trimmed, dropped when empty and joined with AND.
// A segment with a space inside is quoted as a phrase, so "nuclear;  war power ; x" becomes
// nuclear AND "war power" AND x. One that already has quotes stays as typed, and so does one whose
// only gap is a tab. Repeats such as "Tax; tax" pass through, as folding them is the parser's
// work.
INSTANTIATE_TEST_SUITE_P(
    SearchBox, JoinTest,
    ::testing::Values(JoinCase{"nuclear war", "\"nuclear war\""},
                      JoinCase{"tax; cut", "tax AND cut"},
                      JoinCase{"tax;OR;growth", "tax AND OR AND growth"},
                      JoinCase{"\"climate change\" OR warming", "\"climate change\" OR warming"},
                      JoinCase{"co-op", "co-op"}, JoinCase{"Tax; tax", "Tax AND tax"},
                      JoinCase{"and", "and"}, JoinCase{"tax;", "tax"}, JoinCase{"  ; ;  ", ""},
                      JoinCase{"a\tb; c", "a\tb AND c"}, JoinCase{" Search terms ", ""},
                      JoinCase{"nuclear;  war power ; x", "nuclear AND \"war power\" AND x"}));

// ---------------------------------------------------------------- parsing

struct ParseCase {
    const char* query_text;
    // The outer list holds alternatives, the inner ones terms that must all be present. Spellings
    // that differ only in case stay apart here.
    std::vector<QStringList> groups;
    // Terms of all groups in order of first appearance, folded by case with the first spelling
    // kept: "Tax AND tax" has both in its group but only "Tax" here.
    QStringList all_terms;
    const char* fts;
};

// gtest prints a failing row through this. Without it the struct would show up as raw bytes.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
    return os << c.query_text;
}

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, GroupsTermsAndExpression) {
    const ParseCase& c = GetParam();
    const SearchQuery query(q(c.query_text));
    // This has to be an ASSERT: the loop below reads the query's groups by the expected count, and
    // at() must not run past the end.
    ASSERT_EQ(query.or_groups().size(), static_cast<qsizetype>(c.groups.size()));
    for (size_t group_idx = 0; group_idx < c.groups.size(); ++group_idx)
        EXPECT_EQ(query.or_groups().at(static_cast<qsizetype>(group_idx)), c.groups[group_idx]);
    EXPECT_EQ(query.all_terms(), c.all_terms);
    // A query is empty when it has no groups, not when its expression is empty: "&" keeps one
    // group yet gives no expression, so callers can't take one for the other.
    EXPECT_EQ(query.is_empty(), c.groups.empty());
    EXPECT_EQ(query.to_fts_expression(), q(c.fts));
}

// A phrase is one term in the groups, but its words are joined by AND in the expression, which
// therefore doesn't ask for them to be adjacent. For "tax AND OR AND growth" the text splits at OR
// into "tax AND" and "AND growth"; the leftover ANDs vanish and two groups of one term remain.
// Only a group with several words gets parentheses.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ParseTest,
    ::testing::Values(
        ParseCase{"\"nuclear war\"",
                  {terms({"nuclear war"})},
                  terms({"nuclear war"}),
                  "(\"nuclear\" AND \"war\")"},
        ParseCase{
            "tax AND cut", {terms({"tax", "cut"})}, terms({"tax", "cut"}), "(\"tax\" AND \"cut\")"},
        ParseCase{"tax AND OR AND growth",
                  {terms({"tax"}), terms({"growth"})},
                  terms({"tax", "growth"}),
                  "\"tax\" OR \"growth\""},
        ParseCase{"\"climate change\" OR warming",
                  {terms({"climate change"}), terms({"warming"})},
                  terms({"climate change", "warming"}),
                  "(\"climate\" AND \"change\") OR \"warming\""},
        ParseCase{"co-op", {terms({"co-op"})}, terms({"co-op"}), "(\"co\" AND \"op\")"},
        ParseCase{"Tax AND tax", {terms({"Tax", "tax"})}, terms({"Tax"}), "(\"Tax\" AND \"tax\")"},
        ParseCase{"and", {}, {}, ""}));

// An operator word counts wherever no word character touches it: "either-or" loses its "or" after
// the hyphen and keeps "either-", while "oregon" stays whole. Quotes need text between them to
// form a phrase, so a bare pair or a single quote remains part of a term. Terms without index
// words, such as "&" or "_", stay in the groups but add nothing to the expression.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ParseTest,
    ::testing::Values(
        ParseCase{"a OR", {terms({"a"})}, terms({"a"}), "\"a\""}, ParseCase{"OR", {}, {}, ""},
        ParseCase{"  ", {}, {}, ""},
        ParseCase{"either-or", {terms({"either-"})}, terms({"either-"}), "\"either\""},
        ParseCase{"tax or cut",
                  {terms({"tax"}), terms({"cut"})},
                  terms({"tax", "cut"}),
                  "\"tax\" OR \"cut\""},
        ParseCase{"pre\"fix\"", {terms({"prefix"})}, terms({"prefix"}), "\"prefix\""},
        ParseCase{"\"climate  change\"",
                  {terms({"climate  change"})},
                  terms({"climate  change"}),
                  "(\"climate\" AND \"change\")"},
        // Operator words inside a phrase are words of the phrase.
        ParseCase{"\"law and order\" OR \"war or peace\"",
                  {terms({"law and order"}), terms({"war or peace"})},
                  terms({"law and order", "war or peace"}),
                  "(\"law\" AND \"and\" AND \"order\") OR (\"war\" AND \"or\" AND \"peace\")"},
        ParseCase{"oregon andes",
                  {terms({"oregon", "andes"})},
                  terms({"oregon", "andes"}),
                  "(\"oregon\" AND \"andes\")"},
        ParseCase{"\"\" x", {terms({"\"\"", "x"})}, terms({"\"\"", "x"}), "\"x\""},
        ParseCase{
            "say \"hi", {terms({"say", "\"hi"})}, terms({"say", "\"hi"}), "(\"say\" AND \"hi\")"},
        ParseCase{"&", {terms({"&"})}, terms({"&"}), ""},
        ParseCase{"& OR tax", {terms({"&"}), terms({"tax"})}, terms({"&", "tax"}), "\"tax\""},
        // The index splits at underscores, so the expression does too.
        ParseCase{"x_y", {terms({"x_y"})}, terms({"x_y"}), "(\"x\" AND \"y\")"},
        ParseCase{"_ AND x", {terms({"_", "x"})}, terms({"_", "x"}), "\"x\""},
        // Private-use characters stay inside index tokens, as the index keeps them.
        ParseCase{"a\uE000b", {terms({"a\uE000b"})}, terms({"a\uE000b"}), "\"a\uE000b\""},
        // So do combining accents, which the index folds away with the accent.
        ParseCase{"e\u0301tat", {terms({"e\u0301tat"})}, terms({"e\u0301tat"}), "\"e\u0301tat\""},
        ParseCase{"\u0301 x", {terms({"\u0301", "x"})}, terms({"\u0301", "x"}), "\"x\""},
        ParseCase{"Économie", {terms({"Économie"})}, terms({"Économie"}), "\"Économie\""}));

// Text that looks like FTS5 syntax only ever reaches the index as quoted words.
INSTANTIATE_TEST_SUITE_P(
    FtsSyntaxInUserText, ParseTest,
    ::testing::Values(
        ParseCase{"NEAR(", {terms({"NEAR("})}, terms({"NEAR("}), "\"NEAR\""},
        ParseCase{"NEAR(a b)",
                  {terms({"NEAR(a", "b)"})},
                  terms({"NEAR(a", "b)"}),
                  "(\"NEAR\" AND \"a\" AND \"b\")"},
        ParseCase{"\"", {terms({"\""})}, terms({"\""}), ""},
        ParseCase{"foo*", {terms({"foo*"})}, terms({"foo*"}), "\"foo\""},
        ParseCase{"-", {terms({"-"})}, terms({"-"}), ""},
        ParseCase{"body_text:war",
                  {terms({"body_text:war"})},
                  terms({"body_text:war"}),
                  "(\"body\" AND \"text\" AND \"war\")"},
        ParseCase{"^start", {terms({"^start"})}, terms({"^start"}), "\"start\""},
        ParseCase{"( )", {terms({"(", ")"})}, terms({"(", ")"}), ""},
        ParseCase{"NOT x", {terms({"NOT", "x"})}, terms({"NOT", "x"}), "(\"NOT\" AND \"x\")"},
        ParseCase{"{h4_header_raw}",
                  {terms({"{h4_header_raw}"})},
                  terms({"{h4_header_raw}"}),
                  "(\"h4\" AND \"header\" AND \"raw\")"}));

TEST(SearchQueryFts, EmphasizedOnlyWrapsInColumnFilter) {
    const SearchQuery query(q("\"climate change\" OR warming"));
    // The parentheses around the whole expression make the column filter cover both alternatives.
    // Without them it would bind to the first one only, and "warming" would match in any column.
    EXPECT_EQ(query.to_fts_expression(true),
              q("{h4_header_raw emphasized_text} : ((\"climate\" AND \"change\") OR "
                "\"warming\")"));
    // With no index words the result must be empty, not a column filter around nothing, which FTS5
    // rejects as a syntax error.
    EXPECT_EQ(SearchQuery(q("&")).to_fts_expression(true), QString());
}

// ---------------------------------------------------------------- verification

struct VerifyCase {
    const char* query_text;
    const char* text;
    bool case_sensitive;
    // Found terms in the spelling of the query, not of the text: "ÉTAT" found in "l'état" is
    // listed as "ÉTAT".
    QStringList found;
    // Occurrences summed over the found terms; zero with an empty list means the text is no hit.
    int count;
};

std::ostream& operator<<(std::ostream& os, const VerifyCase& c) {
    return os << c.query_text << " in " << c.text;
}

class VerifyTest : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyTest, CountsWholeWordOccurrences) {
    const VerifyCase& c = GetParam();
    const SearchQuery query(q(c.query_text));
    const TermOccurrences result = query.count_occurrences(q(c.text), c.case_sensitive);
    EXPECT_EQ(result.terms, c.found);
    EXPECT_EQ(result.count, c.count);
}

// Both ends of a term need a change between word and other characters. "U.S." therefore counts in
// "U.S.A", where a letter follows the last dot, but not in "U.S. policy", where a space does. In
// the first row "cuts" is not "cut", so that group fails, but "growth" holds the other: two of
// "tax" and two of "growth" make 4. Different terms may overlap, as "climate change" and "climate"
// do. With case-sensitive matching, "Tax AND tax" is decided by the first spelling alone.
INSTANTIATE_TEST_SUITE_P(
    Matching, VerifyTest,
    ::testing::Values(
        VerifyCase{"tax AND cut OR growth", "Tax cuts spur growth, growth lifts tax revenue", false,
                   terms({"tax", "growth"}), 4},
        VerifyCase{"\"climate change\" OR climate", "climate change is real", false,
                   terms({"climate change", "climate"}), 2},
        VerifyCase{"tax", "a tax cut", false, terms({"tax"}), 1},
        VerifyCase{"tax", "taxes", false, {}, 0}, VerifyCase{"tax", "syntax", false, {}, 0},
        VerifyCase{"U.S.", "made in the U.S.A today", false, terms({"U.S."}), 1},
        VerifyCase{"U.S.", "U.S. policy", false, {}, 0},
        VerifyCase{"\"climate  change\"", "climate change", false, {}, 0},
        VerifyCase{"\"climate  change\"", "climate  change", false, terms({"climate  change"}), 1},
        VerifyCase{"Tax AND tax", "the Tax code", true, terms({"Tax"}), 1},
        VerifyCase{"Tax AND tax", "the tax code", true, {}, 0},
        VerifyCase{"tax", "TAX and Tax", false, terms({"tax"}), 2},
        VerifyCase{"ÉTAT", "l'état", false, terms({"ÉTAT"}), 1},
        VerifyCase{"naïve", "naïvety", false, {}, 0},
        VerifyCase{"19", "in 2019 and 19", false, terms({"19"}), 1},
        VerifyCase{"foo", "foo_bar", false, {}, 0},
        VerifyCase{"co-op", "a co-op and a co op", false, terms({"co-op"}), 1},
        // Occurrences do not overlap: the second "a a" would reuse the middle word.
        VerifyCase{"\"a a\"", "a a a", false, terms({"a a"}), 1},
        // Found terms of a failed group still count once another group holds.
        VerifyCase{"war AND peace OR nuclear", "nuclear war", false, terms({"war", "nuclear"}), 2},
        VerifyCase{"war AND peace", "war only", false, {}, 0},
        // A term of punctuation needs word characters on both sides.
        VerifyCase{"&", "black & white", false, {}, 0},
        VerifyCase{"&", "R&D", false, terms({"&"}), 1}, VerifyCase{"C++", "C++ code", false, {}, 0},
        VerifyCase{"C++", "C++x", false, terms({"C++"}), 1},
        VerifyCase{"a.b", "a.bc a.b", false, terms({"a.b"}), 1},
        VerifyCase{"(x)", "f(x)y", false, terms({"(x)"}), 1}, VerifyCase{"tax", "", false, {}, 0},
        // A refused position does not hide a later one that overlaps it.
        VerifyCase{"aa", "aaa aa", false, terms({"aa"}), 1},
        // Letters outside the basic plane are word characters too.
        VerifyCase{"x", "\U0001D400x x", false, terms({"x"}), 1},
        VerifyCase{"\U0001D400", "\U0001D400 \U0001D400\U0001D400", false, terms({"\U0001D400"}),
                   1}));

TEST(SearchQueryVerify, EmptyQueryMatchesNothing) {
    const SearchQuery query(q("OR"));
    EXPECT_TRUE(query.is_empty());
    // The text holds the very word that was typed, yet a query without groups must find nothing
    // rather than everything.
    EXPECT_EQ(query.count_occurrences(q("OR or anything")), TermOccurrences{});
}

TEST(SearchQueryVerify, MatchersAreCachedPerCaseFlag) {
    // The same query object alternating flags must not reuse the other flag's matchers.
    const SearchQuery query(q("Tax"));
    EXPECT_EQ(query.count_occurrences(q("tax"), true).count, 0);
    EXPECT_EQ(query.count_occurrences(q("tax"), false).count, 1);
    // Back to the first flag after the other was used: matchers left over from the
    // case-insensitive call would give 1 here.
    EXPECT_EQ(query.count_occurrences(q("tax"), true).count, 0);
    // Copied after both flags have been used, so a copy must still count correctly whatever
    // matchers it starts with.
    const SearchQuery copy = query;
    EXPECT_EQ(copy.count_occurrences(q("Tax tax"), false).count, 2);
}

} // namespace

namespace {

TEST(SearchQueryVerify, JoinedPartsMatchAsOneText) {
    const SearchQuery query(q("\"Nuclear war\" OR \"x y\""));
    for (const bool case_sensitive : {false, true}) {
        // Parts are joined by single spaces, so a phrase may run from one part into the next, as
        // "Nuclear war" does. The empty part still adds its space: "x" and "y" end up two spaces
        // apart, and "x y" is not found.
        const TermOccurrences joined = query.count_occurrences_in_joined(
            {u"the Nuclear", u"war and x", u"", u"y"}, case_sensitive);
        EXPECT_EQ(joined, query.count_occurrences(q("the Nuclear war and x  y"), case_sensitive));
        EXPECT_EQ(joined.terms, terms({"Nuclear war"})) << case_sensitive;
    }
    EXPECT_EQ(query.count_occurrences_in_joined({u"nuclear", u"WAR"}).count, 1);
    // The case flag holds across the seam as well: "WAR" in the second part no longer fits the
    // "war" of the phrase.
    EXPECT_EQ(query.count_occurrences_in_joined({u"nuclear", u"WAR"}, true).count, 0);
}

} // namespace

namespace tolvaris {
namespace {

// Repeated terms count once, and a text past the term cap is refused whole.
TEST(QueryLimits, RepeatedTermsCountOnceAndTheTermCountIsCapped) {
    QStringList repeated;
    for (int term_idx = 0; term_idx < 800; ++term_idx)
        repeated << QStringLiteral("the");
    // Repeats are dropped at two levels: the 800 inside the first group shrink to one term, and
    // the group after OR then equals the first and is dropped too.
    const SearchQuery same(repeated.join(QStringLiteral(" AND ")) + QStringLiteral(" OR the"));
    EXPECT_EQ(same.or_groups(), QList<QStringList>{QStringList{QStringLiteral("the")}});
    EXPECT_EQ(same.to_fts_expression(), SearchQuery(QStringLiteral("the")).to_fts_expression());
    EXPECT_FALSE(same.too_many_terms());

    QStringList distinct;
    // Running up to and including the cap gives one distinct term too many. Removing the last one
    // below leaves exactly the cap, which must be accepted.
    for (int term_idx = 0; term_idx <= SearchQuery::kMaxTerms; ++term_idx)
        distinct << QStringLiteral("w%1").arg(term_idx);
    const SearchQuery too_many(distinct.join(QLatin1Char(' ')));
    EXPECT_TRUE(too_many.too_many_terms());
    // A refused query also looks empty, so only too_many_terms() tells it from a search with
    // nothing in it.
    EXPECT_TRUE(too_many.is_empty());
    distinct.removeLast();
    EXPECT_FALSE(SearchQuery(distinct.join(QLatin1Char(' '))).too_many_terms());
}

} // namespace
} // namespace tolvaris
