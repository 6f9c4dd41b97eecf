#pragma once

// The window's Word actions: "Send to Doc", "Set" with its dialog, and the
// backtick key. The window hands in what the actions read and call (the
// selected card, the mode, the message boxes, the status line, the title and
// the copy flash), and owns the chosen document's name, which the actions
// change. UI thread only: every automation call runs here, and the window
// waits while Word works.

#include "app/window/widgets.h"
#include "app/window/window_messages.h"
#include "model/card.h"
#include "output/word_automation.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QWidget;

namespace tolvaris {

class WordDocDialog;

class WordActions : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The processor mode is "word" or "both".
        std::function<bool()> sends_to_word;
        // The selected card, or null.
        std::function<SearchResult*()> selected_card;
        // False, after telling the user, when the card's text cannot be had.
        std::function<bool(SearchResult&)> require_full_text;
        std::function<void(const QString& title, const QString& text)> show_error;
        std::function<void(const QString& title, const QString& text)> show_info;
        std::function<void(const QString& text)> set_status;
        // Shows the chosen document's name in the window title, or no name.
        std::function<void()> update_title;
        std::function<void()> flash_copy;
        // Where the platform has no automation: "Send to Doc" and "Set" go to
        // these instead (a .docx written without Word). Unset: the window
        // says that automation is missing.
        std::function<void()> send_without_word;
        std::function<void()> choose_without_word;
    };

    // `window` is the main window: the backtick key is taken anywhere in it,
    // and the dialog stands above it. `active_word_doc_name` belongs to the
    // window and outlives this object.
    WordActions(QWidget* window, const WindowLook& look, std::shared_ptr<WordAutomation> automation,
                std::optional<QString>& active_word_doc_name, Hooks hooks);

    // Inserts the selected card at the cursor of the target document.
    void _paste_to_word();
    // Opens the dialog that chooses the target document.
    void _set_active_word_doc();
    // Pastes for the backtick key; false lets the key through (a text entry
    // or combo box has the focus, the mode does not send to Word, or no card
    // is selected).
    bool _on_backtick(QKeyEvent* event);

    // The open dialog, or null.
    [[nodiscard]] WordDocDialog* dialog() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose_document(const QString& name);
    void use_frontmost();
    void show_error_box(const messages::Box& box) const;

    QWidget* window_;
    WindowLook look_; // the dialog's colours and font
    std::shared_ptr<WordAutomation> automation_;
    std::optional<QString>& active_word_doc_name_;
    Hooks hooks_;
    QPointer<WordDocDialog> dialog_;
};

} // namespace tolvaris
