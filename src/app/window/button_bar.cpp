#include "app/window/button_bar.h"

#include "app/window/control_states.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace tolvaris {

namespace {
constexpr int kQueueCountWidth = 28;
} // namespace

ButtonBar::ButtonBar(const WindowLook& look, bool read_mode, QWidget* parent)
    : QFrame(parent), look_(look) {
    setObjectName(QStringLiteral("button_bar"));
    setStyleSheet(
        QStringLiteral("#button_bar { background-color: %1; }").arg(look_.color("chrome_bg")));
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(0);
    grid_->setVerticalSpacing(0);

    auto put = [this](ActionButton which, QPushButton* button) {
        buttons_[static_cast<int>(which)] = button;
    };
    add_label(QStringLiteral("Read Mode"), 0, 1);
    read_mode_seg_ = new SegmentedControl({QStringLiteral("Off"), QStringLiteral("On")},
                                          look_.colors, QFont(look_.card_font, 13), 28, this);
    set_read_mode(read_mode);
    connect(read_mode_seg_, &SegmentedControl::value_changed, this,
            [this](const QString& value) { emit read_mode_changed(value == QLatin1String("On")); });
    grid_->addWidget(read_mode_seg_, 1, 0);
    add_divider(1);
    add_label(QStringLiteral("Source"), 2, 1);
    put(ActionButton::open_doc, add_button(QStringLiteral("Open Doc"), 2, 82, false));
    add_divider(3);
    add_label(QStringLiteral("Word"), 4, 2);
    put(ActionButton::send_to_doc, add_button(QStringLiteral("Send to Doc"), 4, 96, false));
    put(ActionButton::set_doc, add_button(QStringLiteral("Set"), 5, 40, true));
    add_divider(6);
    add_label(QStringLiteral("CardMirror"), 7, 3);
    put(ActionButton::copy_cardmirror, add_button(QStringLiteral("Copy (CM)"), 7, 80, false));
    put(ActionButton::queue_add, add_button(QStringLiteral("+ Queue (CM)"), 8, 96, false));
    put(ActionButton::queue_count, add_button(QStringLiteral("0"), 9, kQueueCountWidth, true));
    add_divider(10);
    add_label(QStringLiteral("Plain Copy"), 11, 2);
    put(ActionButton::copy_plain, add_button(QStringLiteral("Copy (Plain)"), 11, 88, false));
    put(ActionButton::copy_rtf, add_button(QStringLiteral("Copy (RTF)"), 12, 80, false));
    next_column_ = 13;
    grid_->setColumnStretch(next_column_, 1);
}

QPushButton* ButtonBar::button(ActionButton which) const {
    return buttons_[static_cast<int>(which)];
}

void ButtonBar::apply_control_states(const ControlStates& states, qsizetype queued,
                                     const QString& queued_time) {
    button(ActionButton::send_to_doc)->setEnabled(states.send_to_doc);
    button(ActionButton::set_doc)->setEnabled(states.set_doc);
    button(ActionButton::copy_cardmirror)->setEnabled(states.copy_cardmirror);
    button(ActionButton::queue_add)->setEnabled(states.queue_add);
    QPushButton* count = button(ActionButton::queue_count);
    const QString text = queued > 0 && !queued_time.isEmpty()
                             ? QString::number(queued) + QStringLiteral(" · ") + queued_time
                             : QString::number(queued);
    count->setText(text);
    // Wide enough for the time; never narrower than the bare count.
    count->setFixedWidth(
        std::max(kQueueCountWidth, count->fontMetrics().horizontalAdvance(text) + 12));
    button(ActionButton::queue_count)->setEnabled(states.queue_count);
    button(ActionButton::copy_rtf)->setEnabled(states.copy_rtf);
    button(ActionButton::copy_plain)->setEnabled(states.copy_plain);
    button(ActionButton::open_doc)->setEnabled(states.open_doc);
}

void ButtonBar::set_read_mode(bool on) {
    read_mode_seg_->set_value(on ? QStringLiteral("On") : QStringLiteral("Off"));
}

bool ButtonBar::read_mode() const {
    return read_mode_seg_->value() == QLatin1String("On");
}

QList<QPushButton*> ButtonBar::add_group(const QString& label, const QStringList& texts,
                                         const QList<int>& widths) {
    grid_->setColumnStretch(next_column_, 0);
    add_divider(next_column_++);
    add_label(label, next_column_, static_cast<int>(texts.size()));
    QList<QPushButton*> added;
    for (qsizetype idx = 0; idx < texts.size(); ++idx)
        added.append(
            add_button(texts[idx], next_column_++, idx < widths.size() ? widths[idx] : 0, false));
    grid_->setColumnStretch(next_column_, 1);
    return added;
}

void ButtonBar::add_label(const QString& text, int column, int span) {
    QLabel* label = make_label(text, QFont(look_.card_font, 12), look_.color("chrome_fg"),
                               look_.color("chrome_bg"), this);
    label->setContentsMargins(2, 0, column == 0 ? 4 : 2, 0);
    grid_->addWidget(label, 0, column, 1, span, Qt::AlignLeft | Qt::AlignTop);
}

void ButtonBar::add_divider(int column) {
    auto* divider = new QFrame(this);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background-color: %1;").arg(look_.color("separator")));
    auto* cell = new QWidget(this);
    auto* cell_layout = new QHBoxLayout(cell);
    cell_layout->setContentsMargins(6, 0, 6, 0);
    cell_layout->addWidget(divider);
    grid_->addWidget(cell, 0, column, 2, 1);
}

QPushButton* ButtonBar::add_button(const QString& text, int column, int width, bool against_left) {
    QPushButton* button =
        make_button(text, look_.plain_button(6), QFont(look_.card_font, 10), width, 28, this);
    button->setEnabled(false);
    auto* cell = new QWidget(this);
    auto* cell_layout = new QHBoxLayout(cell);
    cell_layout->setContentsMargins(against_left ? 0 : 2, 2, 2, 0);
    cell_layout->addWidget(button);
    grid_->addWidget(cell, 1, column, Qt::AlignLeft);
    return button;
}

} // namespace tolvaris
