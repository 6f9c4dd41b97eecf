#pragma once

// Keeps the open folder's store current while the window is open: watches
// the folder and runs the incremental index update on a worker of its own
// when its documents change. Searches go on meanwhile: the update commits one
// document at a time, and results whose cards were stored again are caught
// by the card identity check. UI thread only; the worker reports back through
// queued calls.

#include "index/folder_watcher.h"
#include "index/index_builder.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;

namespace tolvaris {

class FolderFollow : public QObject {
    Q_OBJECT

public:
    struct Config {
        bool enabled = true; // the "follow_folder" setting
        ConverterKind converter = ConverterKind::builtin;
        FolderWatcher::Options watcher;
    };

    explicit FolderFollow(QObject* parent = nullptr);
    ~FolderFollow() override;

    // Follows `directory` (empty: none), starting again only when the folder
    // or the configuration changed. With `catch_up`, starting first stores
    // what changed while nobody followed the folder (the window was closed).
    void follow(const QString& directory, const Config& config, bool catch_up = false);
    void stop();

    [[nodiscard]] bool following() const { return watcher_ != nullptr; }
    [[nodiscard]] bool updating() const { return updating_; }
    [[nodiscard]] const QString& directory() const { return directory_; }
    // How the folder is followed, for the database status label's tooltip:
    // "Following the folder by change notification", or why not.
    [[nodiscard]] QString how() const;

    // A change waits while this says true (an "Update Database" running).
    std::function<bool()> busy;

signals:
    // An update the folder's changes started has ended. `status` is the
    // quiet status-line text: "Updated 2 documents · 14:02", or the failure;
    // empty when a catch-up found nothing to convert.
    void updated(const QString& status);

private:
    void on_change(const FolderChange& change);
    void start_update();
    void finish_update(bool ok, const QString& error, int converted);

    QString directory_;
    Config config_;
    std::unique_ptr<FolderWatcher> watcher_;
    bool updating_ = false;
    int pending_documents_ = 0; // changed documents not yet updated
    int running_documents_ = 0; // those the running update covers
    bool catch_up_ = false;     // the first update, for changes made unwatched
    bool gone_ = false;
    std::shared_ptr<std::atomic_bool> cancel_;
    QTimer* retry_ = nullptr;
};

} // namespace tolvaris
