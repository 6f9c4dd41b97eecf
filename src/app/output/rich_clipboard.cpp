#include "app/output/rich_clipboard.h"

#include "app/window/window_messages.h"
#include "output/cardmirror_html.h"

#include <QClipboard>
#include <QMimeData>

#ifdef Q_OS_WIN
#include "app/output/clipboard_sequence_win.h"
#endif

namespace tolvaris {

namespace {

#ifdef Q_OS_WIN
constexpr bool kWindowsFormats = true;
#else
constexpr bool kWindowsFormats = false;
#endif

} // namespace

RichClipboard::RichClipboard(QClipboard* clipboard, QObject* parent)
    : QObject(parent), clipboard_(clipboard) {
    if (clipboard_ != nullptr && !kWindowsFormats)
        connect(clipboard_, &QClipboard::dataChanged, this, &RichClipboard::on_data_changed);
}

QString RichClipboard::windows_format(const char* format_name) {
    return QStringLiteral("application/x-qt-windows-mime;value=\"") + QLatin1String(format_name) +
           QLatin1Char('"');
}

std::optional<QString> RichClipboard::set_rtf(const QByteArray& rtf, const QString& text) {
    auto* data = new QMimeData;
    if (kWindowsFormats) {
        // Word reads the format's bytes up to a terminating zero byte; no
        // text alternative goes beside it.
        data->setData(windows_format("Rich Text Format"), rtf + QByteArray(1, '\0'));
    } else {
        data->setData(QStringLiteral("text/rtf"), rtf);
        data->setData(QStringLiteral("application/rtf"), rtf);
        data->setText(text);
    }
    return put(data);
}

std::optional<QString> RichClipboard::set_html(const QString& fragment, const QString& text) {
    auto* data = new QMimeData;
    if (kWindowsFormats)
        data->setData(windows_format("HTML Format"), build_cf_html(fragment));
    else
        data->setHtml(build_clipboard_html(fragment));
    data->setText(text);
    return put(data);
}

std::optional<QString> RichClipboard::set_text(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    return put(data);
}

std::optional<quint64> RichClipboard::sequence_number() const {
#ifdef Q_OS_WIN
    return windows_clipboard_sequence_number();
#else
    if (clipboard_ == nullptr)
        return std::nullopt;
    return changes_;
#endif
}

std::optional<QString> RichClipboard::put(QMimeData* data) {
    if (clipboard_ == nullptr) {
        delete data;
        return messages::no_clipboard();
    }
    // This copy is a change like any other; its own announcement, now or
    // later from the window system, is then not counted a second time.
    own_data_ = data;
    ++changes_;
    clipboard_->setMimeData(data); // the clipboard owns the data from here
    // A clipboard that took the data hands back the same object while it
    // holds it (or, on Windows, says that it owns the clipboard).
    if (clipboard_->mimeData() != own_data_.data() && !clipboard_->ownsClipboard())
        return messages::clipboard_refused();
    return std::nullopt;
}

void RichClipboard::on_data_changed() {
    if (own_data_ && clipboard_->mimeData() == own_data_.data())
        return;
    ++changes_;
}

} // namespace tolvaris
