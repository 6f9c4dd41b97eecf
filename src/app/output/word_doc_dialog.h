#pragma once

// "Set Active Word Document": a small window, kept above the others and not
// blocking the main window, that lists Word's open documents and lets the
// user choose which one receives pasted cards, or go back to Word's frontmost
// document.

#include "app/window/widgets.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QListWidget;
class QPushButton;

namespace tolvaris {

class WordDocDialog : public QDialog {
    Q_OBJECT

public:
    // `names` in Word's order; `current` is selected when it is among them,
    // else the first name. Deletes itself when closed.
    WordDocDialog(const QStringList& names, const std::optional<QString>& current,
                  const WindowLook& look, QWidget* parent);

    [[nodiscard]] QListWidget* document_list() const { return list_; }
    [[nodiscard]] QPushButton* set_button() const { return set_btn_; }
    [[nodiscard]] QPushButton* frontmost_button() const { return frontmost_btn_; }
    [[nodiscard]] QPushButton* cancel_button() const { return cancel_btn_; }

signals:
    // "Set" with a document selected.
    void document_chosen(const QString& name);
    // "Use Frontmost".
    void frontmost_chosen();

private:
    void on_set();
    void on_frontmost();

    QListWidget* list_ = nullptr;
    QPushButton* set_btn_ = nullptr;
    QPushButton* frontmost_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
};

} // namespace tolvaris
