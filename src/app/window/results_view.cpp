#include "app/window/results_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>

namespace tolvaris {

ResultsView::ResultsView(ResultsStyle style, QWidget* parent)
    : QListView(parent), model_(new ResultsModel(this)),
      delegate_(new ResultsDelegate(std::move(style), this)) {
    setModel(model_);
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, delegate_,
            [this] { delegate_->clear_size_cache(); });
    connect(model_, &ResultsModel::highlight_changed, viewport(), [this] { viewport()->update(); });
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    const ResultsStyle& s = delegate_->style();
    const QString bg = s.colors.value(QStringLiteral("pane_bg"), QStringLiteral("#FAFAFA"));
    const QString fg = s.colors.value(QStringLiteral("pane_fg"), QStringLiteral("#070606"));
    // A palette rather than a style sheet, so the scroll bar keeps the
    // application's own look.
    QPalette colours = palette();
    colours.setColor(QPalette::Base, QColor(bg));
    colours.setColor(QPalette::Window, QColor(bg));
    colours.setColor(QPalette::Text, QColor(fg));
    setPalette(colours);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::ArrowCursor);
    verticalScrollBar()->setSingleStep(wheel_line_height());
    setFocusPolicy(Qt::StrongFocus);
}

int ResultsView::wheel_line_height() const {
    return fontMetrics().lineSpacing();
}

void ResultsView::wheelEvent(QWheelEvent* event) {
    // A mouse wheel reports steps of 120 per notch; the toolkit would scroll
    // three single steps per notch. A touchpad's pixel deltas keep their own
    // behaviour.
    if (!event->pixelDelta().isNull() || event->angleDelta().y() == 0) {
        QListView::wheelEvent(event);
        return;
    }
    wheel_remainder_ += event->angleDelta().y();
    const int notches = wheel_remainder_ / 120;
    wheel_remainder_ -= notches * 120;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() - notches * wheel_line_height());
    event->accept();
}

QList<int> ResultsView::entry_rows() const {
    QList<int> rows;
    for (int row_idx = 0; row_idx < model_->rowCount(); ++row_idx)
        if (model_->row_at(row_idx).kind == ResultRowKind::entry && !isRowHidden(row_idx))
            rows.append(row_idx);
    return rows;
}

qsizetype ResultsView::page_entries(const QList<int>& rows, qsizetype from, int direction) const {
    // A page is as many entries as fill the list's height, at least one,
    // counted from the entry at `from` down, or from the one above it up.
    // Both directions measure the same entries, so Page Down and Page Up
    // return to where they started.
    const int height = viewport()->height();
    qsizetype count = 0;
    int used = 0;
    for (qsizetype at = direction > 0 ? from : from - 1; at >= 0 && at < rows.size();
         at += direction) {
        used += sizeHintForRow(rows[at]);
        if (count > 0 && used > height) {
            break;
        }
        ++count;
    }
    return std::max<qsizetype>(count, 1);
}

void ResultsView::keyPressEvent(QKeyEvent* event) {
    const QList<int> rows = entry_rows();
    const int key = event->key();
    const bool moves = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                       key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End ||
                       key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    if (!moves || event->modifiers().testAnyFlags(Qt::ControlModifier | Qt::AltModifier)) {
        QListView::keyPressEvent(event);
        return;
    }
    event->accept();
    if (rows.isEmpty())
        return;
    const int current_row = model_->row_of_result(model_->highlighted());
    const qsizetype at = rows.indexOf(current_row); // -1 when nothing is selected
    qsizetype target = at;
    switch (key) {
    case Qt::Key_Up:
        target = at < 0 ? 0 : at - 1;
        break;
    case Qt::Key_Down:
        target = at + 1;
        break;
    case Qt::Key_PageUp:
        target = at < 0 ? 0 : at - page_entries(rows, at, -1);
        break;
    case Qt::Key_PageDown:
        target = at < 0 ? page_entries(rows, 0, 1) - 1 : at + page_entries(rows, at, 1);
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = rows.size() - 1;
        break;
    default: // Enter and Space select the current entry, or the first
        target = std::max<qsizetype>(at, 0);
        break;
    }
    target = std::clamp<qsizetype>(target, 0, rows.size() - 1);
    const int row = rows[target];
    emit result_clicked(model_->row_at(row).result_index);
}

void ResultsView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    setFocus(Qt::MouseFocusReason); // keyboard shortcuts of the list need it
    if (event->button() == Qt::LeftButton && index.isValid()) {
        const ResultRow& row = model_->row_at(index.row());
        if (row.kind == ResultRowKind::entry)
            emit result_clicked(row.result_index);
        else if (row.kind == ResultRowKind::block_header &&
                 !delegate_->is_over_heading_badge(row, visualRect(index), pos))
            emit block_clicked(row.block_index);
    }
    // The list is read-only: no press reaches the view's own selection handling.
    event->accept();
}

bool ResultsView::is_header_at(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return false;
    const ResultRow& row = model_->row_at(index.row());
    return row.kind == ResultRowKind::block_header &&
           !delegate_->is_over_heading_badge(row, visualRect(index), pos);
}

void ResultsView::mouseMoveEvent(QMouseEvent* event) {
    viewport()->setCursor(is_header_at(event->position().toPoint()) ? Qt::PointingHandCursor
                                                                    : Qt::ArrowCursor);
    event->accept();
}

void ResultsView::leaveEvent(QEvent* event) {
    viewport()->setCursor(Qt::ArrowCursor);
    QListView::leaveEvent(event);
}

void ResultsView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Row heights depend on the width (wrapped tags and badge lines).
    scheduleDelayedItemsLayout();
}

void ResultsView::apply_block_visibility(int block_index) {
    const bool expanded = model_->block_expanded(block_index);
    for (int row_idx = 0; row_idx < model_->rowCount(); ++row_idx) {
        const ResultRow& row = model_->row_at(row_idx);
        if (row.kind == ResultRowKind::entry && row.block_index == block_index)
            setRowHidden(row_idx, !expanded);
    }
}

void ResultsView::show_all_rows() {
    for (int row_idx = 0; row_idx < model_->rowCount(); ++row_idx)
        if (isRowHidden(row_idx))
            setRowHidden(row_idx, false);
}

void ResultsView::scroll_to_result(int result_index) {
    const int row = model_->row_of_result(result_index);
    if (row < 0 || isRowHidden(row))
        return;
    const QModelIndex index = model_->index(row);
    const QRect rect = visualRect(index);
    if (rect.top() >= 0 && rect.top() < viewport()->height())
        return; // its start is already in view
    // An entry taller than the list shows its start rather than its end.
    scrollTo(index, rect.height() > viewport()->height() ? QAbstractItemView::PositionAtTop
                                                         : QAbstractItemView::EnsureVisible);
}

void ResultsView::set_selected_background(const QString& color) {
    delegate_->set_selected_background(color);
    viewport()->update();
}

void ResultsView::set_card_font(const QString& family, int size_tag) {
    delegate_->set_card_font(family, size_tag);
    scheduleDelayedItemsLayout();
    viewport()->update();
}

} // namespace tolvaris
