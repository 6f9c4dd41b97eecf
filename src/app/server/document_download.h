#pragma once

// Where a source document downloaded from the library server is stored: the
// folder "tolvaris_docs" in the system's temporary directory, under the last
// component of the server's path. A server path is outside input, so the name
// is checked before anything is fetched or written.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace tolvaris {

// The file name to store a document under: the text after the last "/" or
// "\" of `server_path`, with control characters removed. std::nullopt for an
// empty name, "." or "..", a name Windows reserves (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, with or without an extension, in any case), a name with a
// character Windows forbids in file names, and a name that does not end in
// ".docx" (any case).
//   "Files/Aff/Nuclear War.docx" -> "Nuclear War.docx"
//   "a\\b\\..", "Files/CON.docx", "notes.txt" -> std::nullopt
[[nodiscard]] std::optional<QString> download_file_name(const QString& server_path);

// Hands a file to the desktop's default application for its type. On a
// freedesktop system the opener reports success as soon as it starts, even
// when no program takes the file, so the default application is asked for
// first (xdg-mime): false when there is none.
[[nodiscard]] bool open_with_default_application(const QUrl& url);

// The download folder: "tolvaris_docs" in the system's temporary directory.
[[nodiscard]] QString download_folder();

// Writes `bytes` to `folder`/`file_name` through a temporary file in the same
// folder that is renamed into place, so a failed write never leaves half a
// document under the final name; an earlier file of that name is replaced.
// Creates the folder when missing. Returns the file's path; throws
// std::runtime_error with the reason when the folder or the file cannot be
// written.
QString store_downloaded_document(const QString& folder, const QString& file_name,
                                  const QByteArray& bytes);

} // namespace tolvaris
