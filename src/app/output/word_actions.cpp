#include "app/output/word_actions.h"

#include "app/output/word_doc_dialog.h"
#include "app/window/window_messages.h"
#include "model/markdown_text.h"
#include "output/word_paste.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace tolvaris {

WordActions::WordActions(QWidget* window, const WindowLook& look,
                         std::shared_ptr<WordAutomation> automation,
                         std::optional<QString>& active_word_doc_name, Hooks hooks)
    : QObject(window), window_(window), look_(look), automation_(std::move(automation)),
      active_word_doc_name_(active_word_doc_name), hooks_(std::move(hooks)) {
    // The key reaches whichever widget has the focus (the results list takes
    // typed characters for itself), so it is taken on its way there.
    qApp->installEventFilter(this);
}

void WordActions::show_error_box(const messages::Box& box) const {
    hooks_.show_error(box.title, box.text);
}

WordDocDialog* WordActions::dialog() const {
    return dialog_;
}

void WordActions::_paste_to_word() {
    SearchResult* card = hooks_.selected_card();
    if (card == nullptr)
        return;
    // Decided before the card's text is fetched: without automation Word needs none.
    if (!automation_->is_available()) {
        if (hooks_.send_without_word)
            hooks_.send_without_word();
        else
            show_error_box(messages::word_missing_dependency());
        return;
    }
    if (!hooks_.require_full_text(*card))
        return;
    const WordPasteOutcome outcome = paste_card_to_word(*automation_, *card, active_word_doc_name_);
    if (outcome.target_cleared)
        hooks_.update_title();
    using Status = WordPasteOutcome::Status;
    switch (outcome.status) {
    case Status::pasted:
        hooks_.set_status(messages::pasted_to_word(strip_markdown_formatting(card->display_header),
                                                   outcome.document_name));
        hooks_.flash_copy();
        break;
    case Status::unavailable:
        show_error_box(messages::word_missing_dependency());
        break;
    case Status::word_not_found:
        // Automation without a Word to drive (none installed): the chosen
        // .docx takes the card, as where there is no automation at all.
        if (hooks_.send_without_word)
            hooks_.send_without_word();
        else
            show_error_box(messages::word_not_found_for_paste());
        break;
    case Status::no_document:
        show_error_box(messages::word_no_document_for_paste());
        break;
    case Status::failed:
        show_error_box(messages::word_paste_failed(outcome.error));
        break;
    }
}

void WordActions::_set_active_word_doc() {
    const WordDocumentList list = list_word_documents(*automation_);
    using Status = WordDocumentList::Status;
    switch (list.status) {
    case Status::unavailable:
        if (hooks_.choose_without_word)
            hooks_.choose_without_word();
        return;
    case Status::word_not_found:
        if (hooks_.choose_without_word)
            hooks_.choose_without_word();
        else
            show_error_box(messages::word_not_found_for_set());
        return;
    case Status::failed:
        show_error_box(messages::word_list_failed(list.error));
        return;
    case Status::listed:
        break;
    }
    if (list.names.isEmpty()) {
        const messages::Box box = messages::word_no_documents();
        hooks_.show_info(box.title, box.text);
        return;
    }
    // One dialog at a time: a second "Set" replaces the first with a fresh list.
    if (dialog_ != nullptr)
        dialog_->close();
    dialog_ = new WordDocDialog(list.names, active_word_doc_name_, look_, window_);
    connect(dialog_, &WordDocDialog::document_chosen, this, &WordActions::choose_document);
    connect(dialog_, &WordDocDialog::frontmost_chosen, this, &WordActions::use_frontmost);
    dialog_->show();
    dialog_->raise();
}

void WordActions::choose_document(const QString& name) {
    active_word_doc_name_ = name;
    hooks_.update_title();
    hooks_.set_status(messages::active_word_doc(name));
}

void WordActions::use_frontmost() {
    active_word_doc_name_.reset();
    hooks_.update_title();
    hooks_.set_status(messages::active_word_doc(std::nullopt));
}

bool WordActions::_on_backtick(QKeyEvent* event) {
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) != nullptr || qobject_cast<QComboBox*>(focus) != nullptr)
        return false;
    if (!hooks_.sends_to_word() || hooks_.selected_card() == nullptr)
        return false;
    // A held key pastes once, not once per repeat.
    if (!event->isAutoRepeat())
        _paste_to_word();
    return true;
}

bool WordActions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The key that types "`", whatever its code on this keyboard layout. A
    // shortcut modifier makes it another key; AltGr (Ctrl+Alt on Windows) is
    // how some layouts type the character.
    const Qt::KeyboardModifiers shortcut_mods =
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool unmodified =
        shortcut_mods == Qt::NoModifier || shortcut_mods == (Qt::ControlModifier | Qt::AltModifier);
    if (!unmodified || (key->key() != Qt::Key_QuoteLeft && key->text() != QLatin1String("`")))
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != window_)
        return false;
    return _on_backtick(key);
}

} // namespace tolvaris
