#pragma once

// The search panel: the search box with "Search" and "Cancel"/"Clear", the
// filter box with "Filter" and "Clear", and the "Find:", "Text:" and
// "Sort By:" controls. It keeps the boxes' Enter rhythm (Enter adds a "; "
// separator, Enter again on the unchanged text runs the action) and hides a
// box's hint while the box has the focus. It reports what the user asked for;
// the window runs it.

#include "app/settings/app_modes.h"
#include "app/window/widgets.h"

#include <QFrame>

#include <optional>

class QLineEdit;
class QPushButton;

namespace tolvaris {

class SearchBar : public QFrame {
    Q_OBJECT

public:
    SearchBar(const WindowLook& look, QString search_hint, QString filter_hint,
              QWidget* parent = nullptr);

    // The boxes' texts for reading: trimmed, typographic double quotes read as
    // straight ones, a box holding only its hint counts as empty.
    [[nodiscard]] QString search_text() const;
    [[nodiscard]] QString filter_text() const;
    void set_search_text(const QString& text);
    void clear_search();
    void clear_filter();

    [[nodiscard]] FindScope find_scope() const;
    [[nodiscard]] bool emphasized_only() const; // "Text:" is on "UL Only"
    [[nodiscard]] SortMode sort_mode() const;

    // "Search" is off while a search or an update runs.
    void set_search_enabled(bool enabled);
    [[nodiscard]] bool search_enabled() const;
    // "Cancel" becomes "Clear" after a search.
    void set_cancel_button(bool clears, bool enabled);
    [[nodiscard]] bool cancel_clears() const { return cancel_clears_; }

    // The boxes' handlers (Enter, focus in and out), also reachable from the window.
    void _on_search_enter();
    void _on_filter_enter();
    void _on_search_focus_in();
    void _on_search_focus_out();
    void _on_filter_focus_in();
    void _on_filter_focus_out();

    [[nodiscard]] QLineEdit* search_box() const { return search_entry_; }
    [[nodiscard]] QLineEdit* filter_box() const { return file_filter_entry_; }
    [[nodiscard]] QPushButton* search_button() const { return search_btn_; }
    [[nodiscard]] QPushButton* cancel_button() const { return cancel_btn_; }
    [[nodiscard]] QPushButton* filter_button() const { return filter_btn_; }
    [[nodiscard]] QPushButton* clear_filter_button() const { return clear_filter_btn_; }
    [[nodiscard]] SegmentedControl* find_control() const { return find_seg_; }
    [[nodiscard]] SegmentedControl* text_control() const { return text_seg_; }
    [[nodiscard]] SegmentedControl* sort_control() const { return sort_seg_; }

signals:
    void search_requested(); // Enter twice, Ctrl+Enter or "Search"
    void cancel_requested(); // "Cancel"
    void clear_requested();  // the same button once it reads "Clear"
    void filter_requested(); // Enter twice, Ctrl+Enter or "Filter"
    void filter_cleared();   // the filter's "Clear"
    void find_scope_changed(FindScope scope);
    void text_scope_changed(bool emphasized_only);
    void sort_changed(SortMode mode);

private:
    QString search_hint_;
    QString filter_hint_;
    QLineEdit* search_entry_ = nullptr;
    QPushButton* search_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
    QLineEdit* file_filter_entry_ = nullptr;
    QPushButton* filter_btn_ = nullptr;
    QPushButton* clear_filter_btn_ = nullptr;
    SegmentedControl* find_seg_ = nullptr;
    SegmentedControl* text_seg_ = nullptr;
    SegmentedControl* sort_seg_ = nullptr;
    std::optional<QString> search_text_at_last_enter_;
    std::optional<QString> filter_text_at_last_enter_;
    bool cancel_clears_ = false;
};

} // namespace tolvaris
