/*
 * Turns wake-ups from a notifier or a periodic timer into settled reports of which documents
 * differ. Both routes end in check(), which lists the folder anew, compares it with the listing
 * last reported and passes the difference to on_change_. The notifier gets there through wake()
 * and the single-shot settle timer, the rescan timer directly. A notifier that cannot start, or
 * fails later, is replaced by the rescan timer for good. Once the folder is found missing, timers
 * and notifier stop and nothing more is reported.
 */
#include "index/folder_watcher.h"

#include "index/index_builder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace tolvaris {

FolderListing list_folder_documents(const QString& directory) {
    FolderListing listing;
    const QStringList paths = IndexBuilder()._find_docx_files(directory);
    listing.reserve(paths.size());
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // Removed between the listing and now: it is not there.
        if (!info.exists())
            continue;
        listing.insert(path, FileStamp{info.size(), info.lastModified().toMSecsSinceEpoch()});
    }
    return listing;
}

FolderChange compare_listings(const FolderListing& before, const FolderListing& after) {
    FolderChange change;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend())
            change.added.append(it.key());
        else if (old.value() != it.value())
            change.changed.append(it.key());
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            change.removed.append(it.key());
    change.added.sort();
    change.changed.sort();
    change.removed.sort();
    return change;
}

bool is_office_lock_or_temporary(const QString& file_name) {
    if (file_name.startsWith(QLatin1String("~$")))
        return true;
    if (file_name.startsWith(QLatin1String(".~lock.")) && file_name.endsWith(QLatin1Char('#')))
        return true;
    return file_name.startsWith(QLatin1String("~WRL"), Qt::CaseInsensitive) &&
           file_name.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive);
}

FolderWatcher::FolderWatcher(QString directory, Options options,
                             std::function<void(const FolderChange&)> on_change,
                             std::function<void()> on_folder_gone)
    : directory_(std::move(directory)), options_(options), on_change_(std::move(on_change)),
      on_folder_gone_(std::move(on_folder_gone)), settle_timer_(std::make_unique<QTimer>()),
      rescan_timer_(std::make_unique<QTimer>()) {
    settle_timer_->setSingleShot(true);
    settle_timer_->callOnTimeout([this] { check(); });
    rescan_timer_->callOnTimeout([this] { check(); });
    // Taken before notification starts: a document written between the two steps then differs from
    // this listing and comes out at the next check, instead of being taken for old.
    reported_ = list_folder_documents(directory_);
    if (!options_.use_notification) {
        switch_to_rescan(QStringLiteral("change notification is switched off"));
        return;
    }
    QString reason;
    NotifierCallbacks callbacks;
    callbacks.wake = [this] { wake(); };
    // The next check finds the folder missing.
    callbacks.gone = [this] { wake(); };
    // Deferred: the notifier must not be destroyed from inside its own call.
    callbacks.failed = [this](const QString& why) {
        QTimer::singleShot(0, settle_timer_.get(), [this, why] { switch_to_rescan(why); });
    };
    notifier_ = start_change_notifier(directory_, std::move(callbacks), &reason);
    if (notifier_)
        mode_ = Mode::notification;
    else
        switch_to_rescan(reason);
}

FolderWatcher::~FolderWatcher() = default;

QString FolderWatcher::mode_text() const {
    if (mode_ == Mode::notification)
        return QStringLiteral("change notification");
    // 300000 ms gives 300 s and reads "5 min"; 90000 ms is no whole number of minutes and reads
    // "90 s".
    const int seconds = options_.rescan_interval_ms / 1000;
    const QString every = seconds % 60 == 0 ? QStringLiteral("%1 min").arg(seconds / 60)
                                            : QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("a rescan every %1 (%2)").arg(every, rescan_reason_);
}

void FolderWatcher::switch_to_rescan(const QString& reason) {
    notifier_.reset();
    mode_ = Mode::rescan;
    rescan_reason_ = reason;
    rescan_timer_->start(std::max(options_.rescan_interval_ms, 1));
    // Whatever the notifier may have missed is found by one look now.
    wake();
}

// Starting a running timer again restarts its wait, so a burst ends in one check: with settle_ms
// at 1000, events at 0, 400 and 900 ms lead to a check at about 1900 ms.
void FolderWatcher::wake() {
    if (!gone_)
        settle_timer_->start(options_.settle_ms);
}

// Removed documents are not looked at, so a change made up of removals alone settles at once.
bool FolderWatcher::settled(const FolderChange& change, const FolderListing& now) {
    const qint64 clock = QDateTime::currentMSecsSinceEpoch();
    const qint64 quiet_since = clock - options_.settle_ms;
    const auto as_probed = [&](const QString& path) {
        const auto seen = probe_.constFind(path);
        return seen != probe_.cend() && seen.value() == now.value(path);
    };
    const bool unchanged_since_probe =
        std::all_of(change.added.cbegin(), change.added.cend(), as_probed) &&
        std::all_of(change.changed.cbegin(), change.changed.cend(), as_probed);
    // The time moves only when an added or changed document differs from the last look, so an
    // early check does not restart the wait. With settle_ms at 1000, a look at 5000 ms that still
    // holds at 6000 ms counts as settled.
    if (!unchanged_since_probe) {
        // The look to compare with from now on.
        probe_ = now;
        probe_time_ = clock;
    }
    // Unchanged for the settle time, or last written that long ago (a time
    // in the future, from a skewed file server, needs the look).
    if (unchanged_since_probe && probe_time_ <= quiet_since)
        return true;
    const auto written_long_ago = [&](const QString& path) {
        return now.value(path).modified_ms <= quiet_since;
    };
    return std::all_of(change.added.cbegin(), change.added.cend(), written_long_ago) &&
           std::all_of(change.changed.cbegin(), change.changed.cend(), written_long_ago);
}

void FolderWatcher::check() {
    if (gone_)
        return;
    if (!QFileInfo(directory_).isDir()) {
        // Set before the callback runs, and nothing sets it back: later wake-ups do nothing, and a
        // folder that reappears needs a new watcher.
        gone_ = true;
        settle_timer_->stop();
        rescan_timer_->stop();
        notifier_.reset();
        if (on_folder_gone_)
            on_folder_gone_();
        return;
    }
    const FolderListing now = list_folder_documents(directory_);
    const FolderChange change = compare_listings(reported_, now);
    if (change.empty()) {
        // Also reached when a waiting change was undone, such as a file added and deleted again;
        // the old look must not count for a later change.
        probe_.clear();
        return;
    }
    // Notified, the check runs only once no event came for the settle time:
    // nothing is being written. A rescan has only the looks to go by.
    if (mode_ == Mode::rescan && !settled(change, now)) {
        // Looks again after the settle time instead of at the next rescan. reported_ stays as it
        // is, so one document still being written holds back the whole change.
        settle_timer_->start(options_.settle_ms);
        return;
    }
    // Advanced before the callback, so that if the callback leads back into check(), the same
    // change is not reported twice.
    reported_ = now;
    probe_.clear();
    if (on_change_)
        on_change_(change);
}

} // namespace tolvaris
