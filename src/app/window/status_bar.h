#pragma once

// The status bar: the progress bar with its back-and-forth animation while
// work runs, and the status line. UI thread only.

#include "app/window/widgets.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

namespace tolvaris {

class StatusBar : public QWidget {
    Q_OBJECT

public:
    StatusBar(const WindowLook& look, QWidget* parent = nullptr);

    void set_status(const QString& text);
    [[nodiscard]] QString status() const;
    // Extra detail shown when the pointer rests on the status line; empty: none.
    void set_status_detail(const QString& detail);
    [[nodiscard]] QString status_detail() const;

    // Starts the bar at 0.3 and moves it by 0.05 every 100 ms, back to 0.3
    // past 0.8, until stop_progress() sets it to 0.
    void start_progress();
    void stop_progress();
    [[nodiscard]] bool progress_running() const { return running_; }
    // The bar's value as a fraction of 1.
    [[nodiscard]] double progress() const;

    [[nodiscard]] QLabel* status_label() const { return status_label_; }

private:
    void tick();

    QProgressBar* progress_bar_ = nullptr;
    QLabel* status_label_ = nullptr;
    QTimer* timer_ = nullptr;
    double value_ = 0.0;
    bool running_ = false;
};

} // namespace tolvaris
