// Change notification on Linux: inotify has no recursive watch, so every
// folder of the tree gets its own, and folders created later get theirs as
// they appear.

#include "index/folder_watcher.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tolvaris {
namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// File systems whose changes inotify does not see when another machine
// makes them: network file systems and FUSE (sync clients mount through it).
bool is_remote_file_system(const QString& directory) {
    struct statfs info {};
    if (statfs(QFile::encodeName(directory).constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x65735546: // FUSE
    case 0x01021997: // 9P
    case 0x73757245: // Coda
    case 0x5346414F: // AFS
    case 0x00C36400: // Ceph
        return true;
    default:
        return false;
    }
}

// A name an event may concern: a document (in any letter case: the listing
// decides) or anything that could be a folder.
bool may_concern_documents(const char* name, uint32_t mask) {
    if ((mask & IN_ISDIR) != 0)
        return true;
    const QString file_name = QFile::decodeName(name);
    return file_name.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive) &&
           !is_office_lock_or_temporary(file_name);
}

class InotifyNotifier : public ChangeNotifier {
public:
    InotifyNotifier(int fd, QString root, NotifierCallbacks callbacks)
        : fd_(fd), root_(std::move(root)), callbacks_(std::move(callbacks)),
          reader_(fd, QSocketNotifier::Read) {
        QObject::connect(&reader_, &QSocketNotifier::activated, &reader_, [this] { read(); });
    }
    ~InotifyNotifier() override { ::close(fd_); }
    InotifyNotifier(const InotifyNotifier&) = delete;
    InotifyNotifier& operator=(const InotifyNotifier&) = delete;

    // Watches `folder` and every folder below it; false and `reason` when
    // the system's watch limit is reached.
    bool watch_tree(const QString& folder, QString* reason) {
        const int wd = inotify_add_watch(fd_, QFile::encodeName(folder).constData(), kFolderEvents);
        if (wd < 0) {
            if (errno == ENOSPC) {
                *reason = QStringLiteral("the system's limit of watched folders is reached "
                                         "(fs.inotify.max_user_watches)");
                return false;
            }
            return true; // unreadable or gone: the listing reports what it can
        }
        folders_.insert(wd, folder);
        if (root_wd_ < 0)
            root_wd_ = wd;
        const QStringList children = QDir(folder).entryList(
            QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
        for (const QString& child : children)
            if (!watch_tree(folder + QLatin1Char('/') + child, reason))
                return false;
        return true;
    }

private:
    void read() {
        alignas(inotify_event) std::array<char, 16384> buffer{};
        bool woken = false;
        bool gone = false;
        for (;;) {
            const ssize_t length = ::read(fd_, buffer.data(), buffer.size());
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (!handle(*event, woken, gone))
                    return;
            }
        }
        if (gone && callbacks_.gone)
            callbacks_.gone();
        else if (woken && callbacks_.wake)
            callbacks_.wake();
    }

    // False when the notifier failed and must not be used again.
    bool handle(const inotify_event& event, bool& woken, bool& gone) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            woken = true; // events were lost; the listing finds what they said
            return true;
        }
        if ((event.mask & IN_IGNORED) != 0) {
            folders_.remove(event.wd);
            return true;
        }
        if (event.wd == root_wd_ && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
            gone = true;
            return true;
        }
        if (event.len == 0 || !may_concern_documents(event.name, event.mask))
            return true;
        woken = true;
        if ((event.mask & IN_ISDIR) != 0 && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
            const auto folder = folders_.constFind(event.wd);
            QString reason;
            if (folder != folders_.cend() &&
                !watch_tree(folder.value() + QLatin1Char('/') + QFile::decodeName(event.name),
                            &reason)) {
                reader_.setEnabled(false);
                if (callbacks_.failed)
                    callbacks_.failed(reason);
                return false;
            }
        }
        return true;
    }

    int fd_;
    QString root_;
    NotifierCallbacks callbacks_;
    QSocketNotifier reader_;
    QHash<int, QString> folders_; // watch descriptor -> folder path
    int root_wd_ = -1;
};

} // namespace

std::unique_ptr<ChangeNotifier>
start_change_notifier(const QString& directory, NotifierCallbacks callbacks, QString* reason) {
    if (is_remote_file_system(directory)) {
        *reason = QStringLiteral("the folder is on a network or FUSE file system");
        return nullptr;
    }
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        *reason = QStringLiteral("inotify is not available (%1)")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    auto notifier = std::make_unique<InotifyNotifier>(fd, directory, std::move(callbacks));
    if (!notifier->watch_tree(directory, reason))
        return nullptr;
    return notifier;
}

} // namespace tolvaris
