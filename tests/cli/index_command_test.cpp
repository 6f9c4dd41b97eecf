// update DIR, cards FILE: the index builder from the command line, with real
// pandoc on generated documents.

#include "cli_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvaris::cli_testing {
namespace {

// Runs the command-line program as a child process on files made in temporary folders and checks
// exit codes, output and the store left behind. The update tests follow a folder from its first
// indexing to a repeat run with nothing to do, the convert tests compare the two converters, and
// the cards tests parse fixed markdown as JSON and as text. Folders are not shared between tests,
// but runs within one test can build on each other, so their order matters there.
QStringList lines_starting(const QStringList& lines, const QString& prefix) {
    QStringList found;
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            found.append(line);
    return found;
}

// One document holds one card and the other two, so the final line must say 2 docs and 3 cards;
// since the two totals differ, a swap of them would show.
TEST(UpdateCommand, ReportsEachDocumentInOrderThenTheCounts) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_cards_docx(dir.filePath(QStringLiteral("Aff.docx")), {QStringLiteral("One")});
    write_cards_docx(dir.filePath(QStringLiteral("Neg.docx")),
                     {QStringLiteral("Two"), QStringLiteral("Three")});

    const CliRun first = run_cli({QStringLiteral("update"), dir.path()});
    ASSERT_EQ(first.exit_code, 0) << first.err.toStdString();
    const QStringList lines = first.out_lines();
    const QStringList progress = lines_starting(lines, QStringLiteral("Processing "));
    ASSERT_EQ(progress.size(), 2) << first.out.toStdString();
    EXPECT_TRUE(progress.at(0).startsWith(QLatin1String("Processing 1/2: ")));
    EXPECT_TRUE(progress.at(1).startsWith(QLatin1String("Processing 2/2: ")));
    // "Processing 1/2: " is 16 characters long, so mid(16) leaves the bare file name. That holds
    // only while both numbers have one digit; with ten documents the prefix would grow.
    QStringList names = {progress.at(0).mid(16), progress.at(1).mid(16)};
    // Sorted because the test fixes the numbering 1/2, 2/2 but not which document is taken first.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Aff.docx"), QStringLiteral("Neg.docx")}));
    EXPECT_EQ(lines.last(), QStringLiteral("Updated 2 files. 2 docs, 3 cards cached."));
    EXPECT_TRUE(QDir(dir.path()).exists(QStringLiteral("tolvaris_cache.db")));

    // Nothing changed: no conversion, the counts at once.
    const CliRun second = run_cli({QStringLiteral("update"), dir.path()});
    ASSERT_EQ(second.exit_code, 0) << second.err.toStdString();
    // The second run works on the store the first one left, so a progress line here would mean
    // that an unchanged document was converted again.
    EXPECT_TRUE(lines_starting(second.out_lines(), QStringLiteral("Processing ")).isEmpty());
    EXPECT_EQ(second.out_lines().last(), QStringLiteral("Database up to date (2 docs, 3 cards)"));
}

// The folder is the argument as given: a name with a trailing space is
// another folder than the one without it.
TEST(UpdateCommand, TakesTheFolderNameAsGiven) {
    const QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString spaced = root.filePath(QStringLiteral("Evidence "));
    write_cards_docx(QDir(spaced).filePath(QStringLiteral("Aff.docx")), {QStringLiteral("One")});
    const CliRun run = run_cli({QStringLiteral("update"), spaced});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_TRUE(QDir(spaced).exists(QStringLiteral("tolvaris_cache.db")));
    // A program that trimmed its argument could create or use a sibling named "Evidence"; the two
    // checks together show that the store went into the spaced folder and that no such sibling
    // appeared.
    EXPECT_FALSE(QDir(root.path()).exists(QStringLiteral("Evidence")));
}

TEST(UpdateCommand, WithoutPandocSaysSoAndWritesNothing) {
    const QTemporaryDir dir;
    const QTemporaryDir empty_path;
    ASSERT_TRUE(dir.isValid() && empty_path.isValid());
    write_cards_docx(dir.filePath(QStringLiteral("Aff.docx")), {QStringLiteral("One")});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // insert replaces PATH in this copy of the environment only, so the child finds no pandoc by
    // name while the test process keeps its own PATH and the other variables stay as they were.
    env.insert(QStringLiteral("PATH"), empty_path.path());
    const CliRun run = run_cli({QStringLiteral("update"), QStringLiteral("--converter"),
                                QStringLiteral("pandoc"), dir.path()},
                               {}, env);
    EXPECT_EQ(run.exit_code, 1);
    expect_one_line_error(run, QStringLiteral("Pandoc is required."));
    // This also sets up the next run: it starts in the same folder with no store, so the document
    // still counts as new there.
    EXPECT_FALSE(QDir(dir.path()).exists(QStringLiteral("tolvaris_cache.db")));

    // The built-in converter needs no pandoc.
    const CliRun builtin = run_cli({QStringLiteral("update"), dir.path()}, {}, env);
    // Same folder and same empty PATH, but no --converter option, so success shows that the
    // default does not depend on pandoc. "Updated 1 files" shows that the refused run did not mark
    // the document as done.
    EXPECT_EQ(builtin.exit_code, 0) << builtin.err.toStdString();
    EXPECT_TRUE(builtin.out.contains(QLatin1String("Updated 1 files. 1 docs, 1 cards cached.")))
        << builtin.out.toStdString();
}

TEST(UpdateCommand, RefusesAnUnknownConverter) {
    const QTemporaryDir dir;
    const CliRun run = run_cli({QStringLiteral("update"), QStringLiteral("--converter"),
                                QStringLiteral("word"), dir.path()});
    // A value the command line does not accept ends with 2, whereas work that was tried and
    // failed, such as a missing pandoc or an unreadable document, ends with 1.
    EXPECT_EQ(run.exit_code, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("--converter takes builtin or pandoc")));
}

TEST(ConvertCommand, PrintsTheMarkdownOfADocument) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Aff.docx"));
    write_cards_docx(path, {QStringLiteral("Warming is slow")});
    for (const QString& converter : {QStringLiteral("builtin"), QStringLiteral("pandoc")}) {
        const CliRun run =
            run_cli({QStringLiteral("convert"), QStringLiteral("--converter"), converter, path});
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
        // The leading line feed in the pattern means the tag has to begin a line as a level-four
        // heading; the same words inside a paragraph would not match.
        EXPECT_TRUE(run.out.contains(QLatin1String("\n#### Warming is slow")))
            << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QLatin1String("**Smith 19**"))) << run.out.toStdString();
    }

    // Not a document: a clear failure, not empty output reported as success.
    const QString junk = dir.filePath(QStringLiteral("Junk.docx"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a word document");
    // Closing flushes QFile's buffer. Without it the child process could find an empty file
    // instead of the junk text.
    file.close();
    const CliRun bad = run_cli({QStringLiteral("convert"), junk});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_TRUE(bad.err.contains(QLatin1String("could not convert"))) << bad.err.toStdString();
    // The reason goes to standard output while the error goes to standard error. The zip message
    // is what ties this failure to the built-in converter, because "could not convert" alone would
    // match pandoc's message below as well.
    EXPECT_TRUE(bad.out.contains(
        QLatin1String("[EXTRACT FAIL] Junk.docx: not a .docx file (no zip archive)")))
        << bad.out.toStdString();
    const CliRun bad_pandoc = run_cli(
        {QStringLiteral("convert"), QStringLiteral("--converter"), QStringLiteral("pandoc"), junk});
    EXPECT_EQ(bad_pandoc.exit_code, 1);
    EXPECT_TRUE(bad_pandoc.err.contains(QLatin1String("pandoc could not convert")))
        << bad_pandoc.err.toStdString();
}

// The section markdown of two cards as pandoc writes them for a Verbatim
// document.
const char kMarkdown[] = "# Pocket\n\n## Hat\n\n### Block\n\n"
                         "#### Warming is *slow*\n\n"
                         "**Smith 19** (Jane Smith, 3/4/2019)\n\n"
                         "Evidence that [read this]{.underline} matters\n\n"
                         "#### Analysis without a citation {.analytic}\n\n"
                         "Our own reasoning.\n";

// GoogleTest builds a new fixture object for each test, so every test has its own folder with a
// fresh Aff.md and may add files beside it.
class CardsCommand : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. The file is closed when it goes out
    // of scope at the end of this method, so the markdown is on disk before a test starts the
    // program.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QFile file(md_path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kMarkdown);
    }
    QString md_path() const { return dir_.filePath(QStringLiteral("Aff.md")); }

    // Deletes the folder and whatever the test added to it when the fixture is destroyed.
    QTemporaryDir dir_;
};

TEST_F(CardsCommand, JsonRecordsCarryTheCardFieldsInOrder) {
    const CliRun run = run_cli({QStringLiteral("cards"), md_path(), QStringLiteral("--json")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const Json cards = run.json();
    ASSERT_TRUE(cards.is_array());
    ASSERT_EQ(cards.size(), 2u) << run.out.toStdString();
    // Compared as whole vectors, so a missing, extra or moved member fails the test. Both cards
    // must carry all twelve: the one without a citation has a null year, not an absent one.
    const std::vector<std::string> order = {"h1",
                                            "h2",
                                            "h3",
                                            "h4_raw",
                                            "h4_md",
                                            "is_analytic",
                                            "citation",
                                            "citation_md",
                                            "citation_year",
                                            "body_text",
                                            "emphasized_text",
                                            "section_md"};
    for (const Json& card : cards)
        EXPECT_EQ(keys_of(card), order);
    const Json& first = cards[0];
    EXPECT_EQ(first["h1"], "Pocket");
    EXPECT_EQ(first["h3"], "Block");
    // The raw tag drops the asterisks that the markdown tag on the next line keeps.
    EXPECT_EQ(first["h4_raw"], "Warming is slow");
    EXPECT_EQ(first["h4_md"], "Warming is *slow*");
    EXPECT_EQ(first["is_analytic"], false);
    EXPECT_EQ(first["citation_md"], "**Smith 19** (Jane Smith, 3/4/2019)");
    EXPECT_EQ(first["citation_year"], 2019);
    // Of "Evidence that [read this]{.underline} matters" only the bracketed words count as
    // emphasized; the plain words around them stay out.
    EXPECT_EQ(first["emphasized_text"], "read this");
    // The heading ends in {.analytic}, which must not show up in the tag.
    EXPECT_EQ(cards[1]["h4_raw"], "Analysis without a citation");
    EXPECT_EQ(cards[1]["is_analytic"], true);
    EXPECT_TRUE(cards[1]["citation_year"].is_null());
}

TEST_F(CardsCommand, TextListsCardsAndCount) {
    const CliRun run = run_cli({QStringLiteral("cards"), md_path()});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const QStringList lines = run.out_lines();
    // first() and last() must not be called on an empty list, so this has to stop the test before
    // them.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("1. Warming is slow"));
    EXPECT_TRUE(lines.contains(QStringLiteral("   in: Pocket > Hat > Block")));
    // The total includes the analytic, which has no citation.
    EXPECT_EQ(lines.last(), QStringLiteral("2 cards"));
}

// Markdown saved on Windows ends its lines with CR LF; the cards are the
// same as from the same text with LF.
TEST_F(CardsCommand, WindowsLineEndingsGiveTheSameCards) {
    const QString crlf_path = dir_.filePath(QStringLiteral("Windows.md"));
    QFile file(crlf_path);
    // Opened without QIODevice::Text, so Qt writes the bytes as given. With that flag, Windows
    // would expand each line feed again and the file would hold CR CR LF.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(kMarkdown).replace("\n", "\r\n"));
    file.close();
    const CliRun lf = run_cli({QStringLiteral("cards"), md_path(), QStringLiteral("--json")});
    const CliRun crlf = run_cli({QStringLiteral("cards"), crlf_path, QStringLiteral("--json")});
    ASSERT_EQ(crlf.exit_code, 0) << crlf.err.toStdString();
    // The records can be compared whole because none of their members names the source file, the
    // one other thing that differs between the runs. A carriage return left in any text,
    // section_md included, would fail here.
    EXPECT_EQ(crlf.json(), lf.json());
}

// A .docx goes through pandoc first; the tags come out as written.
TEST_F(CardsCommand, ReadsADocxThroughPandoc) {
    const QString path = dir_.filePath(QStringLiteral("Neg.docx"));
    write_cards_docx(path, kNegTags);
    const CliRun run = run_cli({QStringLiteral("cards"), path, QStringLiteral("--json")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const Json cards = run.json();
    ASSERT_EQ(cards.size(), 3u);
    // Records are matched to tags by position, so the cards must also come out in document order.
    EXPECT_EQ(cards[0]["h4_raw"], kNegTags.at(0).toStdString());
    EXPECT_EQ(cards[1]["h4_raw"], kNegTags.at(1).toStdString());
    EXPECT_EQ(cards[1]["citation_year"], 2019);
}

// Real evidence: curly quotes, escapes and long bodies still come out as one
// valid JSON array with as many records as the text listing counts.
TEST(CardsCorpus, RealDocumentGivesValidJsonRecords) {
    // A missing corpus folder, or a folder without this document, skips the test instead of
    // failing it, so the suite can run without the corpus.
    if (tolvaris::testing::corpus_dir().isEmpty())
        GTEST_SKIP() << tolvaris::testing::corpus_skip_message();
    const QString path =
        QDir(tolvaris::testing::corpus_dir()).filePath(QStringLiteral("real-23.p310.md"));
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "no real-23.p310.md in " << tolvaris::testing::corpus_dir();
    const CliRun json = run_cli({QStringLiteral("cards"), path, QStringLiteral("--json")});
    ASSERT_EQ(json.exit_code, 0) << json.err.toStdString();
    const Json cards = json.json();
    ASSERT_TRUE(cards.is_array());
    // A lower bound rather than an exact count: it catches a parse that finds almost nothing in a
    // long document.
    EXPECT_GT(cards.size(), 10u);
    // ASSERT ends the test at the first bad record, which avoids one failure per card.
    for (const Json& card : cards)
        ASSERT_EQ(keys_of(card).size(), 12u);
    const CliRun text = run_cli({QStringLiteral("cards"), path});
    ASSERT_EQ(text.exit_code, 0) << text.err.toStdString();
    // Two separate runs have to agree: an array of 57 records would need "57 cards" as the last
    // line of the listing.
    EXPECT_EQ(text.out_lines().last(), QStringLiteral("%1 cards").arg(cards.size()));
}

} // namespace
} // namespace tolvaris::cli_testing
