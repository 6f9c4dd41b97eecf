// The window's Word actions: "Send to Doc", "Set" and the backtick key,
// handed what they read from and report to the window.

#include "app/output/docx_actions.h"
#include "app/output/word_actions.h"
#include "app/window/button_bar.h"
#include "app/window/tolvaris_gui.h"
#include "app/window/widgets.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QPushButton>

namespace tolvaris {

// Sets up two ways of sending a card to a document, one that drives Word and one that writes a
// .docx file, and connects their buttons. Both reach the window only through hooks that look up
// the selected card, the processor and the style when called. The Word side also holds hooks into
// the file side, for use where Word is not driven. Both are given the same active document name,
// and button clicks pass through this class to the Word side.
void tolvarisGUI::create_word_actions() {
    WordActions::Hooks hooks;
    hooks.sends_to_word = [this] { return sends_to_word(output_.processor); };
    hooks.selected_card = [this] {
        return search_.selected_result ? &*search_.selected_result : nullptr;
    };
    hooks.require_full_text = [this](SearchResult& result) { return _require_full_text(result); };
    hooks.show_error = [this](const QString& title, const QString& text) {
        show_message(MessageKind::error, title, text);
    };
    hooks.show_info = [this](const QString& title, const QString& text) {
        show_message(MessageKind::info, title, text);
    };
    hooks.set_status = [this](const QString& text) { set_status(text); };
    hooks.update_title = [this] { _update_title(); };
    hooks.flash_copy = [this] { _flash_copy_indicator(); };
    // Done before word_actions_ is created, so docx_actions_ is already set whenever one of the
    // two hooks below is called.
    create_docx_actions();
    hooks.send_without_word = [this] { docx_actions_->send(); };
    hooks.choose_without_word = [this] { (void)docx_actions_->choose(); };
    // An automation supplied in the options wins; the platform's own is made only when there is
    // none.
    std::shared_ptr<WordAutomation> automation = options_.word_automation;
    if (!automation)
        automation = make_platform_word_automation();
    word_actions_ = new WordActions(root, window_look(), std::move(automation),
                                    output_.active_word_doc_name, hooks);

    connect(button_bar_->button(ActionButton::send_to_doc), &QPushButton::clicked, this,
            &tolvarisGUI::_paste_to_word);
    connect(button_bar_->button(ActionButton::set_doc), &QPushButton::clicked, this,
            &tolvarisGUI::_set_active_word_doc);
}

// Where Word cannot be driven, "Send to Doc" writes into a chosen .docx.
void tolvarisGUI::create_docx_actions() {
    DocxActions::Hooks hooks;
    hooks.selected_card = [this] {
        return search_.selected_result ? &*search_.selected_result : nullptr;
    };
    // The explicit reference return type matters: without it the lambda would return a copy, and
    // cards removed from that copy would stay in the window's queue.
    hooks.queue = [this]() -> QList<SearchResult>& { return output_.cardmirror_queue; };
    hooks.queue_changed = [this] { _refresh_action_buttons(); };
    hooks.require_full_text = [this](SearchResult& result) { return _require_full_text(result); };
    hooks.show_error = [this](const QString& title, const QString& text) {
        show_message(MessageKind::error, title, text);
    };
    hooks.set_status = [this](const QString& text) { set_status(text); };
    hooks.update_title = [this] { _update_title(); };
    hooks.flash_copy = [this] { _flash_copy_indicator(); };
    hooks.highlight_color = [this] { return style_->highlight_color; };
    hooks.choose_file = [this](const QString& start) {
        // When set, this function stands in for the file dialog and its answer is used as it is.
        if (docx_chooser)
            return docx_chooser(start);
        // A save dialog lets the user name a file that does not exist yet as well as pick an
        // existing one, and the last option turns off the overwrite question for the latter. Qt
        // returns an empty string if the dialog is cancelled.
        return QFileDialog::getSaveFileName(root, QStringLiteral("Send Cards to a Word Document"),
                                            start, QStringLiteral("Word documents (*.docx)"),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    };
    docx_actions_ = new DocxActions(this, output_.active_word_doc_name, hooks);
}

// Reached from the button's click; word_actions_ must exist by then, which holds because the
// connection is made after it is created.
void tolvarisGUI::_paste_to_word() {
    word_actions_->_paste_to_word();
}

void tolvarisGUI::_set_active_word_doc() {
    word_actions_->_set_active_word_doc();
}

} // namespace tolvaris
