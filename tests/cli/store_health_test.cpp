// How commands meet a store that is damaged, foreign, empty or busy: a
// one-line error naming the store and the way out, a non-zero exit, and never
// a write into a file that is not a card store.

#include "cli_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

namespace tolvaris::cli_testing {
namespace {

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString store_path(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("tolvaris_cache.db"));
}

// Another program's SQLite database under the store's name is left as it is
// by every command, the update included.
class ForeignStoreTest : public ::testing::TestWithParam<QStringList> {};

TEST_P(ForeignStoreTest, IsNeverWritten) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_cards_docx(dir.filePath(QStringLiteral("Aff.docx")), {QStringLiteral("One")});
    {
        SQLite::Database other(store_path(dir).toStdString(),
                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        other.exec("CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine')");
    }
    const QByteArray before = read_all(store_path(dir));
    const QStringList args = GetParam();
    const CliRun run = run_cli(QStringList{args.first(), dir.path()} + args.mid(1));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err_lines().size(), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("tolvaris_cache.db")) &&
                (run.err.contains(QLatin1String("not a card store")) ||
                 run.err.contains(QLatin1String("holds no card store"))))
        << run.err.toStdString();
    EXPECT_EQ(read_all(store_path(dir)), before);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ForeignStoreTest,
    ::testing::Values(QStringList{QStringLiteral("search"), QStringLiteral("one")},
                      QStringList{QStringLiteral("render"), QStringLiteral("1"),
                                  QStringLiteral("--as"), QStringLiteral("plain")},
                      QStringList{QStringLiteral("update")},
                      QStringList{QStringLiteral("status")}));

// A store file of no bytes (an update killed at once) is no store to a
// reader, which says so and leaves it; the next update builds the store in it.
TEST(EmptyStoreFile, ReadersReportItAndUpdateBuildsTheStore) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_cards_docx(dir.filePath(QStringLiteral("Aff.docx")), {QStringLiteral("One card")});
    {
        QFile empty(store_path(dir));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    const CliRun search = run_cli({QStringLiteral("search"), dir.path(), QStringLiteral("card")});
    EXPECT_EQ(search.exit_code, 1);
    expect_one_line_error(search, QStringLiteral("No database found in"));
    EXPECT_EQ(QFileInfo(store_path(dir)).size(), 0);

    const CliRun update = run_cli({QStringLiteral("update"), dir.path()});
    ASSERT_EQ(update.exit_code, 0) << update.err.toStdString();
    const CliRun again = run_cli({QStringLiteral("search"), dir.path(), QStringLiteral("card")});
    EXPECT_EQ(again.exit_code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out_lines().contains(QStringLiteral("1 card"))) << again.out.toStdString();
}

// A library whose full-text index is then damaged on purpose.
class DamagedIndexTest : public ::testing::Test {
protected:
    QTemporaryDir dir_;

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_NO_FATAL_FAILURE(build_library(dir_.path()));
        SQLite::Database db(store_path(dir_).toStdString(), SQLite::OPEN_READWRITE);
        // Cuts the index's term pages short, as a torn write would, leaving
        // its structure record.
        db.exec("UPDATE cards_fts_data SET block = substr(block, 1, length(block) / 2)"
                " WHERE id > 10");
    }
};

TEST_F(DamagedIndexTest, SearchAndHealthCheckFailNamingTheWayOut) {
    const CliRun search =
        run_cli({QStringLiteral("search"), dir_.path(), QStringLiteral("nuclear")});
    EXPECT_EQ(search.exit_code, 1);
    expect_one_line_error(search, QStringLiteral("full-text index of"));
    EXPECT_TRUE(search.err.contains(QLatin1String("rebuilds it"))) << search.err.toStdString();

    const CliRun health =
        run_cli({QStringLiteral("status"), QStringLiteral("--health"), dir_.path()});
    EXPECT_EQ(health.exit_code, 1);
    EXPECT_TRUE(health.out_lines().contains(QStringLiteral("Database check: ok")))
        << health.out.toStdString();
    EXPECT_FALSE(health.out_lines().contains(QStringLiteral("Full-text index check: ok")));
    EXPECT_EQ(health.err_lines().size(), 1) << health.err.toStdString();
    EXPECT_TRUE(health.err.contains(QLatin1String("full-text index"))) << health.err.toStdString();

    // A plain status runs no check, but tells the damage found before.
    const CliRun status = run_cli({QStringLiteral("status"), dir_.path()});
    EXPECT_EQ(status.exit_code, 1);
    EXPECT_TRUE(status.err.contains(QLatin1String("rebuilds it"))) << status.err.toStdString();
}

// The full-text check reads the whole store: an update with nothing to do
// and a plain status do not run it, so damage nobody has met stays unseen.
TEST_F(DamagedIndexTest, NoChangeUpdateAndPlainStatusRunNoCheck) {
    const CliRun update = run_cli({QStringLiteral("update"), dir_.path()});
    ASSERT_EQ(update.exit_code, 0) << update.err.toStdString();
    EXPECT_FALSE(update.out.contains(QLatin1String("Rebuilt"))) << update.out.toStdString();
    const CliRun status = run_cli({QStringLiteral("status"), dir_.path()});
    EXPECT_EQ(status.exit_code, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out_lines().contains(
        QStringLiteral("Full-text index check: not run (status --health runs it)")))
        << status.out.toStdString();
    SQLite::Database db(store_path(dir_).toStdString(), SQLite::OPEN_READWRITE);
    EXPECT_THROW(db.exec("INSERT INTO cards_fts(cards_fts, rank) VALUES ('integrity-check', 1)"),
                 SQLite::Exception)
        << "the update left the damaged index as it was";
}

// Whoever meets the damage first, the next update mends it, once.
class UpdateAfterDamageFound : public DamagedIndexTest,
                               public ::testing::WithParamInterface<QStringList> {};

TEST_P(UpdateAfterDamageFound, RebuildsTheIndex) {
    QStringList finder = GetParam();
    finder.insert(1, dir_.path());
    EXPECT_EQ(run_cli(finder).exit_code, 1);
    const CliRun update = run_cli({QStringLiteral("update"), dir_.path()});
    ASSERT_EQ(update.exit_code, 0) << update.err.toStdString();
    EXPECT_TRUE(update.out.contains(QLatin1String("Rebuilt the damaged full-text index")))
        << update.out.toStdString();
    const CliRun search =
        run_cli({QStringLiteral("search"), dir_.path(), QStringLiteral("nuclear")});
    EXPECT_EQ(search.exit_code, 0) << search.err.toStdString();
    EXPECT_FALSE(search.out.contains(QLatin1String("No matching")));
    EXPECT_EQ(run_cli({QStringLiteral("status"), dir_.path()}).exit_code, 0);
    EXPECT_EQ(
        run_cli({QStringLiteral("status"), QStringLiteral("--health"), dir_.path()}).exit_code, 0);
    const CliRun again = run_cli({QStringLiteral("update"), dir_.path()});
    EXPECT_FALSE(again.out.contains(QLatin1String("Rebuilt"))) << again.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Finders, UpdateAfterDamageFound,
    ::testing::Values(QStringList{QStringLiteral("search"), QStringLiteral("nuclear")},
                      QStringList{QStringLiteral("status"), QStringLiteral("--health")}));

// A store SQLite cannot read is moved aside, never deleted, when the user
// asks for a new one; the update then builds it from the documents.
TEST(DamagedStore, UpdateRebuildMovesItAsideAndBuildsANewStore) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    write_cards_docx(dir.filePath(QStringLiteral("Aff.docx")), {QStringLiteral("One card")});
    const QByteArray junk(4096, 'x');
    {
        QFile db(store_path(dir));
        ASSERT_TRUE(db.open(QIODevice::WriteOnly));
        db.write(junk);
    }
    const CliRun refused = run_cli({QStringLiteral("search"), dir.path(), QStringLiteral("card")});
    EXPECT_EQ(refused.exit_code, 1);
    expect_one_line_error(refused, QStringLiteral("update --rebuild"));

    const CliRun rebuild =
        run_cli({QStringLiteral("update"), QStringLiteral("--rebuild"), dir.path()});
    ASSERT_EQ(rebuild.exit_code, 0) << rebuild.err.toStdString();
    const QStringList kept =
        QDir(dir.path()).entryList({QStringLiteral("tolvaris_cache.db.damaged-*")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(read_all(dir.filePath(kept.first())), junk);
    const CliRun search = run_cli({QStringLiteral("search"), dir.path(), QStringLiteral("card")});
    EXPECT_EQ(search.exit_code, 0) << search.err.toStdString();
    EXPECT_TRUE(search.out_lines().contains(QStringLiteral("1 card"))) << search.out.toStdString();
}

// Readers take no write lock: with another connection holding it (an update
// between documents, a database browser), search, render and status answer
// at once instead of failing with "database is locked".
class WriteLockedStore : public BuiltLibraryTest {};

TEST_F(WriteLockedStore, ReadersStillAnswer) {
    SQLite::Database writer(
        QDir(dir_->path()).filePath(QStringLiteral("tolvaris_cache.db")).toStdString(),
        SQLite::OPEN_READWRITE);
    writer.exec("BEGIN IMMEDIATE");
    const CliRun search =
        run_cli({QStringLiteral("search"), dir_->path(), QStringLiteral("nuclear")});
    EXPECT_EQ(search.exit_code, 0) << search.err.toStdString();
    EXPECT_TRUE(search.out_lines().contains(QStringLiteral("2 cards"))) << search.out.toStdString();
    const CliRun render = run_cli({QStringLiteral("render"), dir_->path(), QStringLiteral("1"),
                                   QStringLiteral("--as"), QStringLiteral("plain")});
    EXPECT_EQ(render.exit_code, 0) << render.err.toStdString();
    writer.exec("ROLLBACK");
}

} // namespace
} // namespace tolvaris::cli_testing

namespace tolvaris::cli_testing {
namespace {

TEST(SearchLimits, TooManyTermsIsAOneLineUsageError) {
    QStringList terms;
    for (int term_idx = 0; term_idx < 100; ++term_idx)
        terms << QStringLiteral("w%1").arg(term_idx);
    const QTemporaryDir dir;
    const CliRun run =
        run_cli({QStringLiteral("search"), dir.path(), terms.join(QLatin1Char(';'))});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.err.startsWith(QLatin1String("tolvaris-cli: Too many search terms")))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
}

} // namespace
} // namespace tolvaris::cli_testing
