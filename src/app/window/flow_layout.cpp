/*
 * Wraps items into rows with a single routine, arrange, that both measures and places.
 * heightForWidth runs it without applying and setGeometry runs it with applying, so the height
 * promised to the parent matches the rows that are drawn.
 */
#include "app/window/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace tolvaris {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    // The null result past the end is also what stops the destructor's loop.
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item: everything else wraps.
    QSize size;
    for (const QLayoutItem* item : items_) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        width += item->sizeHint().width() + spacing_;
        height = std::max(height, item->sizeHint().height());
    }
    // The loop adds one gap too many: widths 50 and 30 with spacing 4 sum to 88, giving 84.
    // Without items the result is held at 0.
    return {std::max(0, width - spacing_), height};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int row_height = 0;
    for (QLayoutItem* item : items_) {
        if (item->widget() != nullptr && item->widget()->isHidden()) {
            continue;
        }
        const QSize hint = item->sizeHint();
        // The first item of a row stays even if too wide, which avoids an empty row. Since right()
        // is the last pixel inside, an area 100 wide from 0 takes an item ending at 100 and wraps
        // one ending at 101.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += row_height + spacing_;
            row_height = 0;
        }
        if (apply) {
            item->setGeometry(QRect(QPoint(x, y), hint));
        }
        x += hint.width() + spacing_;
        row_height = std::max(row_height, hint.height());
    }
    return y + row_height - rect.y() + contentsMargins().bottom();
}

} // namespace tolvaris
