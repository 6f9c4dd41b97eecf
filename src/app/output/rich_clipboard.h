#pragma once

// The system clipboard for card outputs, through QMimeData. On Windows the
// registered formats "Rich Text Format" and "HTML Format" carry the exact
// bytes Word and browsers read there; elsewhere the same RTF goes under
// "text/rtf" and "application/rtf" and the HTML under "text/html", each with
// the plain text beside it, so a paste into LibreOffice, a browser editor or
// Word on macOS is formatted.
//
// The clipboard's sequence number tells whether anything changed the
// clipboard since this program last put something there. Windows keeps one;
// elsewhere this class counts every change it hears of (QClipboard::
// dataChanged) and every copy it makes itself. UI thread only.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QClipboard;
class QMimeData;

namespace tolvaris {

class RichClipboard : public QObject {
    Q_OBJECT

public:
    // `clipboard` may be null (no clipboard at all): every copy then fails.
    explicit RichClipboard(QClipboard* clipboard, QObject* parent = nullptr);

    // Each returns the reason when the clipboard did not take the data.
    // The RTF document alone on Windows; with `text` beside it elsewhere.
    [[nodiscard]] std::optional<QString> set_rtf(const QByteArray& rtf, const QString& text);
    // An HTML fragment (one or more CardMirror cards) and its text alternative.
    [[nodiscard]] std::optional<QString> set_html(const QString& fragment, const QString& text);
    [[nodiscard]] std::optional<QString> set_text(const QString& text);

    // The current sequence number; absent when it cannot be read.
    [[nodiscard]] std::optional<quint64> sequence_number() const;

    // The MIME type under which Qt hands raw bytes to a registered Windows
    // clipboard format: application/x-qt-windows-mime;value="Rich Text Format".
    [[nodiscard]] static QString windows_format(const char* format_name);

private:
    std::optional<QString> put(QMimeData* data);
    void on_data_changed();

    QClipboard* clipboard_ = nullptr;
    QPointer<QMimeData> own_data_; // what this class put there last
    quint64 changes_ = 0;          // the counted sequence off Windows
};

} // namespace tolvaris
