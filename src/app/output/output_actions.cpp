/*
 * Takes the selected card or the queue to the clipboard, and opens or downloads the document a
 * card came from. The copy actions fetch the card through the context, ask for its full text,
 * build the format wanted and fall back to plainer content when the clipboard refuses it. Ctrl+C
 * arrives through an application-wide event filter and collects cards in the queue, which is
 * emptied when the application loses the focus, or at the next Ctrl+C after some other clipboard
 * change. The clipboard number recorded after each CardMirror copy is what reveals such a change.
 */
#include "app/output/output_actions.h"

#include "app/server/document_download.h"

#include "app/output/rich_clipboard.h"
#include "app/window/window_messages.h"
#include "model/markdown_text.h"
#include "output/cardmirror_html.h"
#include "output/plain_text.h"
#include "output/rtf_document.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryFile>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <utility>

namespace tolvaris {

namespace {

constexpr int kFocusCheckDelayMs = 50;

// The RTF document in a file of its own, for a clipboard that refused it;
// the file stays so the user can open or insert it. Empty when it cannot be
// written.
QString save_rtf_file(const QByteArray& rtf) {
    QTemporaryFile file(
        QDir(QDir::tempPath()).filePath(QStringLiteral("tolvaris_card_XXXXXX.rtf")));
    file.setAutoRemove(false);
    // A short write or a failed flush, as on a full disk, counts as failure, so no path to an
    // incomplete document is returned.
    if (!file.open() || file.write(rtf) != rtf.size() || !file.flush())
        return {};
    return QDir::toNativeSeparators(file.fileName());
}

// Compares only these two fields, so a queued copy whose full text was loaded later still matches
// the selected card.
bool same_queued_card(const SearchResult& a, const SearchResult& b) {
    return a.card_id == b.card_id && a.raw_header == b.raw_header;
}

} // namespace

OutputActions::OutputActions(OutputContext context, RichClipboard* clipboard, QObject* parent)
    : QObject(parent), context_(std::move(context)), clipboard_(clipboard) {
    // set_status, queue_changed and download_from_server may be empty as well, since they are
    // tested where they are used; the remaining functions are called unchecked.
    if (!context_.open_url)
        context_.open_url = open_with_default_application;
}

void OutputActions::set_status(const QString& text) const {
    if (context_.set_status)
        context_.set_status(text);
}

QString OutputActions::plain_text_of_selection() const {
    return build_plain_text(context_.selected_result());
}

std::optional<quint64> OutputActions::_get_clipboard_seq() const {
    return clipboard_->sequence_number();
}

// ---- RTF ----------------------------------------------------------------------------

void OutputActions::_copy_rtf() {
    SearchResult* card = context_.selected_result();
    if (card == nullptr || !context_.require_full_text(*card))
        return;
    const QByteArray rtf = build_rtf_document(*card);
    const QString plain = build_plain_text(card);
    const std::optional<QString> refused = clipboard_->set_rtf(rtf, plain);
    if (!refused) {
        set_status(messages::copied_rtf());
        return;
    }
    // The clipboard took no rich text: keep the document as a file and put
    // the plain text where the paste goes.
    const QString saved = save_rtf_file(rtf);
    if (const std::optional<QString> failed = clipboard_->set_text(plain)) {
        const messages::Box box = messages::rtf_copy_failed(*failed);
        context_.show_error(box.title, box.text);
        return;
    }
    set_status(messages::rtf_copied_as_plain(*refused, saved));
}

// ---- CardMirror ------------------------------------------------------------------------

void OutputActions::_put_cardmirror_html_on_clipboard(const QString& fragment,
                                                      const QString& ok_msg) {
    const std::optional<QString> failed = clipboard_->set_html(fragment, plain_text_of_selection());
    if (!failed) {
        set_status(ok_msg);
    } else {
        (void)clipboard_->set_text(fragment);
        set_status(messages::html_copied_as_markup(*failed));
    }
    // The number after this copy, so that it does not count as someone
    // else's change.
    last_copy_clipboard_seq_ = _get_clipboard_seq();
}

QString OutputActions::queue_html() {
    for (SearchResult& queued : *context_.queue)
        context_.ensure_full_text(queued);
    return build_cardmirror_html(*context_.queue);
}

void OutputActions::_copy_for_cardmirror() {
    // Copies one card and leaves the queue as it is. The shared clipboard method records the new
    // number, so this copy does not make the next Ctrl+C start a new queue.
    SearchResult* card = context_.selected_result();
    if (card == nullptr || !context_.require_full_text(*card))
        return;
    context_.ensure_full_text(*card);
    _put_cardmirror_html_on_clipboard(build_cardmirror_card_html(*card, true),
                                      messages::copied_for_cardmirror(1));
    context_.flash_copy_indicator();
}

void OutputActions::_cardmirror_queue_add() {
    SearchResult* card = context_.selected_result();
    if (card == nullptr || !context_.require_full_text(*card))
        return;
    context_.queue->append(*card);
    _refresh_queue_button();
    set_status(messages::queued_card(strip_markdown_formatting(card->display_header),
                                     context_.queue->size()));
}

void OutputActions::_cardmirror_queue_copy() {
    if (context_.queue->isEmpty()) {
        set_status(messages::queue_empty());
        return;
    }
    const qsizetype count = context_.queue->size();
    _put_cardmirror_html_on_clipboard(queue_html(), messages::copied_queue(count));
    context_.queue->clear();
    _refresh_queue_button();
    context_.flash_copy_indicator();
}

// True tells eventFilter() to swallow the key press; false lets the focused widget do its normal
// copy.
bool OutputActions::_on_ctrl_c_card() {
    SearchResult* card = context_.selected_result();
    if (!copies_for_cardmirror(context_.processor()) || card == nullptr)
        return false;
    // The key still counts as handled here, so the widget does not put something else on the
    // clipboard in place of the card.
    if (!context_.require_full_text(*card))
        return true;
    const std::optional<quint64> now = _get_clipboard_seq();
    // If the last copy recorded 41 and the number is still 41, the card joins the queue; at 44
    // something else was copied and the queue starts again with this card. If either number is
    // absent, no change is assumed and the queue goes on growing.
    const bool changed = now && last_copy_clipboard_seq_ && *now != *last_copy_clipboard_seq_;
    QList<SearchResult>& queue = *context_.queue;
    if (!queue.isEmpty() && changed)
        queue.clear();
    const bool queued = std::any_of(queue.begin(), queue.end(), [card](const SearchResult& other) {
        return same_queued_card(other, *card);
    });
    if (!queued)
        queue.append(*card);
    _refresh_queue_button();
    // The whole queue is copied each time, as a new copy replaces the clipboard's contents: after
    // three different cards one paste gives all three.
    _put_cardmirror_html_on_clipboard(queue_html(), messages::copied_for_cardmirror(queue.size()));
    context_.flash_copy_indicator();
    return true;
}

void OutputActions::_refresh_queue_button() {
    if (context_.queue_changed)
        context_.queue_changed();
}

// ---- Focus -------------------------------------------------------------------------------

void OutputActions::watch_application_focus() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr)
        return;
    // Focus moving between this application's widgets, or into one of its
    // dialogs, always names a new widget; only leaving the application
    // names none.
    connect(app, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old != nullptr && now == nullptr)
            _on_focus_out();
    });
}

void OutputActions::_on_focus_out() {
    // The wait lets a focus change inside the application finish before it is judged. With this
    // object as context, the timer's call is dropped if the object is destroyed first.
    QTimer::singleShot(kFocusCheckDelayMs, this, &OutputActions::_check_app_focus_lost);
}

void OutputActions::_check_app_focus_lost() {
    try {
        // A dialog of this application taking over (Settings) moves the
        // focus without leaving the application.
        const bool dialog_active = qobject_cast<QDialog*>(QApplication::activeWindow()) != nullptr;
        // Focus that has come back within the delay keeps the queue.
        if (QApplication::focusWidget() == nullptr && !dialog_active &&
            !context_.queue->isEmpty()) {
            context_.queue->clear();
            _refresh_queue_button();
        }
    } catch (const std::exception&) {
        // A failed check keeps the queue; nothing the user asked for failed.
    }
}

// ---- Ctrl+C --------------------------------------------------------------------------------

void OutputActions::watch_ctrl_c_in(QWidget* widget, std::function<bool()> has_selection) {
    // One filter on the application serves all widgets, so it is installed with the first one
    // only. Entries stay in the list, and eventFilter() uses their pointers, so each widget must
    // live as long as key presses are filtered.
    if (ctrl_c_widgets_.isEmpty())
        QCoreApplication::instance()->installEventFilter(this);
    ctrl_c_widgets_.append({widget, std::move(has_selection)});
}

bool OutputActions::eventFilter(QObject* watched, QEvent* event) {
    // A key press is also delivered to the native window object, which is not a widget; letting it
    // pass avoids handling one press twice and makes the cast below valid.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Shift+C is accepted like Ctrl+C, while Ctrl+Alt+C is not.
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (key->key() != Qt::Key_C || modifiers != Qt::ControlModifier)
        return false;
    auto* target = static_cast<QWidget*>(watched);
    // The key goes to the focused widget, which may be a child of a registered one. The first
    // match decides.
    for (const CtrlCWidget& watched_widget : ctrl_c_widgets_) {
        if (watched_widget.widget != target && !watched_widget.widget->isAncestorOf(target))
            continue;
        // With text selected, Ctrl+C copies the selection, as in every text view.
        if (watched_widget.has_selection && watched_widget.has_selection())
            return false;
        return _on_ctrl_c_card();
    }
    return false;
}

// ---- Open Doc ---------------------------------------------------------------------------------

LocalDocument resolve_local_document(const QString& file_path, const QString& store_directory) {
    if (!file_path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive))
        return {{}, messages::not_a_word_document(QDir::toNativeSeparators(file_path))};
    // Both separators are tested on every platform, so a path stored on Windows is not mistaken
    // for a bare name elsewhere.
    const bool bare_name =
        !file_path.contains(QLatin1Char('/')) && !file_path.contains(QLatin1Char('\\'));
    if (bare_name) {
        const QFileInfo in_store(QDir(store_directory).filePath(file_path));
        // An empty store directory has to be refused, because the name would then be looked up in
        // the current working directory.
        if (store_directory.isEmpty() || !in_store.isFile())
            return {{}, messages::imported_document_absent(file_path)};
        return {in_store.absoluteFilePath(), {}};
    }
    const QFileInfo info(file_path);
    if (!info.exists())
        return {{}, messages::document_missing(QDir::toNativeSeparators(file_path))};
    if (!info.isFile())
        return {{}, messages::document_not_a_file(QDir::toNativeSeparators(file_path))};
    return {info.absoluteFilePath(), {}};
}

void OutputActions::_download_document() {
    const SearchResult* card = context_.selected_result();
    if (card == nullptr)
        return;
    // While a server is connected the local disk is not tried, even if the download is not
    // available.
    if (context_.server_connected()) {
        if (context_.download_from_server)
            context_.download_from_server(*card);
        else {
            const messages::Box box = messages::download_failed(messages::download_unsupported());
            context_.show_error(box.title, box.text);
            set_status(messages::download_failed_status());
        }
        return;
    }
    const LocalDocument document =
        resolve_local_document(card->file_path, context_.store_directory());
    if (document.path.isEmpty()) {
        const messages::Box box = messages::document_not_opened(document.error);
        context_.show_error(box.title, box.text);
        return;
    }
    // A file URL goes to the system's opener as one argument; no command line
    // is ever built from the path.
    if (!context_.open_url(QUrl::fromLocalFile(document.path))) {
        const messages::Box box = messages::document_not_opened(
            messages::no_application_opened(QDir::toNativeSeparators(document.path)));
        context_.show_error(box.title, box.text);
        return;
    }
    set_status(messages::document_opened());
}

} // namespace tolvaris
