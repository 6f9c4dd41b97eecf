/*
 * Turns palette colours into finished Qt controls. The factory functions write colours into style
 * sheets while a control is built, so changing the colour map later does not restyle it. Clicking
 * a segment checks its button and emits a signal, while set_value() checks one silently. The
 * bookshelf's mouse handlers just emit signals; its look changes when set_expanded() or
 * set_hover() stores a flag and schedules the repaint that reads it.
 */
#include "app/window/widgets.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

namespace tolvaris {

QString button_style(const ButtonLook& look) {
    const QString disabled =
        look.disabled_fg.isEmpty() ? QStringLiteral("#A0A0A0") : look.disabled_fg;
    // The radius becomes text so that all five values fit the arg() overload that replaces the
    // markers in one pass. %2 occurs twice, so the focus border takes the text colour.
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border: none;"
                          " border-radius: %3px; padding: 0px 2px; }"
                          " QPushButton:hover { background-color: %4; }"
                          " QPushButton:disabled { color: %5; }"
                          " QPushButton:focus { border: 1px solid %2; }")
        .arg(look.bg, look.fg, QString::number(look.radius), look.hover, disabled);
}

QPushButton* make_button(const QString& text, const ButtonLook& look, const QFont& font, int width,
                         int height, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // Font and style sheet come before the widths below, because sizeHint() measures the label
    // with the font and padding set by then.
    button->setFont(font);
    button->setStyleSheet(button_style(look));
    if (width > 0) {
        // Never narrower than its label: a width from a layout table is a
        // minimum for fonts that draw the label wider.
        button->setFixedWidth(std::max(width, button->sizeHint().width()));
    } else {
        button->setMinimumWidth(button->sizeHint().width());
    }
    if (height > 0) {
        button->setFixedHeight(height);
    }
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

ButtonLook WindowLook::plain_button(int radius) const {
    // The values fill ButtonLook by position: bg, hover, fg, disabled_fg, radius. Four are
    // strings, so reordering the struct's fields would swap colours without a compile error.
    return {color("button_bg"), color("button_active"), color("chrome_fg"), color("breadcrumb_fg"),
            radius};
}

QLabel* make_label(const QString& text, const QFont& font, const QString& fg, const QString& bg,
                   QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background-color: %2;").arg(fg, bg));
    return label;
}

QLineEdit* make_entry(const QString& hint, const ColorMap& colors, const QFont& font, int height,
                      QWidget* parent) {
    auto* entry = new QLineEdit(parent);
    entry->setFont(font);
    entry->setFixedHeight(height);
    entry->setPlaceholderText(hint);
    entry->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background-color: %2;"
                       " border: 1px solid %3; border-radius: 4px; padding: 0 6px; }")
            .arg(colors.value(QStringLiteral("entry_fg")), colors.value(QStringLiteral("entry_bg")),
                 colors.value(QStringLiteral("border"))));
    // The hint's colour goes through the palette. This is a copy, so changing it has no effect
    // until setPalette() hands it back.
    QPalette palette = entry->palette();
    palette.setColor(QPalette::PlaceholderText,
                     QColor(colors.value(QStringLiteral("breadcrumb_fg"))));
    entry->setPalette(palette);
    return entry;
}

SegmentedControl::SegmentedControl(const QStringList& values, const ColorMap& colors,
                                   const QFont& font, int height, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), values_(values) {
    // Checking one button unchecks the previous one. Nothing is checked yet after construction, so
    // value() is empty until a click or set_value().
    group_->setExclusive(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    // A QWidget subclass does not paint a style sheet background unless this attribute is set. The
    // object name then limits the rule to this widget, so it does not reach the buttons inside.
    setAttribute(Qt::WA_StyledBackground, true);
    setObjectName(QStringLiteral("segmented"));
    setStyleSheet(QStringLiteral("#segmented { background-color: %1; border-radius: 6px; }")
                      .arg(colors.value(QStringLiteral("button_bg"))));
    setFixedHeight(height);
    const QString segment_style =
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: none;"
                       " border-radius: 5px; padding: 0px 2px; }"
                       " QPushButton:hover { background-color: %3; }"
                       " QPushButton:checked { background-color: %4; }"
                       " QPushButton:checked:hover { background-color: %5; }"
                       " QPushButton:focus { border: 1px solid %2; }")
            .arg(colors.value(QStringLiteral("button_bg")),
                 colors.value(QStringLiteral("chrome_fg")),
                 colors.value(QStringLiteral("button_active")),
                 colors.value(QStringLiteral("accent")),
                 colors.value(QStringLiteral("accent_hover")));
    for (const QString& value : values) {
        auto* button = new QPushButton(value, this);
        button->setCheckable(true);
        button->setFont(font);
        button->setStyleSheet(segment_style);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // 12 pixels beyond the text cover the 2-pixel padding on both sides and leave 8 spare: a
        // 40-pixel label gives a minimum of 52.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(value) + 12);
        button->setCursor(Qt::PointingHandCursor);
        group_->addButton(button);
        layout->addWidget(button, 1);
        // clicked fires on user activation and not on setChecked(), which keeps set_value()
        // silent. The lambda copies value because it outlives the constructor.
        connect(button, &QPushButton::clicked, this, [this, value] { emit value_changed(value); });
    }
}

QString SegmentedControl::value() const {
    const auto* checked = group_->checkedButton();
    return checked != nullptr ? checked->text() : QString();
}

void SegmentedControl::set_value(const QString& value) {
    if (QPushButton* button = segment(value)) {
        button->setChecked(true);
    }
}

// Finds the button by position, which works because the constructor adds buttons in the order of
// values_. A repeated value gives the first one. The control still owns the returned button.
QPushButton* SegmentedControl::segment(const QString& value) const {
    const qsizetype idx = values_.indexOf(value);
    if (idx < 0) {
        return nullptr;
    }
    return qobject_cast<QPushButton*>(group_->buttons().at(idx));
}

BookshelfCanvas::BookshelfCanvas(const ColorMap& colors, QWidget* parent)
    : QWidget(parent), colors_(colors) {
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
}

void BookshelfCanvas::set_expanded(bool expanded) {
    expanded_ = expanded;
    update();
}

void BookshelfCanvas::set_hover(bool hover) {
    hover_ = hover;
    update();
}

void BookshelfCanvas::paintEvent(QPaintEvent* /*event*/) {
    // Upright shapes sit on whole pixels, as on a plain canvas; only the
    // turned book needs smoothing.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(colors_.value(QStringLiteral("chrome_bg"))));

    painter.setPen(QPen(QColor(colors_.value(QStringLiteral("breadcrumb_fg"))), 2));
    painter.drawLine(QPointF(4, 36), QPointF(40, 36));

    struct Book {
        QColor fill;
        int width;
        int height;
    };
    const Book books[] = {{QColor(QStringLiteral("#B4637A")), 6, 28},
                          {QColor(QStringLiteral("#56949F")), 8, 22},
                          {QColor(colors_.value(QStringLiteral("accent"))), 7, 25},
                          {QColor(QStringLiteral("#907AA9")), 6, 23}};
    painter.setPen(QPen(QColor(QStringLiteral("#444444")), 1));
    // Each left edge is the previous one plus that book's width and a gap of 2: 6, 14, 24, 33. The
    // last book ends at 39, just inside the shelf's end at 40.
    int left = 6;
    for (int book_idx = 0; book_idx < 4; ++book_idx) {
        const Book& book = books[book_idx];
        const QRectF spine(left, 36 - book.height, book.width, book.height);
        painter.setBrush(book.fill);
        if (book_idx == 2 && expanded_) {
            // Turned about its centre, clockwise on screen: the top leans right.
            QTransform turn;
            // Points pass through these calls in reverse: centre to origin, turn, move back. The
            // third book's centre is (27.5, 23.5), so the middle of its top edge goes from (27.5,
            // 11) to about (31.8, 11.8).
            turn.translate(spine.center().x(), spine.center().y());
            turn.rotate(20);
            turn.translate(-spine.center().x(), -spine.center().y());
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.drawPolygon(turn.map(QPolygonF(spine)));
            painter.setRenderHint(QPainter::Antialiasing, false);
        } else {
            painter.drawRect(spine);
        }
        left += book.width + 2;
    }

    if (hover_) {
        // Without this the frame would be filled with the last book's brush and cover the shelf.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(colors_.value(QStringLiteral("accent"))), 1));
        painter.drawRect(QRectF(2, 2, 40, 40));
    }
}

void BookshelfCanvas::mouseReleaseEvent(QMouseEvent* event) {
    // The widget that got the press also gets the release, even outside its bounds, so dragging
    // off the icon before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

void BookshelfCanvas::enterEvent(QEnterEvent* /*event*/) {
    // hover_ is left alone here; the frame appears once set_hover(true) is called.
    emit hover_changed(true);
}

void BookshelfCanvas::leaveEvent(QEvent* /*event*/) {
    emit hover_changed(false);
}

} // namespace tolvaris
