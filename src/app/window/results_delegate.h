#pragma once

// Paints the rows of ResultsModel: shaded card entries with their badge line,
// frequency circle, tag and short citation; block headings with their badges,
// arrow and breadcrumb; and the plain message rows. Badges are painted, not
// embedded widgets, so the wheel scrolls the list over them like anywhere else.

#include "app/settings/app_modes.h"
#include "app/settings/palettes.h"
#include "app/window/results_model.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QRect>
#include <QStyledItemDelegate>

#include <vector>

namespace tolvaris {

// Fonts, sizes and colours of the list, fixed when the window is built.
struct ResultsStyle {
    QString card_font = QString::fromUtf8(SettingsDefaults::kFont);
    QString ui_font = QStringLiteral("Segoe UI");
    int size_tag = SettingsDefaults::kSizeTag;
    ColorMap colors;         // the window palette
    QStringList term_colors; // search-term colours; the last repeats
};

class ResultsDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ResultsDelegate(ResultsStyle style, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override;

    void set_selected_background(const QString& color) { selected_bg_ = color; }
    void set_card_font(const QString& family, int size_tag);
    // Forgets the row heights measured so far; called when the rows change.
    void clear_size_cache() { height_of_row_.clear(); }
    [[nodiscard]] const ResultsStyle& style() const { return style_; }

    // Side of the square frequency drawing: 22 px up to two digits, 7 px more
    // for each further digit.
    [[nodiscard]] static int frequency_badge_side(int number);

    // True when `pos` (viewport coordinates) is over one of the badges of the
    // block heading painted in `row_rect`; those badges take no clicks.
    [[nodiscard]] bool is_over_heading_badge(const ResultRow& row, const QRect& row_rect,
                                             const QPoint& pos) const;

    // Colour of the badge of the term at `term_pos`; the last colour repeats.
    [[nodiscard]] QString term_color(int term_pos) const;

    static constexpr int kSideMargin = 8;

private:
    struct PlacedBadge {
        QRect rect;
        const ResultBadge* badge;
        bool small = false; // block headings use the smaller badge
    };
    struct EntryLayout {
        int separator_height = 0;
        std::vector<PlacedBadge> badges;
        int badge_lines_height = 0;
        int frequency_side = 0;
        QRect tag_rect;
        QRect time_rect; // the read time, at the right of the tag's first line
        QRect cite_rect;
        int height = 0;
    };
    struct HeaderLayout {
        std::vector<PlacedBadge> badges;
        QRect more_rect;
        QRect line2_rect;
        int height = 0;
    };

    [[nodiscard]] EntryLayout layout_entry(const ResultRow& row, int width, bool block_form) const;
    [[nodiscard]] HeaderLayout layout_header(const ResultRow& row, int width) const;
    [[nodiscard]] int place_badges(const QList<ResultBadge>& badges, bool small, int width, int top,
                                   std::vector<PlacedBadge>& placed, int& x) const;
    [[nodiscard]] QSize badge_size(const ResultBadge& badge, bool small) const;
    [[nodiscard]] const QFont& badge_font(const ResultBadge& badge, bool small) const;
    [[nodiscard]] QString color(const char* key, const char* fallback) const;

    void paint_entry(QPainter* painter, const QRect& rect, const ResultRow& row,
                     bool selected) const;
    void paint_header(QPainter* painter, const QRect& rect, const ResultRow& row,
                      bool expanded) const;
    void paint_badge(QPainter* painter, const PlacedBadge& placed) const;
    void paint_frequency(QPainter* painter, QPoint origin, int number, const QColor& shade) const;

    void make_fonts();

    ResultsStyle style_;
    QString selected_bg_;
    QFont base_font_, header_font_, cite_font_, block_font_;
    QFont badge_font_12_, badge_font_13_, badge_font_11_;
    // Row -> (width, height): a layout asks for every row's size, and wrapped
    // text is costly to measure. Valid until the rows or fonts change.
    mutable QHash<int, std::pair<int, int>> height_of_row_;
};

} // namespace tolvaris
