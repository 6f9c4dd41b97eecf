// status DIR: reads a store and never creates or changes one.

#include "cli_runner.h"
#include "docx_builder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <memory>

namespace tolvaris::cli_testing {
namespace {

// Runs status against a folder without a store, a file of junk, an empty file, another program's
// database and freshly built stores. The refusals must exit with 1 and one line of error, and the
// file's bytes are compared before and after the run. The junk case also puts search and update
// through the same check. Tests of a healthy store look at the printed lines and the JSON; those
// on the common fixture reach its library through dir_, the others build a folder of their own.
TEST(StatusCommand, FolderWithoutStoreFailsAndCreatesNone) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("--json")}}) {
        const CliRun run = run_cli(QStringList{QStringLiteral("status"), dir.path()} + extra);
        EXPECT_EQ(run.exit_code, 1);
        expect_one_line_error(run, QStringLiteral("no card store in "));
    }
    // SQLite creates a missing database when it is opened with the create flag, so an empty folder
    // shows that status did not open one that way.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Every command that opens a store refuses one that is not a store, and
// neither repairs nor replaces it: the user may still rescue the file.
class DamagedStoreTest : public ::testing::TestWithParam<QStringList> {};

TEST_P(DamagedStoreTest, FailsAndLeavesTheFileUnchanged) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Gives update a document it could store, so that its refusal is due to the damaged file and
    // not to an empty folder.
    write_cards_docx(dir.filePath(QStringLiteral("Aff.docx")), {QStringLiteral("One")});
    const QString db_path = dir.filePath(QStringLiteral("tolvaris_cache.db"));
    QByteArray junk;
    // The product wraps around in unsigned arithmetic and the cast keeps the low eight bits after
    // the shift: i = 0 gives 0, i = 1 gives 324027, stored as 187. An SQLite file starts with the
    // letter S, so the leading 0 already rules this one out.
    for (unsigned i = 0; i < 8192; ++i) // fixed "random" bytes, so a failure repeats
        junk.append(static_cast<char>((i * 2654435761u) >> 13));
    {
        // The inner scope closes the file, which flushes the junk to disk before the command reads
        // it.
        QFile db(db_path);
        ASSERT_TRUE(db.open(QIODevice::WriteOnly));
        db.write(junk);
    }
    const QStringList args = GetParam();
    // The folder goes in right after the command name: {"search", "one"} runs as search DIR one,
    // and {"status"} as status DIR, since mid(1) is then empty.
    const CliRun run = run_cli(QStringList{args.first(), dir.path()} + args.mid(1));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err_lines().size() == 1 &&
                run.err.contains(QLatin1String("not a usable card store")))
        << run.err.toStdString();
    QFile db(db_path);
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_EQ(db.readAll(), junk);
    // The two files are Aff.docx and the store itself.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "no journal or other file left beside the store";
}

// Update stands here without --rebuild, the option with which it moves such a file aside and
// builds a new store.
INSTANTIATE_TEST_SUITE_P(
    Commands, DamagedStoreTest,
    ::testing::Values(QStringList{QStringLiteral("status")},
                      QStringList{QStringLiteral("status"), QStringLiteral("--json")},
                      QStringList{QStringLiteral("search"), QStringLiteral("one")},
                      QStringList{QStringLiteral("update")}));

// A file that SQLite reads but that holds no store (an empty file, another
// program's database) is not turned into one by a command that only reports.
TEST(StatusCommand, FileWithoutStoreTablesIsReportedNotConverted) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db_path = dir.filePath(QStringLiteral("tolvaris_cache.db"));
    for (const bool foreign : {false, true}) {
        // Each round starts without a file. In the first there is nothing to remove, so the result
        // is not checked.
        QFile::remove(db_path);
        if (foreign) {
            SQLite::Database other(db_path.toStdString(),
                                   SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            other.exec("CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine')");
        } else {
            // SQLite takes a file of no bytes for a valid database without tables, so opening it
            // succeeds and the missing store has to be noticed by other means.
            QFile empty(db_path);
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        }
        QFile file(db_path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        // Closed here because the same QFile is opened again after the run, and open() fails on a
        // file that is still open.
        file.close();

        const CliRun run = run_cli({QStringLiteral("status"), dir.path()});
        EXPECT_EQ(run.exit_code, 1) << (foreign ? "other database" : "empty file");
        expect_one_line_error(run, QStringLiteral("holds no card store"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before) << (foreign ? "other database" : "empty file");
        file.close();
    }
}

// GoogleTest does not let TEST and TEST_F share a suite name, so the tests on the built library
// need a name other than StatusCommand.
class StatusOfLibrary : public BuiltLibraryTest {
protected:
};

TEST_F(StatusOfLibrary, PrintsTheCounts) {
    const CliRun run = run_cli({QStringLiteral("status"), dir_->path()});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const QStringList lines = run.out_lines();
    // The list is searched for a whole line, so "Documents: 20" would not pass for "Documents: 2".
    EXPECT_TRUE(lines.contains(QStringLiteral("Documents: 2"))) << run.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Cards: 5"))) << run.out.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("One-time upgrade needed: no")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Converter: builtin 2"))) << run.out.toStdString();
}

TEST_F(StatusOfLibrary, JsonHoldsTheSameInMemberOrder) {
    const QString db_path = QDir(dir_->path()).filePath(QStringLiteral("tolvaris_cache.db"));
    QFile db(db_path);
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    // A digest is enough to detect a change and keeps a failure message short, where the bytes
    // would print the whole store.
    const QByteArray before = QCryptographicHash::hash(db.readAll(), QCryptographicHash::Sha256);
    db.close();

    const CliRun run = run_cli({QStringLiteral("status"), dir_->path(), QStringLiteral("--json")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    const Json status = run.json();
    // Compares the names as an ordered list, so a member that is added, renamed or moved fails
    // here. The "health" member is absent because this run has no --health.
    EXPECT_EQ(keys_of(status),
              (std::vector<std::string>{"db_path", "documents", "cards", "schema_version",
                                        "year_logic_version", "converter", "needs_backfill",
                                        "collections", "database_check", "full_text_check"}));
    EXPECT_EQ(status["db_path"], db_path.toStdString());
    EXPECT_EQ(status["documents"], 2);
    EXPECT_EQ(status["cards"], 5);
    // Only the type of the two version numbers is checked, so raising either one does not break
    // this test.
    EXPECT_TRUE(status["schema_version"].is_number_integer());
    EXPECT_TRUE(status["year_logic_version"].is_number_integer());
    EXPECT_EQ(status["converter"], "builtin 2");
    EXPECT_EQ(status["needs_backfill"], false);
    ASSERT_TRUE(status["collections"].is_array());
    // The checks read the whole store: only --health runs them.
    EXPECT_EQ(status["database_check"], "not run (status --health runs it)");
    EXPECT_EQ(status["full_text_check"], "not run (status --health runs it)");
    const CliRun health = run_cli({QStringLiteral("status"), dir_->path(),
                                   QStringLiteral("--health"), QStringLiteral("--json")});
    ASSERT_EQ(health.exit_code, 0) << health.err.toStdString();
    EXPECT_EQ(health.json()["database_check"], "ok");
    EXPECT_EQ(health.json()["full_text_check"], "ok");

    // Reading a current store writes nothing.
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    // The first digest was taken before both runs, so this covers the one with --health too.
    EXPECT_EQ(QCryptographicHash::hash(db.readAll(), QCryptographicHash::Sha256), before);
}

} // namespace
} // namespace tolvaris::cli_testing

namespace tolvaris::cli_testing {
namespace {

// Cards that lack a citation or a body as written (a bare tag, a tag with
// only its citation) are stored as complete as they can be: a store just
// built from them needs no upgrade.
TEST(StatusCommand, CardsWithoutCitationOrBodyNeedNoUpgrade) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testing::DocxBuilder doc;
    // The next level-4 heading follows this tag at once, which leaves the card with neither
    // citation nor body.
    doc.heading(1, QStringLiteral("Pocket")).heading(4, QStringLiteral("A bare tag"));
    doc.heading(4, QStringLiteral("Only a citation"));
    doc.paragraph(QString(), {{QStringLiteral("Smith 19"), testing::DocxRun::Bold}});
    ASSERT_TRUE(doc.write(dir.filePath(QStringLiteral("Aff.docx"))));
    ASSERT_EQ(run_cli({QStringLiteral("update"), dir.path()}).exit_code, 0);

    const CliRun run = run_cli({QStringLiteral("status"), dir.path()});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    // Shows that both cards were stored; if update had dropped the incomplete ones, the check
    // below could pass for the wrong reason.
    EXPECT_TRUE(run.out_lines().contains(QStringLiteral("Cards: 2"))) << run.out.toStdString();
    EXPECT_TRUE(run.out_lines().contains(QStringLiteral("One-time upgrade needed: no")))
        << run.out.toStdString();
}

} // namespace
} // namespace tolvaris::cli_testing
