// debug HELPER TEXT: one pure helper, one JSON value on standard output.

#include "cli_runner.h"

#include <gtest/gtest.h>

namespace tolvaris::cli_testing {
namespace {

struct DebugCase {
    const char* name;
    const char* helper;
    const char* text;     // UTF-8, passed as one argument
    const char* expected; // the JSON value, compact
};

void PrintTo(const DebugCase& c, std::ostream* out) {
    *out << c.helper << " " << c.text;
}

class DebugHelperTest : public ::testing::TestWithParam<DebugCase> {};

TEST_P(DebugHelperTest, PrintsOneJsonValue) {
    const DebugCase& c = GetParam();
    const CliRun run =
        run_cli({QStringLiteral("debug"), QString::fromUtf8(c.helper), QString::fromUtf8(c.text)});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(run.json(), Json::parse(c.expected));
}

// The texts cross the process boundary as arguments, so non-ASCII text and
// markup characters that a shell would treat specially are among them.
INSTANTIATE_TEST_SUITE_P(
    Helpers, DebugHelperTest,
    ::testing::Values(
        DebugCase{"YearBold", "year", "**Smith 19** (Jane Smith, professor of law)", "2019"},
        DebugCase{"YearFullDateWins", "year", "**Lee 20** (Tom Lee, reporter, published 3/4/2021)",
                  "2021"},
        DebugCase{"YearAbsentIsNull", "year", "**Diaz, n.d.** (Website, 2024)", "null"},
        DebugCase{"YearEmptyText", "year", "", "null"},
        DebugCase{"SpansBoldThenPlain", "spans", "**a** b",
                  R"([{"text":"a","formats":["bold"]},{"text":" b","formats":[]}])"},
        DebugCase{"SpansEmptyText", "spans", "", "[]"},
        DebugCase{"StripKeepsNonAscii", "strip", "Café **naïve** [“quote”]{.underline}",
                  R"("Café naïve “quote”")"},
        DebugCase{"FingerprintNormalises", "fingerprint", " ABC! ", R"("ba7816bf8f01cfea")"},
        DebugCase{"FingerprintOfNothingIsEmpty", "fingerprint", "", R"("")"},
        DebugCase{"QueryEmptyForOperatorOnly", "query", "and",
                  R"({"query_text":"and","or_groups":[],"all_terms":[],"is_empty":true,
                      "fts_expression":"","fts_expression_emphasized":""})"}),
    [](const ::testing::TestParamInfo<DebugCase>& info) { return std::string(info.param.name); });

// The parse of a search-box text: its members in a fixed order, the FTS5
// expressions quoting every token so that typed syntax stays text.
TEST(DebugQuery, ShowsTheParseInMemberOrder) {
    const CliRun run = run_cli({QStringLiteral("debug"), QStringLiteral("query"),
                                QStringLiteral("\"climate change\" OR warming; NEAR(x*")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const Json value = run.json();
    EXPECT_EQ(keys_of(value),
              (std::vector<std::string>{"query_text", "or_groups", "all_terms", "is_empty",
                                        "fts_expression", "fts_expression_emphasized"}));
    EXPECT_EQ(value["query_text"], "\"climate change\" OR warming AND NEAR(x*");
    EXPECT_EQ(value["or_groups"], Json::parse(R"([["climate change"],["warming","NEAR(x*"]])"));
    EXPECT_EQ(value["is_empty"], false);
    EXPECT_EQ(value["fts_expression"],
              "(\"climate\" AND \"change\") OR (\"warming\" AND \"NEAR\" AND \"x\")");
}

TEST(DebugQuery, WorkedBoxTexts) {
    const CliRun run = run_cli(
        {QStringLiteral("debug"), QStringLiteral("query"), QStringLiteral("tax;OR;growth")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_EQ(run.json(), Json::parse(R"json({"query_text":"tax AND OR AND growth",
        "or_groups":[["tax"],["growth"]],"all_terms":["tax","growth"],"is_empty":false,
        "fts_expression":"\"tax\" OR \"growth\"",
        "fts_expression_emphasized":"{h4_header_raw emphasized_text} : (\"tax\" OR \"growth\")"})json"));
}

} // namespace
} // namespace tolvaris::cli_testing
