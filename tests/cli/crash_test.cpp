// An update killed with SIGKILL at any moment leaves a store that SQLite and
// the full-text index call sound, that `status` reads, and that the next
// update completes: nothing a finished update would have stored is lost.
//
// The kill moments are drawn from a seed printed with every failure; set
// TOLVARIS_CRASH_SEED to that number to run the same moments again.

#include "cli_runner.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>

namespace tolvaris::cli_testing {
namespace {

constexpr int kTrials = 10;

// A few documents of the sample library, one of them in a sub-folder, so a
// whole update takes a fraction of a second.
void copy_small_library(const QString& target) {
    const QDir samples(QStringLiteral(TOLVARIS_SAMPLES_DIR));
    for (const char* name : {"Orbital Debris Aff.docx", "Orbital Debris Neg.docx",
                             "Energy/Grid Storage Aff.docx", "Energy/Grid Storage Answers.docx"}) {
        const QString relative = QString::fromUtf8(name);
        const QString to = QDir(target).filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).absolutePath()));
        ASSERT_TRUE(QFile::copy(samples.filePath(relative), to)) << name;
    }
}

QString store_of(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("tolvaris_cache.db"));
}

struct Counts {
    std::int64_t documents = -1;
    std::int64_t cards = -1;
    bool operator==(const Counts&) const = default;
};

void PrintTo(const Counts& counts, std::ostream* os) {
    *os << counts.documents << " documents, " << counts.cards << " cards";
}

Counts counts_of(const QString& dir) {
    SQLite::Database db(store_of(dir).toStdString(), SQLite::OPEN_READONLY);
    return {db.execAndGet("SELECT count(*) FROM documents").getInt64(),
            db.execAndGet("SELECT count(*) FROM cards").getInt64()};
}

// SQLite's own check of the file and the full-text index's check of itself;
// empty when both pass, else what failed.
std::string integrity_problem(const QString& dir) {
    try {
        SQLite::Database db(store_of(dir).toStdString(), SQLite::OPEN_READWRITE);
        const std::string result = db.execAndGet("PRAGMA integrity_check").getString();
        if (result != "ok")
            return "integrity_check: " + result;
        if (!db.tableExists("cards_fts"))
            return {}; // killed before the first commit: an empty database
        db.exec("INSERT INTO cards_fts(cards_fts, rank) VALUES('integrity-check', 1)");
    } catch (const SQLite::Exception& error) {
        return error.what();
    }
    return {};
}

// Whether the store file holds a committed cards table.
bool holds_cards_table(const QString& dir) {
    if (QFileInfo(store_of(dir)).size() == 0)
        return false;
    const SQLite::Database db(store_of(dir).toStdString(), SQLite::OPEN_READWRITE);
    return db.tableExists("cards");
}

// Starts `tolvaris-cli update dir` and kills it after `after_ms`; the number
// of milliseconds it really ran, or nothing when it finished first.
std::optional<qint64> kill_update_after(const QString& dir, int after_ms) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    process.start(QStringLiteral(TOLVARIS_CLI_PATH), {QStringLiteral("update"), dir});
    clock.start();
    EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    if (process.waitForFinished(after_ms))
        return std::nullopt;
    process.kill(); // SIGKILL
    process.waitForFinished(10000);
    return clock.elapsed();
}

TEST(KilledUpdate, LeavesASoundStoreThatTheNextUpdateCompletes) {
    const QTemporaryDir reference;
    ASSERT_TRUE(reference.isValid());
    copy_small_library(reference.path());
    QElapsedTimer clock;
    clock.start();
    const CliRun full = run_cli({QStringLiteral("update"), reference.path()});
    const qint64 run_ms = clock.elapsed();
    if (full.exit_code != 0 || !QFileInfo::exists(store_of(reference.path())))
        GTEST_SKIP() << "the sample documents could not be indexed: " << full.err.toStdString();
    const Counts expected = counts_of(reference.path());
    ASSERT_GT(expected.cards, 0);

    const QString seed_text = qEnvironmentVariable("TOLVARIS_CRASH_SEED");
    const std::uint32_t seed =
        seed_text.isEmpty() ? std::random_device{}() : seed_text.toUInt(nullptr, 10);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);

    // One moment in each tenth of the update's run, so the kills reach the
    // first milliseconds (store being created) as well as the last writes.
    const double slot = static_cast<double>(run_ms) / kTrials;
    for (int trial = 0; trial < kTrials; ++trial) {
        const int moment = static_cast<int>(
            std::uniform_real_distribution<double>(slot * trial, slot * (trial + 1))(random));
        SCOPED_TRACE(::testing::Message()
                     << "TOLVARIS_CRASH_SEED=" << seed << ", trial " << trial << ", kill after "
                     << moment << " ms of a " << run_ms << " ms update");
        const QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        copy_small_library(dir.path());
        kill_update_after(dir.path(), moment);

        // status first: it is the first reader of what the kill left.
        const CliRun status = run_cli({QStringLiteral("status"), dir.path()});
        if (status.exit_code == 1) {
            // Killed before the store's first commit: there is no store yet,
            // which status says in its one line with the way out.
            EXPECT_TRUE(status.err.contains(QLatin1String("no card store")) ||
                        status.err.contains(QLatin1String("No database found")))
                << status.err.toStdString();
            EXPECT_FALSE(holds_cards_table(dir.path()));
        } else {
            EXPECT_EQ(status.exit_code, 0) << status.err.toStdString();
        }
        if (QFileInfo(store_of(dir.path())).size() > 0) {
            EXPECT_EQ(integrity_problem(dir.path()), std::string());
        }

        const CliRun resumed = run_cli({QStringLiteral("update"), dir.path()});
        EXPECT_EQ(resumed.exit_code, 0) << resumed.err.toStdString();
        EXPECT_EQ(integrity_problem(dir.path()), std::string());
        EXPECT_EQ(counts_of(dir.path()), expected);
        EXPECT_EQ(run_cli({QStringLiteral("status"), dir.path()}).exit_code, 0);
    }
}

// What a kill inside a transaction leaves, made without a kill: the store
// and its journal copied while a transaction that removes every card and
// grows the file is open. The first
// command to read it is a reader, which must roll the journal back rather
// than fail on it.
TEST(KilledUpdate, AReaderRollsBackTheJournalItLeft) {
    const QTemporaryDir source;
    const QTemporaryDir dir;
    ASSERT_TRUE(source.isValid() && dir.isValid());
    write_cards_docx(QDir(source.path()).filePath(QStringLiteral("Aff.docx")),
                     {QStringLiteral("Nuclear war causes extinction")});
    ASSERT_EQ(run_cli({QStringLiteral("update"), source.path()}).exit_code, 0);
    const Counts before = counts_of(source.path());
    {
        SQLite::Database db(store_of(source.path()).toStdString(), SQLite::OPEN_READWRITE);
        // A small page cache spills the transaction's pages into the file,
        // which grows past its committed size, as a long update's does.
        db.exec("PRAGMA cache_size = 4; BEGIN IMMEDIATE; DELETE FROM cards;"
                "CREATE TABLE filler(x); INSERT INTO filler VALUES (randomblob(300000))");
        ASSERT_TRUE(QFile::copy(store_of(source.path()), store_of(dir.path())));
        ASSERT_TRUE(QFile::copy(store_of(source.path()) + QStringLiteral("-journal"),
                                store_of(dir.path()) + QStringLiteral("-journal")));
        db.exec("ROLLBACK");
    }
    const CliRun search =
        run_cli({QStringLiteral("search"), dir.path(), QStringLiteral("extinction")});
    EXPECT_EQ(search.exit_code, 0) << search.err.toStdString();
    EXPECT_TRUE(search.out_lines().contains(QStringLiteral("1 card"))) << search.out.toStdString();
    const CliRun status = run_cli({QStringLiteral("status"), dir.path()});
    EXPECT_EQ(status.exit_code, 0) << status.err.toStdString();
    EXPECT_EQ(integrity_problem(dir.path()), std::string());
    EXPECT_EQ(counts_of(dir.path()), before);
}

} // namespace
} // namespace tolvaris::cli_testing
