// The folder watcher on the real file system, in a temporary folder: with
// change notification and with the rescan that replaces it.

#include "index/folder_watcher.h"
#include "qt_print.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvaris {
namespace {

// Puts a FolderWatcher through the same file operations in each of its two modes. A test may write
// files first, which then count as already known, calls start(), changes the folder and lets
// run_for turn the event loop until the callbacks have filled changes_ or set gone_. The periods
// in which nothing may be reported are multiples of this settle time, so they grow with it.
constexpr int kSettleMs = 300;

enum class Watching { notification, rescan };

class FolderWatcherTest : public ::testing::TestWithParam<Watching> {
protected:
    // Processing events needs an application object, and a process may have only one, so an
    // existing one is used. The application keeps references to argc and argv, which is why they
    // are static.
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "tolvaris_index_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    // The watched folder lies one level below the temporary one, so a test can delete it while
    // dir_ remains valid.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = dir_.filePath(QStringLiteral("library"));
        ASSERT_TRUE(QDir().mkpath(root_));
    }

    // Kept apart from SetUp so that a test can place files before the watcher first looks.
    void start() {
        FolderWatcher::Options options;
        options.settle_ms = kSettleMs;
        options.use_notification = GetParam() == Watching::notification;
        // Rescans often, so a rescan can find a file half written.
        options.rescan_interval_ms = 100;
        watcher_ = std::make_unique<FolderWatcher>(
            root_, options,
            [this](const FolderChange& change) {
                // Called before the change is stored, so a test can look at the disk as it is at
                // the moment of the report.
                if (on_report_)
                    on_report_();
                changes_.push_back(change);
            },
            [this] { gone_ = true; });
        const auto expected = GetParam() == Watching::notification
                                  ? FolderWatcher::Mode::notification
                                  : FolderWatcher::Mode::rescan;
        // Without this check the notification tests could pass on rescans alone if the watcher had
        // fallen back to them.
        ASSERT_EQ(watcher_->mode(), expected) << watcher_->rescan_reason().toStdString();
    }

    [[nodiscard]] QString path(const QString& relative) const {
        return QDir(root_).filePath(relative);
    }

    // Creates missing parent folders. Without append an existing file is emptied first, and the
    // file is closed on return.
    void write(const QString& relative, const QByteArray& bytes, bool append = false) const {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(append ? QIODevice::Append : QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Runs the event loop for `ms`, or until `count` changes were reported.
    void run_for(int ms, size_t count = SIZE_MAX) {
        const QDeadlineTimer deadline(ms);
        // The count is compared with the total since the start of the test, not with new reports.
        // The default can't be reached, so only the time limit or the loss of the folder ends such
        // a wait.
        while (!deadline.hasExpired() && changes_.size() < count && !gone_) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    }

    // Waits for the next report and then as long again for a second one
    // that must not come.
    FolderChange one_change() {
        const size_t before = changes_.size();
        run_for(5000, before + 1);
        // Also fails when two reports arrive during the same turn of the loop.
        if (changes_.size() != before + 1) {
            ADD_FAILURE() << "no change reported";
            return {};
        }
        // Three settle times, 900 ms, in which a late second report would show.
        run_for(3 * kSettleMs);
        EXPECT_EQ(changes_.size(), before + 1) << "reported more than once";
        return changes_.at(before);
    }

    // Declared before the watcher and so destroyed after it: the folder is removed once nothing
    // watches it.
    QTemporaryDir dir_;
    QString root_;
    std::unique_ptr<FolderWatcher> watcher_;
    std::vector<FolderChange> changes_;
    std::function<void()> on_report_; // called as a change is reported
    bool gone_ = false;
};

TEST_P(FolderWatcherTest, ReportsCreateChangeRenameAndDelete) {
    // Exists before the start, so it must not appear among the added files below.
    write(QStringLiteral("old.docx"), "kept");
    start();
    write(QStringLiteral("a.docx"), "first");
    FolderChange change = one_change();
    EXPECT_EQ(change.added, QStringList{path(QStringLiteral("a.docx"))});
    EXPECT_TRUE(change.changed.isEmpty() && change.removed.isEmpty());

    // Appending takes the file from 5 to 14 bytes, so the change shows in its size as well as in
    // its time.
    write(QStringLiteral("a.docx"), " and more", true);
    EXPECT_EQ(one_change().changed, QStringList{path(QStringLiteral("a.docx"))});

    // A rename has no kind of its own: the old path is removed and the new one added, both in one
    // report.
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("a.docx")), path(QStringLiteral("b.docx"))));
    change = one_change();
    EXPECT_EQ(change.removed, QStringList{path(QStringLiteral("a.docx"))});
    EXPECT_EQ(change.added, QStringList{path(QStringLiteral("b.docx"))});

    ASSERT_TRUE(QFile::remove(path(QStringLiteral("b.docx"))));
    change = one_change();
    EXPECT_EQ(change.removed, QStringList{path(QStringLiteral("b.docx"))});
    EXPECT_EQ(change.documents(), 1);
}

// Written in chunks, each sooner than the settle time after the last: one
// report, once the file is whole.
TEST_P(FolderWatcherTest, WaitsForAFileStillBeingWritten) {
    qint64 size_when_reported = 0;
    on_report_ = [&] { size_when_reported = QFileInfo(path(QStringLiteral("big.docx"))).size(); };
    start();
    for (int chunk = 0; chunk < 6; ++chunk) {
        // The first chunk creates the file and the other five append, which makes 6 times 1000
        // bytes.
        write(QStringLiteral("big.docx"), QByteArray(1000, 'x'), chunk > 0);
        // 100 ms against a settle time of 300 ms, so the file never rests long enough between
        // chunks.
        run_for(kSettleMs / 3);
    }
    EXPECT_TRUE(changes_.empty()) << "reported while still being written";
    EXPECT_EQ(one_change().added, QStringList{path(QStringLiteral("big.docx"))});
    EXPECT_EQ(size_when_reported, 6000);
}

TEST_P(FolderWatcherTest, ABurstOfAHundredFilesIsOneChange) {
    start();
    // The files go into folder0 to folder4, 20 in each. These folders appear only after the start,
    // so their contents must be found as well.
    for (int file_no = 0; file_no < 100; ++file_no)
        write(QStringLiteral("folder%1/doc%2.docx").arg(file_no % 5).arg(file_no),
              QByteArray::number(file_no));
    EXPECT_EQ(one_change().added.size(), 100);
}

TEST_P(FolderWatcherTest, OfficeLockAndTemporaryFilesAreNoDocuments) {
    start();
    for (const char* name : {"~$Aff.docx", ".~lock.Aff.docx#", "~WRL0001.tmp", "notes.txt",
                             "tolvaris_cache.db", "tolvaris_cache.db-journal"})
        write(QString::fromUtf8(name), "lock");
    run_for(4 * kSettleMs);
    EXPECT_TRUE(changes_.empty());
    // A real document must still be reported, which shows that the silence before came from the
    // names and not from a watcher that had stopped.
    write(QStringLiteral("Aff.docx"), "doc");
    EXPECT_EQ(one_change().added, QStringList{path(QStringLiteral("Aff.docx"))});
}

TEST_P(FolderWatcherTest, AFolderRemovedUnderTheWatcher) {
    write(QStringLiteral("sub/deeper/a.docx"), "a");
    write(QStringLiteral("sub/b.docx"), "b");
    write(QStringLiteral("top.docx"), "top");
    start();
    // A folder created after the start is watched too.
    write(QStringLiteral("new/c.docx"), "c");
    EXPECT_EQ(one_change().added, QStringList{path(QStringLiteral("new/c.docx"))});

    ASSERT_TRUE(QDir(path(QStringLiteral("sub"))).removeRecursively());
    // The comparison depends on order, and "sub/b.docx" sorts before "sub/deeper/a.docx". The
    // extra parentheses keep the commas of the list from splitting the macro's arguments.
    EXPECT_EQ(one_change().removed, (QStringList{path(QStringLiteral("sub/b.docx")),
                                                 path(QStringLiteral("sub/deeper/a.docx"))}));

    ASSERT_TRUE(QDir(root_).removeRecursively());
    // Returns as soon as gone_ is set; the five seconds are only the limit.
    run_for(5000);
    EXPECT_TRUE(gone_);
    // Still the two reports from above: losing the whole folder is told through gone_, not as the
    // removal of top.docx and new/c.docx.
    EXPECT_EQ(changes_.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Modes, FolderWatcherTest,
                         ::testing::Values(Watching::notification, Watching::rescan),
                         [](const auto& info) {
                             return std::string(
                                 info.param == Watching::notification ? "Notification" : "Rescan");
                         });

TEST(FolderWatcherText, SaysHowItWatches) {
    static int argc = 1;
    static char name[] = "tolvaris_index_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        static QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    FolderWatcher::Options options;
    options.use_notification = false;
    // The callbacks can be empty because no events are processed here. The interval is left at its
    // default, which the expected text gives as 5 minutes.
    const FolderWatcher watcher(dir.path(), options, {}, {});
    EXPECT_EQ(watcher.mode_text(),
              QStringLiteral("a rescan every 5 min (change notification is switched off)"));
}

} // namespace
} // namespace tolvaris
