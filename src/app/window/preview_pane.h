#pragma once

// The preview pane: a frame with a 2 px ring around the HTML view that shows
// the selected card. The page only ever shows what the window built.

#include "app/window/widgets.h"

#include <QFrame>

class QLabel;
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
    // The read time in the header above the card ("0:42", with `detail`
    // "180 words at 250 wpm" as its tooltip); an empty text hides it.
    void set_read_time(const QString& text, const QString& detail);
    [[nodiscard]] QString read_time() const;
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
    QLabel* read_time_ = nullptr;
};

} // namespace tolvaris
