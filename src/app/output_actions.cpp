/*
 * Carries out the window's output commands: copying the selected card as RTF, copying cards as
 * CardMirror HTML, and opening a card's source document. It reaches the window through the
 * functions and the queue in context_. The CardMirror copies share that queue and the clipboard
 * number recorded after each of them, by which Ctrl+C decides whether to extend the queue or start
 * a new one. Leaving the application empties the queue after a short check. Focus changes and
 * Ctrl+C have an effect here only once watch_application_focus and watch_ctrl_c_in have been
 * called.
 */
#include "app/output_actions.h"

#include "app/rich_clipboard.h"
#include "model/markdown_text.h"
#include "output/cardmirror_html.h"
#include "output/plain_text.h"
#include "output/rtf_document.h"

#include <QApplication>
#include <QDesktopServices>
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

// The time between losing the focus and checking whether it is still gone.
constexpr int kFocusCheckDelayMs = 50;

QString copied_cards_message(qsizetype count) {
    if (count == 1)
        return QStringLiteral("Copied for CardMirror — paste with Ctrl+V");
    return QStringLiteral("Copied %1 cards for CardMirror — paste with Ctrl+V").arg(count);
}

// The RTF document in a file of its own, for a clipboard that refused it;
// the file stays so the user can open or insert it. Empty when it cannot be
// written.
QString save_rtf_file(const QByteArray& rtf) {
    // Qt replaces the XXXXXX with characters that make the name unique, so one saved card does not
    // overwrite another.
    QTemporaryFile file(
        QDir(QDir::tempPath()).filePath(QStringLiteral("tolvaris_card_XXXXXX.rtf")));
    file.setAutoRemove(false);
    // A short write counts as a failure too, and the flush brings out errors that buffering would
    // hide until the file closes.
    if (!file.open() || file.write(rtf) != rtf.size() || !file.flush())
        return {};
    return QDir::toNativeSeparators(file.fileName());
}

// The line number and the raw header decide; the card's text is left out, as it may be loaded in
// one copy and not in the other.
bool same_queued_card(const SearchResult& a, const SearchResult& b) {
    return a.line_number == b.line_number && a.raw_header == b.raw_header;
}

} // namespace

// `clipboard` must not be null, as the methods use it without a check. In the context, open_url
// gets a default here, and set_status, queue_changed and download_from_server may stay unset; the
// other functions and the queue are used unchecked and have to be there.
OutputActions::OutputActions(OutputContext context, RichClipboard* clipboard, QObject* parent)
    : QObject(parent), context_(std::move(context)), clipboard_(clipboard) {
    if (!context_.open_url)
        context_.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void OutputActions::_set_status(const QString& text) const {
    if (context_.set_status)
        context_.set_status(text);
}

QString OutputActions::_plain_text_of_selection() const {
    return _build_plain_text(context_.selected_result());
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
    const QString plain = _build_plain_text(card);
    // The clipboard calls return nothing on success and the reason on failure, so an empty
    // optional is the good case here.
    const std::optional<QString> refused = clipboard_->set_rtf(rtf, plain);
    if (!refused) {
        _set_status(QStringLiteral("Copied as RTF — paste into Word"));
        return;
    }
    // The clipboard took no rich text: keep the document as a file and put
    // the plain text where the paste goes.
    const QString saved = save_rtf_file(rtf);
    if (const std::optional<QString> failed = clipboard_->set_text(plain)) {
        context_.show_error(QStringLiteral("Copy Error"),
                            QStringLiteral("Could not copy RTF:\n") + *failed);
        return;
    }
    // Both texts go into the second message through one arg call, which fills the places in a
    // single pass, so a percent sign in the reason or the path is not taken for a place.
    _set_status(saved.isEmpty()
                    ? QStringLiteral("Rich-text copying is not available here (%1); copied plain "
                                     "text")
                          .arg(*refused)
                    : QStringLiteral("Rich-text copying is not available here (%1); saved the RTF "
                                     "as %2 and copied plain text")
                          .arg(*refused, saved));
}

// ---- CardMirror ------------------------------------------------------------------------

void OutputActions::_put_cardmirror_html_on_clipboard(const QString& fragment,
                                                      const QString& ok_msg) {
    // The plain-text companion comes from the current selection, not from `fragment`, which may
    // hold the whole queue.
    const std::optional<QString> failed =
        clipboard_->set_html(fragment, _plain_text_of_selection());
    if (!failed) {
        _set_status(ok_msg);
    } else {
        (void)clipboard_->set_text(fragment);
        _set_status(QStringLiteral("Copied HTML markup (plain) — CF_HTML failed: ") + *failed);
    }
    // The number after this copy, so that it does not count as someone
    // else's change.
    last_copy_clipboard_seq_ = _get_clipboard_seq();
}

QString OutputActions::_queue_html() {
    // Taken by reference, so a text loaded here stays in the queue and the next copy need not load
    // it again.
    for (SearchResult& queued : *context_.queue)
        context_.ensure_full_text(queued);
    return build_cardmirror_html(*context_.queue);
}

// Copies the selected card alone and leaves the queue as it is. The copy records its clipboard
// number like the others, so a later Ctrl+C does not take it for a foreign change and keeps the
// queue.
void OutputActions::_copy_for_cardmirror() {
    SearchResult* card = context_.selected_result();
    if (card == nullptr || !context_.require_full_text(*card))
        return;
    context_.ensure_full_text(*card);
    _put_cardmirror_html_on_clipboard(_build_cardmirror_card_html(*card, true),
                                      QStringLiteral("Copied for CardMirror — paste with Ctrl+V"));
    context_.flash_copy_indicator();
}

// Appends a copy of the card, after its text has been asked for, so a later change of selection
// does not touch the queue. Unlike Ctrl+C, it takes the same card more than once.
void OutputActions::_cardmirror_queue_add() {
    SearchResult* card = context_.selected_result();
    if (card == nullptr || !context_.require_full_text(*card))
        return;
    context_.queue->append(*card);
    _refresh_queue_button();
    _set_status(QStringLiteral("Added '%1' to queue (%2 card(s)). 'Copy Queue' when ready.")
                    .arg(_strip_markdown_formatting(card->display_header).left(40))
                    .arg(context_.queue->size()));
}

// Ends the queue, where Ctrl+C lets it go on growing. The markup is built from the queue, so
// clearing has to come after the copy.
void OutputActions::_cardmirror_queue_copy() {
    if (context_.queue->isEmpty()) {
        _set_status(QStringLiteral("Queue is empty — use 'Add to Queue' first."));
        return;
    }
    const qsizetype count = context_.queue->size();
    _put_cardmirror_html_on_clipboard(
        _queue_html(),
        QStringLiteral("Copied %1 queued card(s) for CardMirror — paste with Ctrl+V").arg(count));
    context_.queue->clear();
    _refresh_queue_button();
    context_.flash_copy_indicator();
}

// Adds the selected card to the queue and copies the whole queue, so repeated presses collect
// cards. Returns true when the key is used up, and false when the mode or a missing selection
// leaves it to the focused widget.
bool OutputActions::_on_ctrl_c_card() {
    SearchResult* card = context_.selected_result();
    if (!copies_for_cardmirror(context_.processor()) || card == nullptr)
        return false;
    // The user has been told that the text is missing; true keeps an ordinary copy from running
    // after that.
    if (!context_.require_full_text(*card))
        return true;
    const std::optional<quint64> now = _get_clipboard_seq();
    // Say the copy of card A recorded number 7. If the number is still 7 when B is copied, the
    // queue becomes A, B; if it is 9, something else was copied in between and the queue restarts
    // with B alone. Before the first copy, or where the clipboard has no number, nothing counts as
    // changed and the queue is kept.
    const bool changed = now && last_copy_clipboard_seq_ && *now != *last_copy_clipboard_seq_;
    QList<SearchResult>& queue = *context_.queue;
    if (!queue.isEmpty() && changed)
        queue.clear();
    const bool queued = std::any_of(queue.begin(), queue.end(), [card](const SearchResult& other) {
        return same_queued_card(other, *card);
    });
    // Pressing Ctrl+C again on a queued card adds nothing but still copies the queue afresh.
    if (!queued)
        queue.append(*card);
    _refresh_queue_button();
    _put_cardmirror_html_on_clipboard(_queue_html(), copied_cards_message(queue.size()));
    context_.flash_copy_indicator();
    return true;
}

// Has to follow each change of the queue, so that the window can show the new count.
void OutputActions::_refresh_queue_button() {
    if (context_.queue_changed)
        context_.queue_changed();
}

// ---- Focus -------------------------------------------------------------------------------

void OutputActions::watch_application_focus() {
    // The cast gives null without a widget application, and then no focus is watched. Call this
    // once, since each call adds another connection.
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
    // The focus can be gone for a moment and come back, so the decision waits. With `this` as the
    // timer's context, the check is dropped if the object is destroyed first.
    QTimer::singleShot(kFocusCheckDelayMs, this, &OutputActions::_check_app_focus_lost);
}

void OutputActions::_check_app_focus_lost() {
    try {
        // Asks again after the delay: a focus that has returned by now keeps the queue.
        if (QApplication::focusWidget() == nullptr && !context_.queue->isEmpty()) {
            context_.queue->clear();
            _refresh_queue_button();
        }
    } catch (const std::exception&) {
        // A failed check keeps the queue; nothing the user asked for failed.
    }
}

// ---- Ctrl+C --------------------------------------------------------------------------------

void OutputActions::watch_ctrl_c_in(QWidget* widget) {
    // One filter on the application sees the key presses of every widget, so it is installed with
    // the first entry only. The widgets added here must outlive the filtering, as eventFilter
    // calls them.
    if (ctrl_c_widgets_.isEmpty())
        QCoreApplication::instance()->installEventFilter(this);
    ctrl_c_widgets_.append(widget);
}

bool OutputActions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift and the keypad flag are ignored: Ctrl+Shift+C counts as Ctrl+C, while Ctrl+Alt+C does
    // not.
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (key->key() != Qt::Key_C || modifiers != Qt::ControlModifier)
        return false;
    auto* target = static_cast<QWidget*>(watched);
    // isAncestorOf is false for the widget itself, hence the separate comparison.
    const bool inside =
        std::any_of(ctrl_c_widgets_.begin(), ctrl_c_widgets_.end(), [target](QWidget* widget) {
            return widget == target || widget->isAncestorOf(target);
        });
    // The copy runs only for a key inside a watched widget; false passes the event on as usual.
    return inside && _on_ctrl_c_card();
}

// ---- Open Doc ---------------------------------------------------------------------------------

LocalDocument resolve_local_document(const QString& file_path, const QString& store_directory) {
    // Returns either an absolute path or an error text, never both. The ending is tested before
    // the disk is touched, so only .docx files reach the system's opener: "Aff.DOCX" passes,
    // "Aff.pdf" does not.
    if (!file_path.endsWith(QLatin1String(".docx"), Qt::CaseInsensitive))
        return {{},
                QStringLiteral("only Word documents (.docx) are opened, and %1 is none")
                    .arg(QDir::toNativeSeparators(file_path))};
    // Both separators count on every platform, so a path with backslashes is not taken for a bare
    // name outside Windows.
    const bool bare_name =
        !file_path.contains(QLatin1Char('/')) && !file_path.contains(QLatin1Char('\\'));
    if (bare_name) {
        const QFileInfo in_store(QDir(store_directory).filePath(file_path));
        // An empty directory would make QDir look in the working directory, so it is refused even
        // if a file of that name lies there.
        if (store_directory.isEmpty() || !in_store.isFile())
            return {{},
                    QStringLiteral("%1 is not on this computer: it came with an imported "
                                   "cache file and is not in the library folder")
                        .arg(file_path)};
        return {in_store.absoluteFilePath(), {}};
    }
    const QFileInfo info(file_path);
    if (!info.exists())
        return {{},
                QStringLiteral("%1 does not exist (moved or deleted since the last update)")
                    .arg(QDir::toNativeSeparators(file_path))};
    // A folder can exist under a name ending in .docx, so existing is not enough.
    if (!info.isFile())
        return {{}, QStringLiteral("%1 is not a file").arg(QDir::toNativeSeparators(file_path))};
    return {info.absoluteFilePath(), {}};
}

void OutputActions::_download_document() {
    const SearchResult* card = context_.selected_result();
    if (card == nullptr)
        return;
    // While connected, the local file is not tried, whatever comes of the download.
    if (context_.server_connected()) {
        if (context_.download_from_server)
            context_.download_from_server(*card);
        else {
            context_.show_error(QStringLiteral("Download Error"),
                                QStringLiteral("Could not download document:\nthis version "
                                               "cannot download from a library server yet"));
            _set_status(QStringLiteral("Download failed"));
        }
        return;
    }
    const LocalDocument document =
        resolve_local_document(card->file_path, context_.store_directory());
    if (document.path.isEmpty()) {
        context_.show_error(QStringLiteral("Error"),
                            QStringLiteral("Could not open document:\n") + document.error);
        return;
    }
    // A file URL goes to the system's opener as one argument; no command line
    // is ever built from the path.
    if (!context_.open_url(QUrl::fromLocalFile(document.path))) {
        context_.show_error(QStringLiteral("Error"),
                            QStringLiteral("Could not open document:\nno application opened %1")
                                .arg(QDir::toNativeSeparators(document.path)));
        return;
    }
    _set_status(QStringLiteral("Document opened"));
}

} // namespace tolvaris
