/*
 * Shows a message label beside a progress bar that a repeating timer animates. start_progress()
 * sets the first value and starts the timer, each timeout runs tick(), and stop_progress() ends
 * the cycle. These three share the running flag and the current fraction, while the text methods
 * touch only the label.
 */
#include "app/window/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace tolvaris {

namespace {

constexpr int kTickMs = 100;
constexpr int kSteps = 1000; // the bar's 0..1 fraction in thousandths

} // namespace

StatusBar::StatusBar(const WindowLook& look, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(5);
    progress_bar_ = new QProgressBar(this);
    progress_bar_->setRange(0, kSteps);
    progress_bar_->setValue(0);
    progress_bar_->setTextVisible(false);
    progress_bar_->setFixedHeight(14);
    layout->addWidget(progress_bar_, 1);
    status_label_ = make_label(QString(), QFont(look.card_font, 10), look.color("chrome_fg"),
                               look.color("chrome_bg"), this);
    status_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A long message is cut at the left edge rather than widening the window.
    status_label_->setMinimumWidth(80);
    layout->addWidget(status_label_);
    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &StatusBar::tick);
}

void StatusBar::set_status(const QString& text) {
    status_label_->setText(text);
}

QString StatusBar::status() const {
    return status_label_->text();
}

void StatusBar::set_status_detail(const QString& detail) {
    status_label_->setToolTip(detail);
}

QString StatusBar::status_detail() const {
    return status_label_->toolTip();
}

void StatusBar::start_progress() {
    value_ = 0.3;
    // The cast truncates, so 0.5 is added to round: a product of 349.99 still gives 350.
    progress_bar_->setValue(static_cast<int>(value_ * kSteps + 0.5));
    running_ = true;
    // Calling this while already running restarts both the interval and the cycle.
    timer_->start();
}

void StatusBar::stop_progress() {
    running_ = false;
    timer_->stop();
    value_ = 0.0;
    progress_bar_->setValue(0);
}

double StatusBar::progress() const {
    // Read back from the bar, so the result is rounded to thousandths, unlike value_.
    return static_cast<double>(progress_bar_->value()) / kSteps;
}

void StatusBar::tick() {
    if (!running_) {
        timer_->stop();
        return;
    }
    value_ += 0.05;
    // Wraps before the bar is drawn: a step from 0.8 to 0.85 shows as 0.3.
    if (value_ > 0.8) {
        value_ = 0.3;
    }
    progress_bar_->setValue(static_cast<int>(value_ * kSteps + 0.5));
}

} // namespace tolvaris
