#pragma once

// Keeps watch over a folder of documents and says, once things have settled,
// which documents were added, changed or removed. Change notification (inotify
// on Linux, Qt's folder watcher elsewhere) only wakes the watcher; what
// changed is always found by comparing listings of the documents' sizes and
// modification times, so a missed or overflowing notification loses nothing.
// Where notification cannot serve the folder (network and FUSE mounts, the
// system's watch limit, a platform without it) the listing is taken again
// every few minutes instead.
//
// Settling: a burst of changes (a sync client writing 100 files) is reported
// once, after no change has been seen for `settle_ms`. Notified, every write
// is an event, so a document still being written holds the report back; a
// rescan waits for a document whose size or time still changes, or that was
// written less than `settle_ms` ago. Word's and LibreOffice's lock and temporary files are never
// documents.
//
// The watcher lives on the thread that creates it and needs that thread's
// event loop; its callbacks run there. Uses Qt Core only.

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;

namespace tolvaris {

struct FileStamp {
    qint64 size = 0;
    qint64 modified_ms = 0; // milliseconds since the epoch
    bool operator==(const FileStamp&) const = default;
};

// Document path -> stamp, for every document the index update would find.
using FolderListing = QHash<QString, FileStamp>;

// The documents of `directory` as the index update finds them, with stamps.
[[nodiscard]] FolderListing list_folder_documents(const QString& directory);

struct FolderChange {
    QStringList added;   // sorted
    QStringList changed; // sorted
    QStringList removed; // sorted; a renamed document is removed and added
    [[nodiscard]] bool empty() const {
        return added.isEmpty() && changed.isEmpty() && removed.isEmpty();
    }
    [[nodiscard]] qsizetype documents() const {
        return added.size() + changed.size() + removed.size();
    }
};

[[nodiscard]] FolderChange compare_listings(const FolderListing& before,
                                            const FolderListing& after);

// Word's owner files ("~$Aff.docx"), LibreOffice's lock files
// (".~lock.Aff.docx#") and Word's temporary files ("~WRL0001.tmp").
[[nodiscard]] bool is_office_lock_or_temporary(const QString& file_name);

// What wakes the watcher. Implementations call `wake` when something below
// the folder may concern a document, `gone` when the folder itself was
// removed or moved away, and `failed` when they can no longer cover the
// tree (the watch limit reached for a new folder); after `failed` they call
// nothing more.
class ChangeNotifier {
public:
    virtual ~ChangeNotifier() = default;
};

struct NotifierCallbacks {
    std::function<void()> wake;
    std::function<void()> gone;
    std::function<void(const QString& reason)> failed;
};

// Starts change notification for the tree below `directory`, or returns null
// and says why in `reason` ("the folder is on a network or FUSE file
// system", ...). One implementation per platform.
[[nodiscard]] std::unique_ptr<ChangeNotifier>
start_change_notifier(const QString& directory, NotifierCallbacks callbacks, QString* reason);

class FolderWatcher {
public:
    enum class Mode { notification, rescan };

    struct Options {
        bool use_notification = true;
        int settle_ms = 1000;
        int rescan_interval_ms = 5 * 60 * 1000;
    };

    // Starts watching at once; the documents as they are now are the
    // starting point, so only later changes are reported.
    FolderWatcher(QString directory, Options options,
                  std::function<void(const FolderChange&)> on_change,
                  std::function<void()> on_folder_gone);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    [[nodiscard]] Mode mode() const { return mode_; }
    // Why the watcher rescans instead of being notified; empty otherwise.
    [[nodiscard]] const QString& rescan_reason() const { return rescan_reason_; }
    [[nodiscard]] const Options& options() const { return options_; }
    [[nodiscard]] const QString& directory() const { return directory_; }

    // "change notification", or "a rescan every 5 min (REASON)".
    [[nodiscard]] QString mode_text() const;

private:
    void wake();
    void check();
    void switch_to_rescan(const QString& reason);
    // Whether every added or changed document has stopped changing; keeps
    // the look it compares with in probe_.
    [[nodiscard]] bool settled(const FolderChange& change, const FolderListing& now);

    QString directory_;
    Options options_;
    std::function<void(const FolderChange&)> on_change_;
    std::function<void()> on_folder_gone_;
    Mode mode_ = Mode::rescan;
    QString rescan_reason_;
    FolderListing reported_; // the documents as last reported
    FolderListing probe_;    // the listing of the last check that waited
    qint64 probe_time_ = 0;  // when it was taken, ms since the epoch
    bool gone_ = false;
    std::unique_ptr<QTimer> settle_timer_;
    std::unique_ptr<QTimer> rescan_timer_;
    std::unique_ptr<ChangeNotifier> notifier_;
};

} // namespace tolvaris
