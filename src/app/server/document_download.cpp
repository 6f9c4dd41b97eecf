/*
 * Turns a path sent by the server into a local file name, stores the downloaded bytes under that
 * name and opens the stored file. The functions share no state, but their order matters:
 * store_downloaded_document joins folder and name unchecked, so the name must first have passed
 * download_file_name.
 */
#include "app/server/document_download.h"

#include "app/window/window_messages.h"

#include <QDesktopServices>
#include <QDir>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

namespace tolvaris {

namespace {

// The device name must be the whole name or be followed by a dot: "con.tar.docx" matches,
// "CONSOLE.docx" does not.
bool is_windows_reserved(const QString& name) {
    // Windows treats a device name followed by any extension as the device.
    static const QRegularExpression kReserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])"
                                                             "(\\..*)?$"),
                                              QRegularExpression::CaseInsensitiveOption);
    return kReserved.match(name).hasMatch();
}

// Slash and backslash are not in the list because download_file_name has already cut the name
// after the last of either.
bool has_forbidden_character(const QString& name) {
    static const QString kForbidden = QStringLiteral("<>:\"|?*");
    return std::any_of(name.begin(), name.end(), [](QChar ch) { return kForbidden.contains(ch); });
}

} // namespace

std::optional<QString> download_file_name(const QString& server_path) {
    // lastIndexOf gives -1 for a missing separator, so a bare name is kept from index 0. For
    // "a/b\c.docx" the positions are 1 and 3, and the name starts at 4.
    const qsizetype cut = std::max(server_path.lastIndexOf(QLatin1Char('/')),
                                   server_path.lastIndexOf(QLatin1Char('\\')));
    QString name;
    for (const QChar ch : server_path.mid(cut + 1)) {
        if (ch.category() != QChar::Other_Control) {
            name.append(ch);
        }
    }
    // The checks see the name after control characters are gone, so one hidden inside "CON.docx"
    // cannot carry it past them. A bare ".docx" is refused too.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        is_windows_reserved(name) || has_forbidden_character(name) ||
        !name.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive) ||
        name.compare(QLatin1String(".docx"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    return name;
}

bool open_with_default_application(const QUrl& url) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString mime_type = QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), mime_type});
    // Blocks the calling thread for up to five seconds. A time-out or a missing xdg-mime counts as
    // no default application.
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit ||
        query.exitCode() != 0 || query.readAllStandardOutput().trimmed().isEmpty()) {
        return false;
    }
#endif
    return QDesktopServices::openUrl(url);
}

QString download_folder() {
    return QDir(QDir::tempPath()).filePath(QStringLiteral("tolvaris_docs"));
}

QString store_downloaded_document(const QString& folder, const QString& file_name,
                                  const QByteArray& bytes) {
    if (!QDir().mkpath(folder)) {
        throw std::runtime_error(
            messages::cannot_create_folder(QDir::toNativeSeparators(folder)).toStdString());
    }
    const QString path = QDir(folder).filePath(file_name);
    QSaveFile file(path);
    // commit comes last because it does the rename; after a failed open or short write it is never
    // reached.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw std::runtime_error(
            messages::cannot_write_file(QDir::toNativeSeparators(path), file.errorString())
                .toStdString());
    }
    return path;
}

} // namespace tolvaris
