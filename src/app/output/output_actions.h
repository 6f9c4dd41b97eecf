#pragma once

// The card outputs of the button bar and the copy keys: "Copy (RTF)", the
// CardMirror copies ("Copy (CM)", "+ Queue (CM)", the queue count, Ctrl+C as
// the quick queue), emptying the queue when the application loses the focus,
// and "Open Doc" for a card of the local store. The component holds no card
// state of its own: the window passes in how to reach the selected card, its
// text, the queue and the status line. UI thread only.

#include "app/settings/app_modes.h"
#include "model/card.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace tolvaris {

class RichClipboard;

struct OutputContext {
    // The selected card, or null.
    std::function<SearchResult*()> selected_result;
    // The output guard: false (after telling the user) when the card's text
    // cannot be had.
    std::function<bool(SearchResult&)> require_full_text;
    // Fills a card's text if it is missing; never fails.
    std::function<void(SearchResult&)> ensure_full_text;
    std::function<ProcessorMode()> processor;
    std::function<bool()> server_connected;
    // The folder of the open local store; empty when none is open.
    std::function<QString()> store_directory;
    std::function<void(const QString&)> set_status;
    std::function<void(const QString& title, const QString& text)> show_error;
    std::function<void()> flash_copy_indicator;
    // The queue count shows the new length (the window's button rule).
    std::function<void()> queue_changed;
    // Hands a file to the system's default application; QDesktopServices by
    // default, a test's recorder otherwise.
    std::function<bool(const QUrl&)> open_url;
    // "Open Doc" for a card of a library server; absent until the window has
    // a server session, when the button reports that it cannot download.
    std::function<void(const SearchResult&)> download_from_server;
    // The CardMirror queue, owned by the window.
    QList<SearchResult>* queue = nullptr;
};

class OutputActions : public QObject {
    Q_OBJECT

public:
    OutputActions(OutputContext context, RichClipboard* clipboard, QObject* parent = nullptr);

    void _copy_rtf();
    void _copy_for_cardmirror();
    void _cardmirror_queue_add();
    void _cardmirror_queue_copy();
    // Ctrl+C (with or without Shift) in the preview or the results list.
    // True when the key was used here; false leaves it to the widget.
    bool _on_ctrl_c_card();
    // The main window lost the keyboard focus: in 50 ms, empty the queue
    // unless some widget of the application has the focus again.
    void _on_focus_out();
    void _check_app_focus_lost();
    void _refresh_queue_button();
    void _download_document();

    // Ctrl+C in these widgets (and their children) is the quick queue.
    // `has_selection` (optional) tells when the widget has text selected: its
    // own copy then takes Ctrl+C.
    void watch_ctrl_c_in(QWidget* widget, std::function<bool()> has_selection = {});
    // Empties the queue whenever the application as a whole loses the focus.
    void watch_application_focus();

    [[nodiscard]] std::optional<quint64> _last_copy_clipboard_seq() const {
        return last_copy_clipboard_seq_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _put_cardmirror_html_on_clipboard(const QString& fragment, const QString& ok_msg);
    [[nodiscard]] std::optional<quint64> _get_clipboard_seq() const;
    [[nodiscard]] QString queue_html();
    [[nodiscard]] QString plain_text_of_selection() const;
    void set_status(const QString& text) const;

    OutputContext context_;
    RichClipboard* clipboard_ = nullptr;
    struct CtrlCWidget {
        QWidget* widget;
        std::function<bool()> has_selection;
    };
    QList<CtrlCWidget> ctrl_c_widgets_;
    std::optional<quint64> last_copy_clipboard_seq_;
};

// What "Open Doc" opens for a card of the local store: the card's path, or a
// bare file name (a document imported from a cache file) in the store's
// folder. Only an existing regular ".docx" file is opened; otherwise the
// reason, as the error box gives it.
struct LocalDocument {
    QString path;  // set when the document can be opened
    QString error; // set otherwise
};
[[nodiscard]] LocalDocument resolve_local_document(const QString& file_path,
                                                   const QString& store_directory);

} // namespace tolvaris
