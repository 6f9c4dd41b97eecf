#include "app/state/folder_follow.h"

#include "index/index_update.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <thread>
#include <utility>

namespace tolvaris {

namespace {

constexpr int kBusyRetryMs = 1000;

QString documents_text(int count) {
    return count == 1 ? QStringLiteral("1 document") : QStringLiteral("%1 documents").arg(count);
}

} // namespace

FolderFollow::FolderFollow(QObject* parent)
    : QObject(parent), cancel_(std::make_shared<std::atomic_bool>(false)),
      retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, [this] { start_update(); });
}

FolderFollow::~FolderFollow() {
    // A running update stops before its next document.
    cancel_->store(true);
}

void FolderFollow::follow(const QString& directory, const Config& config, bool catch_up) {
    const bool same = directory == directory_ && config.enabled == config_.enabled &&
                      config.converter == config_.converter &&
                      config.watcher.use_notification == config_.watcher.use_notification &&
                      config.watcher.settle_ms == config_.watcher.settle_ms &&
                      config.watcher.rescan_interval_ms == config_.watcher.rescan_interval_ms;
    if (same && (watcher_ != nullptr || directory.isEmpty() || !config.enabled))
        return;
    stop();
    directory_ = directory;
    config_ = config;
    gone_ = false;
    if (directory.isEmpty() || !config.enabled)
        return;
    watcher_ = std::make_unique<FolderWatcher>(
        directory, config.watcher, [this](const FolderChange& change) { on_change(change); },
        [this] {
            gone_ = true;
            // Not from inside the watcher's own call.
            QTimer::singleShot(0, this, [this] { watcher_.reset(); });
        });
    if (catch_up) {
        catch_up_ = true;
        start_update();
    }
}

void FolderFollow::stop() {
    watcher_.reset();
    retry_->stop();
    pending_documents_ = 0;
    catch_up_ = false;
    // An update of the folder left behind finishes on its own; its outcome
    // still says what it stored.
    cancel_->store(true);
    cancel_ = std::make_shared<std::atomic_bool>(false);
}

QString FolderFollow::how() const {
    if (directory_.isEmpty())
        return {};
    if (!config_.enabled)
        return QStringLiteral("Following the folder is off (\"follow_folder\": false)");
    if (gone_)
        return QStringLiteral("The folder was removed or moved; it is no longer followed");
    if (watcher_ == nullptr)
        return {};
    return QStringLiteral("Following the folder by ") + watcher_->mode_text();
}

void FolderFollow::on_change(const FolderChange& change) {
    pending_documents_ += static_cast<int>(change.documents());
    if (!updating_)
        start_update();
}

void FolderFollow::start_update() {
    if (updating_ || (pending_documents_ == 0 && !catch_up_))
        return;
    if (busy && busy()) {
        retry_->start(kBusyRetryMs);
        return;
    }
    updating_ = true;
    running_documents_ = std::exchange(pending_documents_, 0);
    const bool catch_up = std::exchange(catch_up_, false);
    const QPointer<FolderFollow> self(this);
    std::thread([self, directory = directory_, converter = config_.converter, cancel = cancel_,
                 catch_up] {
        bool ok = false;
        QString error;
        int converted = -1;
        run_index_update(
            directory,
            [&](const UpdateMessage& message) {
                if (message.kind == QLatin1String("db_complete")) {
                    ok = true;
                    if (catch_up)
                        converted = message.converted;
                } else if (message.kind == QLatin1String("db_error"))
                    error = message.text;
            },
            cancel.get(), 0, converter);
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, ok, error, converted] {
                if (self)
                    self->finish_update(ok, error, converted);
            },
            Qt::QueuedConnection);
    }).detach();
}

// `converted` is what a catch-up update converted (-1 for an update the
// watcher started): one that converted nothing says nothing on the status
// line, though it may have removed documents.
void FolderFollow::finish_update(bool ok, const QString& error, int converted) {
    updating_ = false;
    if (converted >= 0)
        running_documents_ += converted;
    const bool quiet = ok && converted == 0 && running_documents_ == 0;
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm"));
    if (quiet)
        emit updated(QString());
    else
        emit updated(
            ok ? QStringLiteral("Updated %1 · %2").arg(documents_text(running_documents_), time)
               : QStringLiteral("Folder update failed: %1 · %2").arg(error, time));
    if (pending_documents_ > 0 && watcher_ != nullptr)
        start_update();
}

} // namespace tolvaris
