#pragma once

// The preview pane: a frame with a 2 px ring around the HTML view that shows
// the selected card. The page only ever shows what the window built.

#include "app/window/widgets.h"

#include <QFrame>

class QWebEngineView;

namespace tolvaris {

class PreviewPane : public QFrame {
    Q_OBJECT

public:
    PreviewPane(const WindowLook& look, QWidget* parent = nullptr);

    // Loads a page; an empty text shows the blank pane.
    void show_page(const QString& html);
    void clear();
    // The page last loaded; empty while the pane is blank.
    [[nodiscard]] const QString& page() const { return page_; }
    void set_ring(const QString& color);
    [[nodiscard]] QString ring() const { return ring_; }
    [[nodiscard]] QWebEngineView* view() const { return view_; }

signals:
    // A non-blank page could not be shown.
    void page_failed();

private:
    QString background_;
    QString ring_;
    QString page_;
    QWebEngineView* view_ = nullptr;
};

} // namespace tolvaris
