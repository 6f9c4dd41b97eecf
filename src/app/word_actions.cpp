/*
 * Sends the selected card to Word and lets the user pick the document that receives it. An event
 * filter on the application catches the backtick and hands it to _on_backtick, which decides
 * whether the key pastes or goes on to the focused widget. _paste_to_word does the paste and turns
 * its outcome into a status line or a message box. _set_active_word_doc opens a dialog whose
 * signals change active_word_doc_name_, the target that later pastes use. The window is reached
 * through the hooks.
 */
#include "app/word_actions.h"

#include "app/word_doc_dialog.h"
#include "model/markdown_text.h"
#include "output/word_paste.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace tolvaris {

namespace {

constexpr qsizetype status_tag_length = 50;

// The boxes and status lines of the Word actions.
namespace text {

QString missing_dependency() {
    return QStringLiteral(
        "Sending cards to Word needs Windows automation support, which this system "
        "does not have.\n\n"
        "\"Copy (RTF)\" puts the same card on the clipboard with its formatting: paste "
        "it into your document instead.");
}

QString word_not_found_for_paste() {
    return QStringLiteral("Could not connect to Word.\n\n"
                          "Try: close all Word windows, reopen your document,\n"
                          "then click 'Paste to Word' again.");
}

QString word_not_found_for_set() {
    return QStringLiteral(
        "Could not connect to Word.\n\nOpen Word and a document, then try again.");
}

QString pasted(const SearchResult& card, const QString& document) {
    // The formatting is stripped before the cut, so markers do not use up the 50 characters and
    // none is cut in half.
    const QString tag = _strip_markdown_formatting(card.display_header).left(status_tag_length);
    return QStringLiteral("Pasted '%1' into ").arg(tag) + document;
}

} // namespace text

} // namespace

WordActions::WordActions(QWidget* window, const WindowLook& look,
                         std::shared_ptr<WordAutomation> automation,
                         std::optional<QString>& active_word_doc_name, Hooks hooks)
    : QObject(window), window_(window), look_(look), automation_(std::move(automation)),
      active_word_doc_name_(active_word_doc_name), hooks_(std::move(hooks)) {
    // The key reaches whichever widget has the focus (the results list takes
    // typed characters for itself), so it is taken on its way there.
    qApp->installEventFilter(this);
}

WordDocDialog* WordActions::dialog() const {
    return dialog_;
}

void WordActions::_paste_to_word() {
    // The selection is asked for at each paste, and no selection ends the action without a
    // message.
    SearchResult* card = hooks_.selected_card();
    if (card == nullptr)
        return;
    // Said before the card's text is fetched: without automation it is not needed.
    if (!automation_->is_available()) {
        hooks_.show_error(QStringLiteral("Missing Dependency"), text::missing_dependency());
        return;
    }
    // A false answer ends the paste, and nothing is shown from here.
    if (!hooks_.require_full_text(*card))
        return;
    const WordPasteOutcome outcome = paste_card_to_word(*automation_, *card, active_word_doc_name_);
    // Handled apart from the status: the title is refreshed whenever the target was cleared,
    // whether or not the card was pasted.
    if (outcome.target_cleared)
        hooks_.update_title();
    using Status = WordPasteOutcome::Status;
    switch (outcome.status) {
    case Status::pasted:
        hooks_.set_status(text::pasted(*card, outcome.document_name));
        hooks_.flash_copy();
        break;
    // Reported here as well as by the check above, because the paste returns its own verdict on
    // the automation.
    case Status::unavailable:
        hooks_.show_error(QStringLiteral("Missing Dependency"), text::missing_dependency());
        break;
    case Status::word_not_found:
        hooks_.show_error(QStringLiteral("Word Not Found"), text::word_not_found_for_paste());
        break;
    case Status::no_document:
        hooks_.show_error(QStringLiteral("No Document"),
                          QStringLiteral("Word is running but no document is open.\n"
                                         "Open or create a document first."));
        break;
    case Status::failed:
        hooks_.show_error(QStringLiteral("Paste Error"),
                          QStringLiteral("Could not paste to Word:\n") + outcome.error);
        break;
    }
}

void WordActions::_set_active_word_doc() {
    const WordDocumentList list = list_word_documents(*automation_);
    using Status = WordDocumentList::Status;
    switch (list.status) {
    // Unlike a paste, choosing a document without automation ends with no message box.
    case Status::unavailable:
        return;
    case Status::word_not_found:
        hooks_.show_error(QStringLiteral("Word Not Found"), text::word_not_found_for_set());
        return;
    case Status::failed:
        hooks_.show_error(QStringLiteral("Word Error"),
                          QStringLiteral("Could not list documents:\n") + list.error);
        return;
    case Status::listed:
        break;
    }
    // A successful listing can still be empty: Word runs, but has no document open.
    if (list.names.isEmpty()) {
        hooks_.show_info(QStringLiteral("No Documents"),
                         QStringLiteral("Word is running but no document is open.\n"
                                        "Open a document first."));
        return;
    }
    // One dialog at a time: a second "Set" replaces the first with a fresh list.
    if (dialog_ != nullptr)
        dialog_->close();
    dialog_ = new WordDocDialog(list.names, active_word_doc_name_, look_, window_);
    connect(dialog_, &WordDocDialog::document_chosen, this, &WordActions::_choose_document);
    connect(dialog_, &WordDocDialog::frontmost_chosen, this, &WordActions::_use_frontmost);
    // show() returns at once, so the choice arrives later through the two signals connected above.
    dialog_->show();
    dialog_->raise();
}

void WordActions::_choose_document(const QString& name) {
    // The name is set before the title hook runs, so a title built from it shows the new choice.
    active_word_doc_name_ = name;
    hooks_.update_title();
    hooks_.set_status(QStringLiteral("Active Word doc: ") + name);
}

void WordActions::_use_frontmost() {
    // An empty optional stands for the frontmost document, so no name is kept.
    active_word_doc_name_.reset();
    hooks_.update_title();
    hooks_.set_status(QStringLiteral("Active Word doc: (frontmost)"));
}

// Returns true when the key is used up, and false when the focused widget should still get it.
bool WordActions::_on_backtick(QKeyEvent* event) {
    QWidget* focus = QApplication::focusWidget();
    // In a text field or combo box the backtick is ordinary typing. With no focused widget both
    // casts give null and the key may paste.
    if (qobject_cast<QLineEdit*>(focus) != nullptr || qobject_cast<QComboBox*>(focus) != nullptr)
        return false;
    if (!hooks_.sends_to_word() || hooks_.selected_card() == nullptr)
        return false;
    // A held key pastes once, not once per repeat.
    if (!event->isAutoRepeat())
        _paste_to_word();
    // Repeats are used up as well. Otherwise a held key would paste once and then type into the
    // focused list.
    return true;
}

bool WordActions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift is not among the modifiers that rule the key out; Ctrl, Alt and Meta are.
    if (key->key() != Qt::Key_QuoteLeft ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    // Qt first delivers a key press to the QWindow and then to the widget. The cast drops the
    // first delivery, so one press does not paste twice. The window test leaves the key alone in
    // other top-level windows, such as dialogs.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != window_)
        return false;
    return _on_backtick(key);
}

} // namespace tolvaris
