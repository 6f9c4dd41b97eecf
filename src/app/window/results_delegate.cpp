/*
 * Measures and draws the rows of the results list: messages, block headings and card entries.
 * Measuring and painting both go through layout_entry and layout_header, so a row's height and its
 * drawing come from the same arithmetic, and the hit test for heading badges reuses the heading
 * layout. Layout rectangles count from the row's top and its left margin, and are shifted by an
 * origin when used. Heights are cached by row number and width, so they hold only while the rows
 * and fonts stay the same.
 */
#include "app/window/results_delegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>

namespace tolvaris {

namespace {

constexpr int kSeparatorGap = 4; // above and below the thin line between card entries
constexpr int kHeaderAbove = 6;  // block heading lines
constexpr int kHeaderBelow = 2;
constexpr int kMessageTop = 6;
const QString kBlockSeparator = QString(80, QChar(0x2500));

QFont make_font(const QString& family, int points, bool bold = false) {
    QFont font(family);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

// The height limit is INT_MAX so that only the width forces wrapping, and the width is raised to
// at least 1 for very narrow views. Empty text takes no room at all, not one blank line.
int wrapped_height(const QFont& font, int width, const QString& text) {
    if (text.isEmpty())
        return 0;
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(width, 1), INT_MAX), Qt::TextWordWrap, text)
        .height();
}

int space_width(const QFont& font, int count) {
    return QFontMetrics(font).horizontalAdvance(QString(count, QLatin1Char(' ')));
}

int spaces_after(ResultBadge::Kind kind) {
    return kind == ResultBadge::Kind::document || kind == ResultBadge::Kind::parent ? 2 : 1;
}

// The viewport's width is preferred to the option's rectangle, which may be empty while a size is
// being asked for; 400 is the last resort.
int view_width(const QStyleOptionViewItem& option) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return view->viewport()->width();
    return option.rect.width() > 0 ? option.rect.width() : 400;
}

} // namespace

ResultsDelegate::ResultsDelegate(ResultsStyle style, QObject* parent)
    : QStyledItemDelegate(parent), style_(std::move(style)) {
    // Both this lookup and make_fonts read style_, so it has to be filled first, as the
    // initializer list does.
    selected_bg_ = color("result_selected_bg", "#DBEAFE");
    make_fonts();
}

void ResultsDelegate::set_card_font(const QString& family, int size_tag) {
    style_.card_font = family;
    style_.size_tag = size_tag;
    make_fonts();
    // The cached heights were measured with the old fonts and would cut off or space out the rows.
    clear_size_cache();
}

void ResultsDelegate::make_fonts() {
    base_font_ = make_font(style_.card_font, 10);
    header_font_ = make_font(style_.card_font, style_.size_tag, true);
    cite_font_ = make_font(style_.card_font, 11, true);
    block_font_ = make_font(style_.ui_font, 13, true);
    badge_font_11_ = make_font(style_.card_font, 11);
    badge_font_12_ = make_font(style_.card_font, 12);
    badge_font_13_ = make_font(style_.card_font, 13);
}

// One or two digits give 22 pixels and each further digit adds 7, so 42 gives 22, 123 gives 29 and
// 1234 gives 36.
int ResultsDelegate::frequency_badge_side(int number) {
    const int digits = static_cast<int>(QString::number(number).size());
    return 22 + 7 * std::max(0, digits - 2);
}

QString ResultsDelegate::color(const char* key, const char* fallback) const {
    const QString value = style_.colors.value(QLatin1String(key));
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

QString ResultsDelegate::term_color(int term_pos) const {
    if (style_.term_colors.isEmpty())
        return QStringLiteral("#A1A1AA");
    // Positions past the end share the last colour: with 5 colours, position 8 uses the one at 4.
    return style_.term_colors.value(std::min<int>(term_pos, style_.term_colors.size() - 1));
}

const QFont& ResultsDelegate::badge_font(const ResultBadge& badge, bool small) const {
    if (small)
        return badge_font_11_;
    return badge.kind == ResultBadge::Kind::folder ? badge_font_12_ : badge_font_13_;
}

// The text is measured with the same surrounding spaces that paint_badge draws, and the padding is
// added on both sides. A change to the spaces in one place needs the same change in the other.
QSize ResultsDelegate::badge_size(const ResultBadge& badge, bool small) const {
    const QFontMetrics metrics(badge_font(badge, small));
    const int pad_x = small ? 4 : 6;
    const int pad_y = small ? 2 : 3;
    const QString padded = QLatin1Char(' ') + badge.text + QLatin1Char(' ');
    return {metrics.horizontalAdvance(padded) + 2 * pad_x, metrics.height() + 2 * pad_y};
}

// Places badges left to right from `x`, wrapping to a new line when one does
// not fit; returns the height of the lines used.
int ResultsDelegate::place_badges(const QList<ResultBadge>& badges, bool small, int width, int top,
                                  std::vector<PlacedBadge>& placed, int& x) const {
    int line_top = top;
    int line_height = 0;
    for (const ResultBadge& badge : badges) {
        const QSize size = badge_size(badge, small);
        // A badge that would cross the edge starts a new line: at x 250 in a width of 300, one 80
        // wide ends at 330 and wraps. The x > 0 test keeps a badge wider than the whole line where
        // it is, since wrapping it would gain nothing.
        if (x > 0 && x + size.width() > width) {
            line_top += line_height;
            line_height = 0;
            x = 0;
        }
        // The layout keeps a pointer to the row's own badge, so it must not outlive the row or a
        // change to its badge list.
        placed.push_back({QRect(QPoint(x, line_top), size), &badge, small});
        // x is left after the last badge and its gap, which is where layout_header puts the text
        // that follows.
        x += size.width() + space_width(base_font_, small ? 1 : spaces_after(badge.kind));
        line_height = std::max(line_height, size.height());
    }
    return line_top + line_height - top;
}

ResultsDelegate::EntryLayout ResultsDelegate::layout_entry(const ResultRow& row, int width,
                                                           bool block_form) const {
    // y runs down the entry through separator, badges, tag and citation, and each part that is
    // absent adds nothing to it.
    EntryLayout layout;
    const int content = width - 2 * kSideMargin;
    // In block form the separator is a line of text in the base font. In card form it is a 1 pixel
    // line with a gap of 4 on each side, 9 in all.
    if (row.separator_above)
        layout.separator_height =
            block_form ? QFontMetrics(base_font_).height() : 2 * kSeparatorGap + 1;
    int y = layout.separator_height;
    if (!block_form && !row.badges.isEmpty()) {
        int x = 0;
        layout.badge_lines_height = place_badges(row.badges, false, content, y, layout.badges, x);
        y += layout.badge_lines_height;
    }
    // Block entries are indented by four spaces of the heading font; paint_entry uses the same
    // indent to place the frequency badge.
    int tag_x = block_form ? space_width(header_font_, 4) : 0;
    if (row.frequency > 0) {
        layout.frequency_side = frequency_badge_side(row.frequency);
        tag_x += layout.frequency_side + space_width(base_font_, 1);
    }
    int time_width = 0;
    if (!row.read_time.isEmpty()) {
        const QFontMetrics cite_metrics(cite_font_);
        time_width = cite_metrics.horizontalAdvance(row.read_time);
        layout.time_rect = QRect(content - time_width, y, time_width, cite_metrics.height());
        // The gap of two spaces is added after time_rect is set, so it narrows the tag without
        // moving the time. With a content width of 400, a tag start of 30, a time 40 wide and a
        // gap of 8, the tag gets 322 and the time starts at 360.
        time_width += space_width(cite_font_, 2);
    }
    const int tag_width = std::max(content - tag_x - time_width, 1);
    // The tag's line is at least as tall as the frequency badge, so a one-line tag does not let
    // the citation run into it.
    const int tag_height =
        std::max(wrapped_height(header_font_, tag_width, row.tag), layout.frequency_side);
    layout.tag_rect = QRect(tag_x, y, tag_width, std::max(tag_height, 1));
    y += tag_height;
    if (!row.short_citation.isEmpty()) {
        const int cite_x = block_form ? space_width(cite_font_, 4) : 0;
        const int cite_height = wrapped_height(cite_font_, content - cite_x, row.short_citation);
        layout.cite_rect = QRect(cite_x, y, content - cite_x, cite_height);
        y += cite_height;
    }
    layout.height = y + QFontMetrics(base_font_).height(); // the blank line ending the entry
    return layout;
}

ResultsDelegate::HeaderLayout ResultsDelegate::layout_header(const ResultRow& row,
                                                             int width) const {
    HeaderLayout layout;
    const int content = width - 2 * kSideMargin;
    const QFontMetrics block_metrics(block_font_);
    int x = space_width(block_font_, 1);
    const int top = kHeaderAbove;
    // x goes in as the indent of one space and comes out as the place for the text after the
    // badges.
    int line1 = place_badges(row.badges, true, content, top, layout.badges, x);
    if (!row.more_documents.isEmpty()) {
        const int more_width = block_metrics.horizontalAdvance(row.more_documents);
        layout.more_rect = QRect(x, top, more_width, block_metrics.height());
    }
    line1 = std::max(line1, block_metrics.height());
    int y = top + line1 + kHeaderBelow + kHeaderAbove;
    // The height is measured with a fixed arrow and a three-digit count in place of the real ones,
    // so expanding or collapsing a block does not change its row's height.
    const QString line2 = QStringLiteral("▾ ") + row.breadcrumb + QStringLiteral("  (000 cards)");
    const int line2_height = wrapped_height(block_font_, content, line2);
    layout.line2_rect = QRect(0, y, content, line2_height);
    layout.height = y + line2_height + kHeaderBelow;
    return layout;
}

// The heading is laid out again from the row's current width and shifted by the same origin as in
// paint_header, so the tested areas are those drawn. Other kinds of row have no such badges and
// give false.
bool ResultsDelegate::is_over_heading_badge(const ResultRow& row, const QRect& row_rect,
                                            const QPoint& pos) const {
    if (row.kind != ResultRowKind::block_header)
        return false;
    const HeaderLayout layout = layout_header(row, row_rect.width());
    const QPoint origin(row_rect.left() + kSideMargin, row_rect.top());
    return std::any_of(layout.badges.begin(), layout.badges.end(), [&](const PlacedBadge& placed) {
        return placed.rect.translated(origin).contains(pos);
    });
}

QSize ResultsDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const auto* model = qobject_cast<const ResultsModel*>(index.model());
    if (model == nullptr)
        return QStyledItemDelegate::sizeHint(option, index);
    const int width = view_width(option);
    const auto cached = height_of_row_.constFind(index.row());
    // A cached height counts only for the width it was measured at. After a resize the row is
    // measured again and the insert below replaces the old value.
    if (cached != height_of_row_.constEnd() && cached->first == width)
        return {width, cached->second};
    const ResultRow& row = model->row_at(index.row());
    int height = 0;
    switch (row.kind) {
    case ResultRowKind::message:
        height = kMessageTop + wrapped_height(base_font_, width - 2 * kSideMargin, row.message);
        break;
    case ResultRowKind::block_header:
        height = layout_header(row, width).height;
        break;
    case ResultRowKind::entry:
        // A block index of 0 or more marks an entry inside a block, which is laid out without its
        // own badges and with an indent.
        height = layout_entry(row, width, row.block_index >= 0).height;
        break;
    }
    height_of_row_.insert(index.row(), {width, height});
    return {width, height};
}

void ResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const auto* model = qobject_cast<const ResultsModel*>(index.model());
    if (model == nullptr)
        return;
    const ResultRow& row = model->row_at(index.row());
    // The row painters change font, pen and brush freely; the save and restore pair keeps this
    // from reaching the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    switch (row.kind) {
    case ResultRowKind::message:
        painter->setFont(base_font_);
        painter->setPen(QColor(color("pane_fg", "#070606")));
        painter->drawText(option.rect.adjusted(kSideMargin, kMessageTop, -kSideMargin, 0),
                          Qt::TextWordWrap, row.message);
        break;
    case ResultRowKind::block_header:
        paint_header(painter, option.rect, row, model->block_expanded(row.block_index));
        break;
    case ResultRowKind::entry:
        // The highlight follows the model's result index and not the view's own selection state.
        paint_entry(painter, option.rect, row, row.result_index == model->highlighted());
        break;
    }
    painter->restore();
}

void ResultsDelegate::paint_entry(QPainter* painter, const QRect& rect, const ResultRow& row,
                                  bool selected) const {
    const bool block_form = row.block_index >= 0;
    // The layout is computed afresh from the painted width. This must equal the width sizeHint
    // used, or the text could wrap into more lines than the row has room for.
    const EntryLayout layout = layout_entry(row, rect.width(), block_form);
    // Shades alternate by result number and not by row number, so headings in between do not upset
    // the pattern.
    const QColor shade(row.result_index % 2 == 0 ? color("shade_even", "#F3F4F6")
                                                 : color("shade_odd", "#FAFAFA"));
    // The separator above an entry is not shaded but belongs to its selection.
    const QRect separator(rect.left(), rect.top(), rect.width(), layout.separator_height);
    const QRect body = rect.adjusted(0, layout.separator_height, 0, 0);
    // Card form: the separator above belongs to the entry's selection; in
    // block form it belongs to the block.
    if (selected)
        painter->fillRect(block_form ? body : rect, QColor(selected_bg_));
    else
        painter->fillRect(body, shade);
    const QPoint origin(rect.left() + kSideMargin, rect.top());
    if (layout.separator_height > 0) {
        if (block_form) {
            painter->setFont(base_font_);
            painter->setPen(QColor(color("pane_fg", "#070606")));
            painter->drawText(separator.adjusted(kSideMargin, 0, -kSideMargin, 0),
                              Qt::AlignLeft | Qt::AlignVCenter, kBlockSeparator);
        } else {
            painter->setPen(QColor(color("separator", "#E5E7EB")));
            // Drawn 4 pixels down, the line leaves the other half of the gap free beneath it.
            const int y = rect.top() + kSeparatorGap;
            painter->drawLine(rect.left() + kSideMargin, y, rect.right() - kSideMargin, y);
        }
    }
    for (const PlacedBadge& placed : layout.badges)
        paint_badge(painter, {placed.rect.translated(origin), placed.badge, placed.small});
    // The badge starts at the tag's top, in the space layout_entry kept free to the left of it. It
    // is given the entry's current background so that its square corners do not show.
    if (layout.frequency_side > 0)
        paint_frequency(
            painter,
            origin + QPoint(block_form ? space_width(header_font_, 4) : 0, layout.tag_rect.top()),
            row.frequency, selected ? QColor(selected_bg_) : shade);
    painter->setFont(header_font_);
    painter->setPen(QColor(color("pane_fg", "#070606")));
    painter->drawText(layout.tag_rect.translated(origin), Qt::TextWordWrap, row.tag);
    if (!row.read_time.isEmpty()) {
        painter->setFont(cite_font_);
        painter->setPen(QColor(color("cite_short_fg", "#374151")));
        painter->drawText(layout.time_rect.translated(origin), Qt::AlignRight | Qt::AlignTop,
                          row.read_time);
    }
    if (!row.short_citation.isEmpty()) {
        painter->setFont(cite_font_);
        painter->setPen(QColor(color("cite_short_fg", "#374151")));
        painter->drawText(layout.cite_rect.translated(origin), Qt::TextWordWrap,
                          row.short_citation);
    }
}

void ResultsDelegate::paint_header(QPainter* painter, const QRect& rect, const ResultRow& row,
                                   bool expanded) const {
    const HeaderLayout layout = layout_header(row, rect.width());
    const QPoint origin(rect.left() + kSideMargin, rect.top());
    for (const PlacedBadge& placed : layout.badges)
        paint_badge(painter, {placed.rect.translated(origin), placed.badge, placed.small});
    painter->setFont(block_font_);
    painter->setPen(QColor(color("accent", "#3B82F6")));
    if (!row.more_documents.isEmpty())
        painter->drawText(layout.more_rect.translated(origin), Qt::AlignLeft | Qt::AlignVCenter,
                          row.more_documents);
    // The real count replaces the one used for measuring, with the singular for exactly one card.
    const QString count =
        QString::number(row.block_card_count) +
        (row.block_card_count == 1 ? QStringLiteral(" card") : QStringLiteral(" cards"));
    const QString line2 = (expanded ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) +
                          row.breadcrumb + QStringLiteral("  (") + count + QLatin1Char(')');
    painter->drawText(layout.line2_rect.translated(origin), Qt::TextWordWrap, line2);
}

void ResultsDelegate::paint_badge(QPainter* painter, const PlacedBadge& placed) const {
    const ResultBadge& badge = *placed.badge;
    QString bg;
    QString fg;
    switch (badge.kind) {
    case ResultBadge::Kind::folder:
        bg = color("badge_folder_bg", "#F3E8D0");
        fg = color("badge_folder_fg", "#6B5332");
        break;
    case ResultBadge::Kind::document:
        bg = color("badge_doc_bg", "#3B82F6");
        fg = color("badge_doc_fg", "#FFFFFF");
        break;
    case ResultBadge::Kind::parent:
        bg = color("badge_parent_bg", "#1F2937");
        fg = color("badge_parent_fg", "#FFFFFF");
        break;
    // Only term badges take their background from the term's position; their text colour is fixed.
    case ResultBadge::Kind::term:
        bg = term_color(badge.term_pos);
        fg = QStringLiteral("#1A1A2E");
        break;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(placed.rect), 4, 4);
    painter->fillPath(path, QColor(bg));
    painter->setFont(badge_font(badge, placed.small));
    painter->setPen(QColor(fg));
    painter->drawText(placed.rect, Qt::AlignCenter,
                      QLatin1Char(' ') + badge.text + QLatin1Char(' '));
}

void ResultsDelegate::paint_frequency(QPainter* painter, QPoint origin, int number,
                                      const QColor& shade) const {
    const int side = frequency_badge_side(number);
    const QRect area(origin, QSize(side, side));
    // The square is filled with the row's background first, then the circle is drawn 2 pixels
    // inside it: a side of 22 leaves a circle 18 across.
    painter->fillRect(area, shade);
    const QColor fill(color("badge_freq_bg", "#EF4444"));
    painter->setPen(fill);
    painter->setBrush(fill);
    painter->drawEllipse(area.adjusted(2, 2, -2, -2));
    // Numbers from 100 up use a smaller font, on top of the wider badge, so that they fit in the
    // circle.
    QFont font = make_font(style_.card_font, number < 100 ? 9 : 8, true);
    painter->setFont(font);
    painter->setPen(QColor(color("badge_freq_fg", "#FFFFFF")));
    painter->drawText(area, Qt::AlignCenter, QString::number(number));
    // The brush is switched off again so that shapes drawn later in the same row are not filled
    // with the badge colour.
    painter->setBrush(Qt::NoBrush);
}

} // namespace tolvaris
