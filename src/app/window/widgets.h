#pragma once

// Small widgets of the window: the segmented control, the bookshelf icon, and
// the style sheets that give buttons their rounded, palette-coloured look.

#include "app/settings/palettes.h"

#include <QButtonGroup>
#include <QFont>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace tolvaris {

struct ButtonLook {
    QString bg;
    QString hover;
    QString fg;
    QString disabled_fg;
    int radius = 6;
};

// What every component of the window is built with: the palette's colours,
// the preview's colours and the three fonts. Fixed for a run.
struct WindowLook {
    ColorMap colors;
    ColorMap preview_colors;
    QString card_font;
    QString ui_font;
    QString title_font;
    [[nodiscard]] QString color(const char* key) const { return colors.value(QLatin1String(key)); }
    [[nodiscard]] ButtonLook plain_button(int radius = 6) const;
};

// Style sheet of a rounded push button; disabled text keeps `disabled_fg`.
[[nodiscard]] QString button_style(const ButtonLook& look);

// A rounded button of fixed size (height only when width is 0).
QPushButton* make_button(const QString& text, const ButtonLook& look, const QFont& font, int width,
                         int height, QWidget* parent);

// A label in the given font and colours.
QLabel* make_label(const QString& text, const QFont& font, const QString& fg, const QString& bg,
                   QWidget* parent);

// An entry of fixed height in the entry colours, with `hint` as its hint text.
QLineEdit* make_entry(const QString& hint, const ColorMap& colors, const QFont& font, int height,
                      QWidget* parent);

// A row of checkable buttons of which exactly one is selected. Keyboard: Tab
// reaches each segment, Space selects it.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    SegmentedControl(const QStringList& values, const ColorMap& colors, const QFont& font,
                     int height, QWidget* parent = nullptr);

    [[nodiscard]] QString value() const;
    // Selects `value` without emitting value_changed; unknown values are ignored.
    void set_value(const QString& value);
    [[nodiscard]] QPushButton* segment(const QString& value) const;

signals:
    // The user chose another segment.
    void value_changed(const QString& value);

private:
    QButtonGroup* group_;
    QStringList values_;
};

// The 44 x 44 bookshelf icon of the header: a shelf with four books; when
// expanded the third book leans, and a frame shows while the pointer is over it.
class BookshelfCanvas : public QWidget {
    Q_OBJECT

public:
    BookshelfCanvas(const ColorMap& colors, QWidget* parent = nullptr);

    void set_expanded(bool expanded);
    void set_hover(bool hover);
    [[nodiscard]] bool expanded() const { return expanded_; }
    [[nodiscard]] bool hover() const { return hover_; }

signals:
    void clicked();
    void hover_changed(bool hover);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ColorMap colors_;
    bool expanded_ = false;
    bool hover_ = false;
};

} // namespace tolvaris
