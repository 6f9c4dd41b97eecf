// search DIR TEXT over a store built by update.

#include "cli_runner.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace tolvaris::cli_testing {
namespace {

class SearchCommand : public BuiltLibraryTest {
protected:
    static CliRun search(const QStringList& options_and_text) {
        return run_cli(QStringList{QStringLiteral("search"), dir_->path()} + options_and_text);
    }
    // The tags of a --json search, in result order.
    static std::vector<std::string> tags_of(const CliRun& run) {
        std::vector<std::string> tags;
        const Json results = run.json();
        for (const Json& result : results)
            tags.push_back(result.value("raw_header", std::string()));
        return tags;
    }
};

TEST_F(SearchCommand, FindsCardsAndSaysHowMany) {
    const CliRun run = search({QStringLiteral("deterrence")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QStringList lines = run.out_lines();
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("[1] Neg.docx"), QStringLiteral("    Pocket > Hat > Block"),
                         QStringLiteral("    Tag:   Nuclear deterrence holds"),
                         QStringLiteral("    Cite:  Smith 19"), QStringLiteral("    Year:  2019"),
                         QStringLiteral("    Read:  0:02 (7 words at 250 wpm)"),
                         QStringLiteral("    Terms: deterrence"),
                         QStringLiteral("    matches 1, frequency 1"), QStringLiteral("1 card")}));

    const CliRun none = search({QStringLiteral("zeppelin")});
    ASSERT_EQ(none.exit_code, 0) << none.err.toStdString();
    EXPECT_EQ(none.out_lines(), QStringList{QStringLiteral("No matching cards found.")});
}

// The text lines show a store's odd texts as the JSON does: a byte-order
// mark dropped, bytes that are no UTF-8 replaced; and the collection and the
// headings, a repeated one once.
TEST_F(SearchCommand, TextLinesShowOddStoreTextAsJsonDoes) {
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    const QString db_path = copy.filePath(QStringLiteral("tolvaris_cache.db"));
    ASSERT_TRUE(
        QFile::copy(QDir(dir_->path()).filePath(QStringLiteral("tolvaris_cache.db")), db_path));
    {
        SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE cards SET h4_header_raw = CAST(X'EFBBBF' AS TEXT) || h4_header_raw ||"
                " CAST(X'80' AS TEXT), collection = 'Team A', h2_header = h1_header"
                " WHERE h4_header_raw = 'Nuclear deterrence holds'");
        ASSERT_EQ(db.getChanges(), 1);
    }
    const QStringList query{QStringLiteral("deterrence")};
    const CliRun text = run_cli(QStringList{QStringLiteral("search"), copy.path()} + query);
    const CliRun json = run_cli(
        QStringList{QStringLiteral("search"), copy.path(), QStringLiteral("--json")} + query);
    ASSERT_EQ(text.exit_code, 0) << text.err.toStdString();
    const QString tag = QStringLiteral("Nuclear deterrence holds") + QChar(0xFFFD);
    ASSERT_EQ(json.json().size(), 1u) << json.out.toStdString();
    EXPECT_EQ(json.json()[0]["raw_header"], tag.toStdString());
    EXPECT_EQ(text.out_lines().mid(0, 3), (QStringList{QStringLiteral("[1] Neg.docx  {Team A}"),
                                                       QStringLiteral("    Pocket > Block"),
                                                       QStringLiteral("    Tag:   ") + tag}));
}

// The extinction card stands in both documents: one hit that names both,
// unless duplicates are to be kept apart.
TEST_F(SearchCommand, FoldsDuplicatesUnlessAskedNotTo) {
    const CliRun folded = search({QStringLiteral("extinction")});
    ASSERT_EQ(folded.exit_code, 0) << folded.err.toStdString();
    EXPECT_TRUE(folded.out.contains(QLatin1String("duplicates 2 ("))) << folded.out.toStdString();
    EXPECT_EQ(folded.out_lines().last(), QStringLiteral("1 card"));

    const CliRun kept = search({QStringLiteral("--show-duplicates"), QStringLiteral("--json"),
                                QStringLiteral("extinction")});
    ASSERT_EQ(kept.exit_code, 0) << kept.err.toStdString();
    const Json results = kept.json();
    ASSERT_EQ(results.size(), 2u) << kept.out.toStdString();
    EXPECT_NE(results[0]["file_name"], results[1]["file_name"]);
    for (const Json& result : results) {
        EXPECT_EQ(result["duplicate_count"], 1);
        EXPECT_EQ(result["db_frequency"], 2);
    }
}

// Block search matches the pocket, hat and block headings, not the tags.
TEST_F(SearchCommand, BlocksFindsCardsUnderAHeading) {
    const CliRun run = search({QStringLiteral("--blocks"), QStringLiteral("hat")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_EQ(run.out_lines().last(), QStringLiteral("5 block cards"));
    const CliRun tag = search({QStringLiteral("--blocks"), QStringLiteral("deterrence")});
    ASSERT_EQ(tag.exit_code, 0) << tag.err.toStdString();
    EXPECT_EQ(tag.out_lines(), QStringList{QStringLiteral("No matching block cards found.")});
}

TEST_F(SearchCommand, JsonRecordsCarryTheResultFieldsInOrder) {
    const CliRun run = search({QStringLiteral("--json"), QStringLiteral("tax;growth")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const Json results = run.json();
    ASSERT_EQ(results.size(), 1u) << run.out.toStdString();
    const Json& hit = results[0];
    EXPECT_EQ(keys_of(hit),
              (std::vector<std::string>{
                  "file_path",         "file_name",      "directory",    "header_level",
                  "header_text",       "parent_header",  "parent_level", "h1_header",
                  "h2_header",         "citation_text",  "matched_text", "line_number",
                  "full_section_text", "display_header", "raw_header",   "matched_terms",
                  "match_count",       "collection",     "fingerprint",  "duplicate_count",
                  "duplicate_files",   "db_frequency",   "citation_md",  "citation_year",
                  "server_db_path",    "read_words",     "read_seconds"}));
    EXPECT_EQ(hit["file_name"], "Aff.docx");
    EXPECT_EQ(hit["raw_header"], "Tax cuts spur growth");
    EXPECT_EQ(hit["parent_header"], "Block");
    EXPECT_EQ(hit["matched_terms"], Json::parse(R"(["tax","growth"])"));
    EXPECT_EQ(hit["citation_year"], 2019);
    EXPECT_EQ(hit["server_db_path"], "");
    EXPECT_EQ(hit["fingerprint"].get<std::string>().size(), 16u);
    // "Evidence for Tax cuts spur growth read this", nothing highlighted.
    EXPECT_EQ(hit["read_words"], 8);
    EXPECT_EQ(hit["read_seconds"], 2);
    const CliRun slow = search({QStringLiteral("--json"), QStringLiteral("--wpm"),
                                QStringLiteral("100"), QStringLiteral("tax;growth")});
    ASSERT_EQ(slow.exit_code, 0) << slow.err.toStdString();
    EXPECT_EQ(slow.json()[0]["read_seconds"], 5);
}

TEST_F(SearchCommand, FilterKeepsNamedDocuments) {
    const CliRun run =
        search({QStringLiteral("--json"), QStringLiteral("--show-duplicates"),
                QStringLiteral("--filter"), QStringLiteral("NEG;docx"), QStringLiteral("nuclear")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    std::vector<std::string> tags = tags_of(run);
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<std::string>{"Nuclear deterrence holds",
                                              "Nuclear war causes extinction"}));
    const CliRun nothing =
        search({QStringLiteral("--filter"), QStringLiteral("2ac"), QStringLiteral("nuclear")});
    ASSERT_EQ(nothing.exit_code, 0) << nothing.err.toStdString();
    EXPECT_EQ(nothing.out_lines().last(), QStringLiteral("No matching cards found."));
}

// The tag and the underlined text are searched unless --all-text is given;
// "Evidence for" stands only in the plain body.
TEST_F(SearchCommand, AllTextReachesThePlainBody) {
    const CliRun tag_only = search({QStringLiteral("--json"), QStringLiteral("evidence")});
    ASSERT_EQ(tag_only.exit_code, 0) << tag_only.err.toStdString();
    EXPECT_TRUE(tags_of(tag_only).empty());
    const CliRun all = search(
        {QStringLiteral("--json"), QStringLiteral("--all-text"), QStringLiteral("evidence")});
    ASSERT_EQ(all.exit_code, 0) << all.err.toStdString();
    EXPECT_EQ(tags_of(all).size(), 4u) << "five cards, two of them equal";
}

// With diagnostics switched on, the timing lines still appear, but on
// standard error: standard output of --json is the JSON value alone, so a
// script can parse it.
TEST_F(SearchCommand, DiagnosticsStayOutOfJson) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLVARIS_DEBUG"), QStringLiteral("1"));
    // A card search and a block search, each with hits.
    const std::pair<QString, QString> searches[] = {
        {QStringLiteral("--all-text"), QStringLiteral("nuclear")},
        {QStringLiteral("--blocks"), QStringLiteral("hat")}};
    for (const auto& [mode, text] : searches) {
        const CliRun run =
            run_cli({QStringLiteral("search"), dir_->path(), mode, QStringLiteral("--json"), text},
                    {}, env);
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
        EXPECT_FALSE(run.json().empty()) << mode.toStdString();
        if (mode == QLatin1String("--all-text")) {
            EXPECT_TRUE(run.err.contains(QLatin1String("[TIMING] "))) << run.err.toStdString();
        }
    }
}

// Search-box text reaches the store only as quoted tokens: characters that
// are FTS5 syntax are searched as text (or dropped) and never make the store
// refuse the query. A refused query gives no results either, so the test
// turns diagnostics on, which report a refusal as "[FTS5 ERROR] ...".
class SearchSyntaxTest : public SearchCommand, public ::testing::WithParamInterface<const char*> {};

TEST_P(SearchSyntaxTest, IsTextNotSyntax) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOLVARIS_DEBUG"), QStringLiteral("1"));
    // Tag and emphasized text (the default), and every text of a card.
    for (const QStringList& scope : {QStringList{}, QStringList{QStringLiteral("--all-text")}}) {
        const CliRun run =
            run_cli(QStringList{QStringLiteral("search"), dir_->path(), QStringLiteral("--json")} +
                        scope + QStringList{QStringLiteral("--"), QString::fromUtf8(GetParam())},
                    {}, env);
        EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QLatin1String("ERROR"))) << run.err.toStdString();
        EXPECT_TRUE(run.json().is_array()) << run.out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Fts5Syntax, SearchSyntaxTest,
                         ::testing::Values("\"", "\"nuclear", "NEAR(", "NEAR(nuclear war, 2)", "*",
                                           "nucl*", "^nuclear", "-war", "war:", "h1_header:war",
                                           "(", ")", "{h1_header}", "nuclear NOT war", "&", "'",
                                           "+", "a\"b\"c"));

TEST_F(SearchCommand, QuotedSyntaxStillFindsTheWords) {
    const CliRun run = search({QStringLiteral("--json"), QStringLiteral("NEAR(nuclear")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(tags_of(run).empty()) << "NEAR is a word here, and no card has it";
    const CliRun star = search({QStringLiteral("--json"), QStringLiteral("nuclear*")});
    ASSERT_EQ(star.exit_code, 0) << star.err.toStdString();
    EXPECT_TRUE(tags_of(star).empty()) << "the verifier wants the star itself after the word";
}

} // namespace
} // namespace tolvaris::cli_testing

namespace tolvaris::cli_testing {
namespace {

// A document's name is printed escaped: a right-to-left override or an
// escape sequence in it neither turns the line around nor reaches the
// terminal. JSON carries the name as it is.
TEST(SearchNames, DocumentNamesArePrintedEscaped) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_cards_docx(dir.filePath(QStringLiteral("Aff\u202Excod\x1b[2J.docx")),
                     {QStringLiteral("Walrus tusks grow")});
    ASSERT_EQ(run_cli({QStringLiteral("update"), dir.path()}).exit_code, 0);
    const CliRun run = run_cli({QStringLiteral("search"), dir.path(), QStringLiteral("walrus")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("[1] Aff\\u202excod\\x1b[2J.docx")))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(QChar(0x202e)) || run.out.contains(QChar(0x1b)));
    const CliRun json = run_cli(
        {QStringLiteral("search"), dir.path(), QStringLiteral("--json"), QStringLiteral("walrus")});
    ASSERT_EQ(json.exit_code, 0);
    EXPECT_EQ(json.json()[0]["file_name"], "Aff\u202Excod\x1b[2J.docx");
}

} // namespace
} // namespace tolvaris::cli_testing
