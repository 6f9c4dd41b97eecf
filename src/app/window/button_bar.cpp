/*
 * Lays out titled groups of buttons that wrap as whole groups. Building is sequential:
 * begin_section opens a group and resets the column counter, and each add_button call then appends
 * to the group opened last, so a section has to be open before a button is added. Buttons start
 * disabled, and apply_control_states later switches the built-in ones from states computed
 * elsewhere.
 */
#include "app/window/button_bar.h"

#include "app/window/control_states.h"
#include "app/window/flow_layout.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace tolvaris {

namespace {
// Width in pixels of the count button when it shows a bare number, and its lower limit otherwise.
constexpr int kQueueCountWidth = 28;
} // namespace

ButtonBar::ButtonBar(const WindowLook& look, bool read_mode, QWidget* parent)
    : QFrame(parent), look_(look) {
    setObjectName(QStringLiteral("button_bar"));
    // The selector names this object, so the background does not cascade into the buttons and
    // labels inside.
    setStyleSheet(
        QStringLiteral("#button_bar { background-color: %1; }").arg(look_.color("chrome_bg")));
    // The groups wrap to a second row when the pane is too narrow for them.
    flow_ = new FlowLayout(this, 0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the surrounding layout would not ask how high the bar becomes at a given
    // width, and a wrapped second row would get no room.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // Stores each button under its enum value. The array has exactly one slot for each enumerator,
    // so a new action needs a larger array as well.
    auto put = [this](ActionButton which, QPushButton* button) {
        buttons_[static_cast<int>(which)] = button;
    };
    begin_section(QStringLiteral("Read Mode"), false);
    read_mode_seg_ = new SegmentedControl({QStringLiteral("Off"), QStringLiteral("On")},
                                          look_.colors, QFont(look_.ui_font, 13), 28, section_);
    // Set before the signal is connected, so the initial state is not reported as a change of read
    // mode.
    set_read_mode(read_mode);
    connect(read_mode_seg_, &SegmentedControl::value_changed, this,
            [this](const QString& value) { emit read_mode_changed(value == QLatin1String("On")); });
    section_grid_->addWidget(read_mode_seg_, 1, next_column_++);
    begin_section(QStringLiteral("Source"), true);
    put(ActionButton::open_doc, add_button(QStringLiteral("Open Doc"), 82, false));
    begin_section(QStringLiteral("Word"), true);
    put(ActionButton::send_to_doc, add_button(QStringLiteral("Send to Doc"), 96, false));
    put(ActionButton::set_doc, add_button(QStringLiteral("Set"), 40, true));
    begin_section(QStringLiteral("CardMirror"), true);
    put(ActionButton::copy_cardmirror, add_button(QStringLiteral("Copy (CM)"), 80, false));
    put(ActionButton::queue_add, add_button(QStringLiteral("+ Queue (CM)"), 96, false));
    put(ActionButton::queue_count, add_button(QStringLiteral("0"), kQueueCountWidth, true));
    begin_section(QStringLiteral("Plain Copy"), true);
    put(ActionButton::copy_plain, add_button(QStringLiteral("Copy (Plain)"), 88, false));
    put(ActionButton::copy_rtf, add_button(QStringLiteral("Copy (RTF)"), 80, false));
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
    // The time is added only when something is queued and a time is known; an empty queue shows
    // "0" even if a time is passed.
    const QString text = queued > 0 && !queued_time.isEmpty()
                             ? QString::number(queued) + QStringLiteral(" · ") + queued_time
                             : QString::number(queued);
    // The text goes in first and the width follows from it with 12 pixels of padding: a text of 40
    // pixels gives 52, while one of 10 gives 22 and is raised to 28.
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
    // These two words are also the segment labels and what read_mode() compares with, so all of
    // them have to change together.
    read_mode_seg_->set_value(on ? QStringLiteral("On") : QStringLiteral("Off"));
}

bool ButtonBar::read_mode() const {
    return read_mode_seg_->value() == QLatin1String("On");
}

// The new buttons get no slot in the array, so apply_control_states does not reach them and the
// caller has to enable them.
QList<QPushButton*> ButtonBar::add_group(const QString& label, const QStringList& texts,
                                         const QList<int>& widths) {
    begin_section(label, true);
    QList<QPushButton*> added;
    // Widths may be fewer than texts: with three texts and two widths the third button is made
    // with width 0.
    for (qsizetype idx = 0; idx < texts.size(); ++idx)
        added.append(add_button(texts[idx], idx < widths.size() ? widths[idx] : 0, false));
    return added;
}

// Each group is a grid of its own, with the title in row 0 and the controls in row 1.
void ButtonBar::begin_section(const QString& label, bool divider) {
    section_ = new QWidget(this);
    section_grid_ = new QGridLayout(section_);
    section_grid_->setContentsMargins(0, 0, 0, 4);
    section_grid_->setHorizontalSpacing(0);
    section_grid_->setVerticalSpacing(0);
    next_column_ = 0;
    if (divider) {
        auto* line = new QFrame(section_);
        line->setFixedWidth(1);
        line->setStyleSheet(QStringLiteral("background-color: %1;").arg(look_.color("separator")));
        auto* cell = new QWidget(section_);
        auto* cell_layout = new QHBoxLayout(cell);
        cell_layout->setContentsMargins(6, 0, 6, 0);
        cell_layout->addWidget(line);
        // The divider spans both rows and uses up column 0, so title and buttons begin at column
        // 1.
        section_grid_->addWidget(cell, 0, next_column_++, 2, 1);
    }
    QLabel* title = make_label(label, QFont(look_.ui_font, 12), look_.color("chrome_fg"),
                               look_.color("chrome_bg"), section_);
    title->setContentsMargins(2, 0, 4, 0);
    // The column is not advanced here: the title starts above the first button and spans to the
    // right edge. In "Word" the title and "Send to Doc" both start in column 1, and "Set" follows
    // in column 2.
    section_grid_->addWidget(title, 0, next_column_, 1, -1, Qt::AlignLeft | Qt::AlignTop);
    flow_->addWidget(section_);
}

QPushButton* ButtonBar::add_button(const QString& text, int width, bool against_left) {
    QPushButton* button =
        make_button(text, look_.plain_button(6), QFont(look_.ui_font, 10), width, 28, section_);
    button->setEnabled(false);
    auto* cell = new QWidget(section_);
    auto* cell_layout = new QHBoxLayout(cell);
    // A button set against its left neighbour drops its own left margin, which leaves a gap of 2
    // pixels instead of 4.
    cell_layout->setContentsMargins(against_left ? 0 : 2, 2, 2, 0);
    cell_layout->addWidget(button);
    section_grid_->addWidget(cell, 1, next_column_++, Qt::AlignLeft);
    return button;
}

} // namespace tolvaris
