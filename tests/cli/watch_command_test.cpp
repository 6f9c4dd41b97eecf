// watch DIR as a user runs it: a saved document becomes searchable without
// an update command, and Ctrl+C ends the watch cleanly.

#include "cli_runner.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace tolvaris::cli_testing {
namespace {

// Each test starts the program as a child process on dir_, follows its output with wait_for_line,
// and then waits for it to exit. GoogleTest builds a new fixture for every test, so folder,
// process and collected lines are not shared.
class WatchCommand : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no watch is started on an
    // invalid folder.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // The ASSERT leaves this helper, not the calling test. If the program does not start, the test
    // carries on to wait_for_line, which returns false because the process is not running.
    void start(const QStringList& options) {
        watch_.start(QStringLiteral(TOLVARIS_CLI_PATH),
                     QStringList{QStringLiteral("watch"), dir_.path()} + options);
        ASSERT_TRUE(watch_.waitForStarted());
    }

    // Reads standard output until a line starts with `prefix`.
    bool wait_for_line(const QString& prefix, int ms = 10000) {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            // Buffered lines are read before the state is checked, so the last output of a process
            // that has already ended is still seen.
            while (watch_.canReadLine()) {
                const QString line = QString::fromUtf8(watch_.readLine()).trimmed();
                // The line is recorded before it is compared. After a match seen_.last() is
                // therefore the matching line, and after a time-out seen_ shows all that was read.
                // An empty prefix accepts the next line, whatever it says.
                seen_.append(line);
                if (line.startsWith(prefix))
                    return true;
            }
            if (watch_.state() == QProcess::NotRunning)
                return false;
            // No event loop runs in these tests, so this call is what lets QProcess take in output
            // and notice the exit. The short wait keeps the deadline checked.
            watch_.waitForReadyRead(100);
        }
        return false;
    }

    QTemporaryDir dir_;
    // Declared after dir_ and so destroyed before it: a watch still running after a failed test is
    // killed before its folder is deleted.
    QProcess watch_;
    QStringList seen_;
};

TEST_F(WatchCommand, OnceStoresTheNextSavedDocument) {
    start({QStringLiteral("--once"), QStringLiteral("--settle"), QStringLiteral("200")});
    ASSERT_TRUE(wait_for_line(QStringLiteral("Watching "))) << seen_.join(u'\n').toStdString();
    EXPECT_TRUE(seen_.last().endsWith(QLatin1String("by change notification")))
        << seen_.last().toStdString();
    // The document is saved only after the "Watching " line, so it reaches a watch that is already
    // running.
    write_cards_docx(dir_.filePath(QStringLiteral("Aff.docx")), {QStringLiteral("Walrus tusks")});
    ASSERT_TRUE(watch_.waitForFinished(15000));
    EXPECT_EQ(watch_.exitCode(), 0) << watch_.readAllStandardError().toStdString();
    // readAll returns what wait_for_line has not taken, so the first line is not in it. Splitting
    // empty output also gives one entry, so it is the text check below that proves the update was
    // reported.
    const QStringList rest = QString::fromUtf8(watch_.readAll()).trimmed().split(u'\n');
    ASSERT_EQ(rest.size(), 1) << rest.join(u'\n').toStdString();
    EXPECT_TRUE(rest.first().endsWith(QLatin1String("Updated 1 files. 1 docs, 1 cards cached.")))
        << rest.first().toStdString();

    // A second process does the search, so the card must have reached the store in the folder and
    // not just the watcher's memory.
    const CliRun search =
        run_cli({QStringLiteral("search"), dir_.path(), QStringLiteral("walrus")});
    EXPECT_EQ(search.out_lines().last(), QStringLiteral("1 card")) << search.out.toStdString();
}

#ifndef Q_OS_WIN
// The document is written before the start, so the catch-up update has one file to store. The
// signal is sent after that update has been reported.
TEST_F(WatchCommand, InterruptEndsTheWatchCleanly) {
    write_cards_docx(dir_.filePath(QStringLiteral("Neg.docx")), {QStringLiteral("Zebra herds")});
    start({QStringLiteral("--rescan")});
    ASSERT_TRUE(wait_for_line(QStringLiteral("Watching "))) << seen_.join(u'\n').toStdString();
    EXPECT_TRUE(seen_.last().contains(QLatin1String("a rescan every 5 min")));
    // The catch-up update stores what changed while nobody watched.
    ASSERT_TRUE(wait_for_line(QString())) << seen_.join(u'\n').toStdString();
    EXPECT_TRUE(seen_.last().endsWith(QLatin1String("Updated 1 files. 1 docs, 1 cards cached.")))
        << seen_.last().toStdString();
    ::kill(static_cast<pid_t>(watch_.processId()), SIGINT);
    ASSERT_TRUE(watch_.waitForFinished(5000));
    // A process that dies from an unhandled SIGINT is reported as CrashExit, so NormalExit shows
    // that the program dealt with the signal itself.
    EXPECT_EQ(watch_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(watch_.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(watch_.readAll()).trimmed(), QStringLiteral("Stopped watching."));
}
#endif

// The catch-up line is awaited first, so the folder disappears from under a waiting watch and not
// during its first update.
TEST_F(WatchCommand, EndsWithAnErrorWhenTheFolderIsRemoved) {
    start({QStringLiteral("--settle"), QStringLiteral("200")});
    ASSERT_TRUE(wait_for_line(QStringLiteral("Watching ")));
    ASSERT_TRUE(wait_for_line(QString())); // the catch-up update
    ASSERT_TRUE(QDir(dir_.path()).removeRecursively());
    ASSERT_TRUE(watch_.waitForFinished(10000));
    EXPECT_EQ(watch_.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(watch_.readAllStandardError())
                    .contains(QLatin1String("was removed or moved; stopped watching")));
}

} // namespace
} // namespace tolvaris::cli_testing
