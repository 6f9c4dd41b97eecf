#pragma once

// The results list widget: a read-only list view over ResultsModel painted by
// ResultsDelegate. It turns clicks into "select this entry" and "toggle this
// block", shows the hand cursor over block headings, hides the entries of
// collapsed blocks, and scrolls an entry into view.

#include "app/window/results_delegate.h"
#include "app/window/results_model.h"

#include <QListView>

namespace tolvaris {

class ResultsView : public QListView {
    Q_OBJECT

public:
    ResultsView(ResultsStyle style, QWidget* parent = nullptr);

    [[nodiscard]] ResultsModel* results_model() const { return model_; }
    [[nodiscard]] ResultsDelegate* results_delegate() const { return delegate_; }

    // Shows or hides the entries of a block after its state changed.
    void apply_block_visibility(int block_index);
    // Makes every row visible again after a new rendering.
    void show_all_rows();
    // Scrolls so that the start of the entry is visible.
    void scroll_to_result(int result_index);
    // Repaints after the selected background changed (copy flash).
    void set_selected_background(const QString& color);
    // Restyles the text after a card font change; rows are laid out again.
    void set_card_font(const QString& family, int size_tag);
    // Pixels one wheel notch scrolls: one line of the list's text.
    [[nodiscard]] int wheel_line_height() const;

signals:
    void result_clicked(int result_index);
    void block_clicked(int block_index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Up, Down, Page Up, Page Down, Home and End move the selection from
    // entry to entry, Enter and Space select the current one; each selection
    // is reported as result_clicked, as a click would be.
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The entries one page moves over from `from` (1 down, -1 up).
    [[nodiscard]] qsizetype page_entries(const QList<int>& rows, qsizetype from,
                                         int direction) const;
    [[nodiscard]] bool is_header_at(const QPoint& pos) const;
    // Visible entry rows in order.
    [[nodiscard]] QList<int> entry_rows() const;

    int wheel_remainder_ = 0; // wheel delta below one notch, kept for the next event

    ResultsModel* model_;
    ResultsDelegate* delegate_;
};

} // namespace tolvaris
