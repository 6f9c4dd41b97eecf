#pragma once

// "Send to Doc" where Word cannot be driven (Linux, macOS, a Windows without
// Word): the selected card, or the CardMirror queue when it holds cards, is
// written at the end of a .docx the user chose with "Set" (or chooses at the
// first send). The document's name stands in the title as a Word document's
// does. UI thread only; a send waits for the file to be written.

#include "model/card.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tolvaris {

class DocxActions : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The selected card, or null.
        std::function<SearchResult*()> selected_card;
        // The CardMirror queue, owned by the window; emptied once it is sent.
        std::function<QList<SearchResult>&()> queue;
        std::function<void()> queue_changed;
        // False, after telling the user, when a card's text cannot be had.
        std::function<bool(SearchResult&)> require_full_text;
        std::function<void(const QString& title, const QString& text)> show_error;
        std::function<void(const QString& text)> set_status;
        std::function<void()> update_title;
        std::function<void()> flash_copy;
        // The highlight colour of the preferences ("#00FFEF").
        std::function<QString()> highlight_color;
        // Asks for a .docx to write (an existing one or a new name); "" when
        // the user cancels. `start` is the last one chosen, or empty.
        std::function<QString(const QString& start)> choose_file;
    };

    // `document_name` is the window's chosen document name, which the title
    // shows; it outlives this object.
    DocxActions(QObject* parent, std::optional<QString>& document_name, Hooks hooks);

    // Sends the queue or the selected card to the chosen document, asking for
    // one first when none is chosen.
    void send();
    // Chooses the document; false when the user cancels or it cannot be written.
    bool choose();

    // The chosen document's path, or empty.
    [[nodiscard]] const QString& target() const { return target_; }

private:
    std::optional<QString>& document_name_;
    Hooks hooks_;
    QString target_;
};

} // namespace tolvaris
