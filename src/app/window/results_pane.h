#pragma once

// The results pane: a frame with a 2 px ring around the results list. The
// ring is recoloured (rest, selection, copy flash), never added or removed,
// so nothing in the layout moves.

#include "app/window/results_view.h"
#include "app/window/widgets.h"

#include <QFrame>

namespace tolvaris {

class ResultsPane : public QFrame {
    Q_OBJECT

public:
    ResultsPane(const WindowLook& look, ResultsStyle style, QWidget* parent = nullptr);

    [[nodiscard]] ResultsView* view() const { return view_; }
    [[nodiscard]] ResultsModel* model() const { return view_->results_model(); }
    void set_ring(const QString& color);
    [[nodiscard]] QString ring() const { return ring_; }

private:
    QString background_;
    QString ring_;
    ResultsView* view_ = nullptr;
};

} // namespace tolvaris
