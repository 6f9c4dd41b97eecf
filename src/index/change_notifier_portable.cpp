// Change notification where inotify is not at hand: Qt's folder watcher on
// every folder of the tree (it reports entries added, removed, renamed and,
// on Windows, written), the folders re-read after each change so new ones
// are watched too.

#include "index/folder_watcher.h"

#include <QDir>
#include <QFileSystemWatcher>

#include <utility>

namespace tolvaris {
namespace {

void add_tree(const QString& folder, QStringList& folders) {
    folders.append(folder);
    const QStringList children = QDir(folder).entryList(
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString& child : children)
        add_tree(folder + QLatin1Char('/') + child, folders);
}

class PortableNotifier : public ChangeNotifier {
public:
    PortableNotifier(QString root, NotifierCallbacks callbacks)
        : root_(std::move(root)), callbacks_(std::move(callbacks)) {
        QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, &watcher_,
                         [this](const QString& folder) { changed(folder); });
    }

    bool watch(QString* reason) {
        QStringList folders;
        add_tree(root_, folders);
        const QStringList refused = watcher_.addPaths(folders);
        if (refused.contains(root_)) {
            *reason = QStringLiteral("the folder cannot be watched on this system");
            return false;
        }
        return true;
    }

private:
    void changed(const QString& folder) {
        if (folder == root_ && !QDir(root_).exists()) {
            if (callbacks_.gone)
                callbacks_.gone();
            return;
        }
        // Folders created since are watched from now on; gone ones drop out
        // by themselves.
        QStringList folders;
        add_tree(folder, folders);
        const QStringList watched = watcher_.directories();
        QStringList fresh;
        for (const QString& path : folders)
            if (!watched.contains(path))
                fresh.append(path);
        if (!fresh.isEmpty())
            watcher_.addPaths(fresh);
        if (callbacks_.wake)
            callbacks_.wake();
    }

    QString root_;
    NotifierCallbacks callbacks_;
    QFileSystemWatcher watcher_;
};

} // namespace

std::unique_ptr<ChangeNotifier>
start_change_notifier(const QString& directory, NotifierCallbacks callbacks, QString* reason) {
    auto notifier = std::make_unique<PortableNotifier>(directory, std::move(callbacks));
    if (!notifier->watch(reason))
        return nullptr;
    return notifier;
}

} // namespace tolvaris
