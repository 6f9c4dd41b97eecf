/*
 * Draws the results list inside a coloured ring and recolours that ring by rewriting the frame's
 * own style sheet.
 */
#include "app/window/results_pane.h"

#include <QVBoxLayout>

namespace tolvaris {

ResultsPane::ResultsPane(const WindowLook& look, ResultsStyle style, QWidget* parent)
    : QFrame(parent), background_(look.color("pane_bg")) {
    // set_ring's style sheet selects by this name, which keeps the border off the widgets inside
    // the frame.
    setObjectName(QStringLiteral("results_frame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    view_ = new ResultsView(std::move(style), this);
    layout->addWidget(view_);
    set_ring(look.color("border"));
}

void ResultsPane::set_ring(const QString& color) {
    ring_ = color;
    setStyleSheet(QStringLiteral("#results_frame { background-color: %1; border: 2px solid %2; }")
                      .arg(background_, color));
}

} // namespace tolvaris
