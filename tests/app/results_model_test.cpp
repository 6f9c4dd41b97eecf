/*
 * Checks the results list from the rows a model builds to how a view scrolls them. Most tests make
 * small cards with card() or in_block(), render them in card or block form, and compare the
 * returned status and the rows with exact texts. Rendering replaces the rows, so one model can be
 * rendered repeatedly within a test. The delegate is asked only for colours and badge sizes, and
 * the scrolling tests use a shown view whose layout is forced before positions are read.
 */
#include "app/window/results_delegate.h"
#include "app/window/results_model.h"
#include "app/window/results_view.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tolvaris {
namespace {

SearchResult card(const QString& tag, const QString& file = QStringLiteral("Aff.docx"),
                  const QString& directory = QStringLiteral("/lib/Camp")) {
    SearchResult result;
    result.display_header = tag;
    result.file_name = file;
    // Path and directory are kept consistent here, so tests about folder badges need to pass only
    // the directory.
    result.file_path = directory + QLatin1Char('/') + file;
    result.directory = directory;
    return result;
}

QList<SearchResult> cards(int count) {
    QList<SearchResult> list;
    for (int idx = 0; idx < count; ++idx)
        list << card(QStringLiteral("Tag %1").arg(idx));
    return list;
}

QString text_of(const ResultsModel& model, int row) {
    return model.data(model.index(row), Qt::DisplayRole).toString();
}

// --- card form texts ------------------------------------------------------------

struct StatusCase {
    const char* name;
    // Cards handed to the model, as left over by the filter; total is the number before it.
    // Without a filter the two are equal.
    int count;
    int total;
    const char* filter;
    int db_count;
    const char* status;
    const char* list_text; // first row when the list shows a message; "" for entries
};

// GoogleTest finds this by argument type and prints the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class CardFormStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(CardFormStatus, ReportsCountsFilterAndCap) {
    const StatusCase& c = GetParam();
    ResultsModel model;
    // The braces carry the filter text, the total before filtering and the number of databases, in
    // that order, ahead of two values that stay the same in all cases.
    const ResultsRendering rendering = model.render_cards(
        cards(c.count), {QString::fromUtf8(c.filter), c.total, c.db_count, true, QString()});
    EXPECT_EQ(rendering.status.toStdString(), std::string(c.status));
    // The rendered list stops at the cap while the status still tells the full count: 350 cards
    // give 300 rendered, 3 cards give 3.
    EXPECT_EQ(rendering.rendered.size(), std::min(c.count, ResultsModel::kRenderCap));
    // A message takes the place of the entries as a single row, so the row count tells the two
    // kinds of list apart.
    if (*c.list_text != '\0') {
        ASSERT_EQ(model.rowCount(), 1);
        EXPECT_EQ(text_of(model, 0).toStdString(), std::string(c.list_text));
    } else {
        EXPECT_EQ(model.rowCount(), std::min(c.count, ResultsModel::kRenderCap));
    }
}

// 301 is the smallest count above the cap of 300. The wording for a capped list differs: "showing
// top 300" without a filter, "(capped)" with one. The cases with placeholders guard against
// chained QString::arg calls, where a "%1" inside the typed filter would itself be replaced by a
// later argument.
INSTANTIATE_TEST_SUITE_P(
    Table, CardFormStatus,
    ::testing::Values(
        StatusCase{"capped_two_databases", 301, 301, "", 2,
                   "Search complete: 301 matching cards found across 2 databases — showing top 300",
                   ""},
        StatusCase{"no_hits", 0, 0, "", 1,
                   "Search complete: 0 matching cards found across 1 database", "No books found."},
        StatusCase{"filter_keeps_none", 0, 12, "aff", 1, "Filter: 0 of 12 results match 'aff'",
                   "No results matching filename 'aff'.\n12 total result(s) before filter."},
        StatusCase{"filter_keeps_some", 3, 12, "aff", 1, "Showing 3 of 12 result(s) matching 'aff'",
                   ""},
        StatusCase{"filter_capped", 350, 400, "aff", 1,
                   "Showing 300 of 350 result(s) matching 'aff' (capped)", ""},
        StatusCase{"one_search_one_result", 1, 1, "", 1,
                   "Search complete: 1 matching cards found across 1 database", ""},
        // Filtering a search that found nothing reports the search, not "0 of 0".
        StatusCase{"filter_on_no_hits", 0, 0, "aff", 1,
                   "Search complete: 0 matching cards found across 1 database", "No books found."},
        // A filter text is shown as typed, whatever it holds.
        StatusCase{"filter_text_with_placeholders_keeps_none", 0, 12, "%1 %2", 1,
                   "Filter: 0 of 12 results match '%1 %2'",
                   "No results matching filename '%1 %2'.\n12 total result(s) before filter."},
        StatusCase{"filter_text_with_placeholders_keeps_some", 3, 12, "%2%1", 1,
                   "Showing 3 of 12 result(s) matching '%2%1'", ""},
        StatusCase{"filter_text_with_placeholders_capped", 350, 400, "%3", 1,
                   "Showing 300 of 350 result(s) matching '%3' (capped)", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- card form badges ---------------------------------------------------------------

QList<ResultBadge::Kind> kinds_of(const ResultRow& row) {
    // Keeps the order of the badges, so comparing these lists also checks their sequence.
    QList<ResultBadge::Kind> kinds;
    for (const ResultBadge& badge : row.badges)
        kinds << badge.kind;
    return kinds;
}

TEST(CardFormRows, FolderAndParentBadgesOnlyWhenTheySaySomething) {
    using Kind = ResultBadge::Kind;
    // The file is named like its folder, so a folder badge would only repeat the document badge.
    SearchResult same_name =
        card(QStringLiteral("T"), QStringLiteral("Camp"), QStringLiteral("/x/Camp"));
    // A directory of "." names no folder that could be shown.
    SearchResult dot_dir =
        card(QStringLiteral("T"), QStringLiteral("Aff.docx"), QStringLiteral("."));
    dot_dir.parent_header = QStringLiteral("**[]**"); // strips to nothing
    SearchResult full = card(QStringLiteral("**Bold** tag"));
    full.parent_header = QStringLiteral("**Block** heading");
    ResultsModel model;
    (void)model.render_cards({same_name, dot_dir, full}, {});
    EXPECT_EQ(kinds_of(model.row_at(0)), (QList<Kind>{Kind::document}));
    EXPECT_EQ(kinds_of(model.row_at(1)), (QList<Kind>{Kind::document}));
    // Folder, document, parent is the fixed order, and the indexes 0 and 2 used below rely on it.
    EXPECT_EQ(kinds_of(model.row_at(2)), (QList<Kind>{Kind::folder, Kind::document, Kind::parent}));
    EXPECT_EQ(model.row_at(2).badges[0].text, QStringLiteral("Camp"));
    EXPECT_EQ(model.row_at(2).badges[2].text, QStringLiteral("Block heading"));
    EXPECT_EQ(model.row_at(2).tag, QStringLiteral("Bold tag"));
    // A separator belongs between entries, so the first row has none.
    EXPECT_FALSE(model.row_at(0).separator_above);
    EXPECT_TRUE(model.row_at(1).separator_above);
}

// File and folder names are shown escaped, as the command line prints them:
// a right-to-left override would show "cod.exe" as "exe.doc", and a line
// break would split the badge line.
TEST(CardFormRows, NamesInBadgesAreEscaped) {
    const SearchResult result = card(QStringLiteral("T"), QStringLiteral("Aff\u202Excod.docx"),
                                     QStringLiteral("/lib/Camp\nTwo"));
    ResultsModel model;
    (void)model.render_cards({result}, {});
    ASSERT_EQ(model.row_at(0).badges.size(), 2);
    // The doubled backslash makes this the four visible characters \x0a, not a line break.
    EXPECT_EQ(model.row_at(0).badges[0].text, QStringLiteral("Camp\\x0aTwo"));
    EXPECT_EQ(model.row_at(0).badges[1].text, QStringLiteral("Aff\\u202excod.docx"));
    (void)model.render_blocks({result}, {});
    // The block form writes the names into its header text by another path, so it is checked
    // separately.
    EXPECT_TRUE(text_of(model, 0).contains(QStringLiteral("Aff\\u202excod.docx")))
        << text_of(model, 0).toStdString();
}

TEST(CardFormRows, TermBadgesFromTheSixthOnShareTheLastColour) {
    SearchResult result = card(QStringLiteral("T"));
    for (int term = 0; term < 8; ++term)
        result.matched_terms << QStringLiteral("t%1").arg(term);
    ResultsModel model;
    (void)model.render_cards({result}, {});
    ResultsStyle style;
    // Six colours for eight terms, so positions 6 and 7 have no entry of their own.
    style.term_colors = {QStringLiteral("#bdbdbd"), QStringLiteral("#FDE68A"),
                         QStringLiteral("#86EFAC"), QStringLiteral("#F9A8D4"),
                         QStringLiteral("#93C5FD"), QStringLiteral("#A1A1AA")};
    const QList<ResultBadge>& badges = model.row_at(0).badges;
    // The first two badges are folder and document, which puts term n at index 2 + n; the last
    // term, 7, is badge 9.
    ASSERT_EQ(badges.size(), 2 + 8); // folder, document, terms
    EXPECT_EQ(badges[9].term_pos, 7);
    const ResultsDelegate delegate(style);
    // Position 5 is the sixth colour by right, and 6 and 7 are held at it. Position 4, checked
    // after the loop, still has its own, so the limit does not set in too early.
    for (int pos : {5, 6, 7})
        EXPECT_EQ(delegate.term_color(badges[2 + pos].term_pos), QStringLiteral("#A1A1AA"));
    EXPECT_EQ(delegate.term_color(badges[2 + 4].term_pos), QStringLiteral("#93C5FD"));
}

TEST(CardFormRows, FrequencyCircleFollowsHideDuplicatesAndDigits) {
    SearchResult result = card(QStringLiteral("T"));
    result.db_frequency = 123;
    // The second argument is the setting that hides duplicates, and a result of 0 means no circle.
    // The count of 123 is shown with it on and dropped with it off.
    EXPECT_EQ(frequency_badge_number(result, true), 123);
    EXPECT_EQ(frequency_badge_number(result, false), 0);
    result.db_frequency = 1;
    // A card found once has no duplicates to report.
    EXPECT_EQ(frequency_badge_number(result, true), 0);
    result.db_frequency = 0; // a missing count is one card
    EXPECT_EQ(frequency_badge_number(result, true), 0);
    // One and two digits share the smallest side of 22, and a third digit widens the circle to 29.
    EXPECT_EQ(ResultsDelegate::frequency_badge_side(7), 22);
    EXPECT_EQ(ResultsDelegate::frequency_badge_side(99), 22);
    EXPECT_EQ(ResultsDelegate::frequency_badge_side(123), 29);
}

TEST(CardFormRows, ShortCitationPrefersBoldPieces) {
    SearchResult result = card(QStringLiteral("T"));
    // Two bold pieces with plain text between them: the pieces are joined by a space and the words
    // in brackets dropped.
    result.citation_md = QStringLiteral("**Smith 19** (Jane Smith, professor) **May 3**");
    result.citation_text = QStringLiteral("Smith 19 (Jane Smith, professor) May 3");
    EXPECT_EQ(short_citation_of(result), QStringLiteral("Smith 19 May 3"));
    // Without a bold piece the whole citation text is used, with its asterisks stripped.
    result.citation_md = QStringLiteral("Smith 19 plain");
    result.citation_text = QStringLiteral("Smith 19 *plain*");
    EXPECT_EQ(short_citation_of(result), QStringLiteral("Smith 19 plain"));
}

// --- block form -------------------------------------------------------------------

SearchResult in_block(const char* h1, const char* h2, const char* h3, const QString& file) {
    SearchResult result = card(QStringLiteral("Tag"), file);
    result.h1_header = QString::fromUtf8(h1);
    result.h2_header = QString::fromUtf8(h2);
    // A card without a third heading gets the second as its parent.
    result.parent_header = *h3 != '\0' ? QString::fromUtf8(h3) : QString::fromUtf8(h2);
    return result;
}

TEST(BlockForm, GroupsByHeadingsWithBreadcrumbsAndDocumentBadges) {
    QList<SearchResult> results;
    // Five cards from five documents share the headings A and B. The card without headings and the
    // one with the extra heading C each form a block of their own, which makes 3 blocks and 7
    // cards.
    for (int doc = 0; doc < 5; ++doc)
        results << in_block("A", "B", "", QStringLiteral("D%1.docx").arg(doc));
    results << in_block("", "", "", QStringLiteral("D0.docx"));
    results << in_block("A", "B", "C", QStringLiteral("D0.docx"));
    ResultsModel model;
    const ResultsRendering rendering = model.render_blocks(results, {});
    EXPECT_EQ(rendering.status.toStdString(), "Block search: 3 blocks, 7 cards across 1 database");
    // Each block has a header row followed by its cards: headers at rows 0, 6 and 8, cards at 1 to
    // 5, 7 and 9.
    ASSERT_EQ(model.rowCount(), 3 + 7);
    // The header names three of the five documents and counts the other two as "+2 more".
    EXPECT_EQ(text_of(model, 0).toStdString(),
              " Camp D0.docx D1.docx D2.docx +2 more \n▾ A  >  B  (5 cards)");
    EXPECT_EQ(text_of(model, 6).toStdString(), " Camp D0.docx \n▾ (No heading)  (1 card)");
    EXPECT_EQ(model.row_at(8).breadcrumb, QStringLiteral("A  >  B  >  C"));
    // In a block the first card is set off from the header, and the second follows without a line.
    // The cards carry no badges because the header already shows folder and documents.
    EXPECT_TRUE(model.row_at(1).separator_above);
    EXPECT_FALSE(model.row_at(2).separator_above);
    EXPECT_TRUE(model.row_at(1).badges.isEmpty());
}

TEST(BlockForm, CapStopsInsideTheSecondBlockButCountsEverything) {
    QList<SearchResult> results;
    // 250 cards in the first block and 100 in the second, so the cap of 300 falls after the 50th
    // card of the second.
    for (int idx = 0; idx < 250; ++idx)
        results << in_block("P", "H1", "", QStringLiteral("A.docx"));
    for (int idx = 0; idx < 100; ++idx)
        results << in_block("P", "H2", "", QStringLiteral("A.docx"));
    ResultsModel model;
    const ResultsRendering rendering =
        model.render_blocks(results, {QString(), 350, 1, true, QString()});
    EXPECT_EQ(rendering.status.toStdString(),
              "Block search: 2 blocks, 350 cards across 1 database");
    EXPECT_EQ(rendering.rendered.size(), 300);
    // Row 0 is the first header and rows 1 to 250 its cards, so the second header is row 251.
    const int second_header = 1 + 250;
    EXPECT_EQ(model.row_at(second_header).kind, ResultRowKind::block_header);
    // The header gives the size of the whole block, though only 50 of its cards have rows.
    EXPECT_TRUE(text_of(model, second_header).endsWith(QStringLiteral("(100 cards)")));
    EXPECT_EQ(model.rowCount(), 2 + 300);
    // result_index counts cards from 0 and leaves headers out: the last row is row 301 but card
    // 299.
    EXPECT_EQ(model.row_at(model.rowCount() - 1).result_index, 299);
}

TEST(BlockForm, ToggleFlipsArrowAndIgnoresUnknownBlocks) {
    ResultsModel model;
    (void)model.render_blocks({in_block("A", "B", "", QStringLiteral("X.docx"))}, {});
    // Blocks start open, so the first toggle closes this one. The return value tells whether the
    // block exists, not whether it is open.
    EXPECT_TRUE(model.toggle_block(0));
    EXPECT_FALSE(model.block_expanded(0));
    EXPECT_TRUE(text_of(model, 0).contains(QStringLiteral("▸ A  >  B")));
    EXPECT_TRUE(model.toggle_block(0));
    EXPECT_TRUE(text_of(model, 0).contains(QStringLiteral("▾ A  >  B")));
    // With a single block, 1 is the first number past the end.
    EXPECT_FALSE(model.toggle_block(1));
    EXPECT_FALSE(model.toggle_block(-1));
}

TEST(BlockForm, NoResultsSaysSo) {
    ResultsModel model;
    EXPECT_EQ(model.render_blocks({}, {}).status,
              QStringLiteral("Block search: 0 matching blocks found"));
    EXPECT_EQ(text_of(model, 0), QStringLiteral("No blocks found."));
}

TEST(ResultsModelState, ARenderingForgetsTheHighlightedEntry) {
    ResultsModel model;
    (void)model.render_cards(cards(5), {});
    model.set_highlighted(3);
    EXPECT_TRUE(model.data(model.index(3), ResultsModel::SelectedRole).toBool());
    (void)model.render_cards(cards(5), {});
    // Even an equal list clears the mark, since row 3 may hold another card after a new rendering;
    // -1 means that nothing is highlighted.
    EXPECT_EQ(model.highlighted(), -1);
    EXPECT_FALSE(model.data(model.index(3), ResultsModel::SelectedRole).toBool());
}

TEST(ResultsViewScroll, SelectedEntryStartComesIntoView) {
    ResultsView view{ResultsStyle()};
    view.resize(400, 300);
    view.show();
    (void)view.results_model()->render_cards(cards(300), {});
    // Item views put off their layout, so it is forced here to have real positions for the
    // scrolling that follows.
    view.doItemsLayout();
    // The order makes the view scroll down, back up, and then to the very last entry.
    for (int entry : {250, 3, 299}) {
        view.scroll_to_result(entry);
        const QRect rect = view.visualRect(view.results_model()->index(entry));
        // The top edge alone must be inside the viewport; an entry taller than the remaining space
        // may run past the bottom.
        EXPECT_GE(rect.top(), 0) << entry;
        EXPECT_LT(rect.top(), view.viewport()->height()) << entry;
    }
}

TEST(ResultsViewScroll, WheelOverABadgeScrollsTheList) {
    ResultsView view{ResultsStyle()};
    view.resize(400, 300);
    view.show();
    (void)view.results_model()->render_cards(cards(50), {});
    view.doItemsLayout();
    // The first entry's document badge sits at the start of its badge line.
    const QPointF badge(ResultsDelegate::kSideMargin + 10, 8);
    // An angle of -120 is one notch of a usual wheel turned towards the user, which scrolls down.
    QWheelEvent turn(badge, view.viewport()->mapToGlobal(badge), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the viewport, where a list view gets its wheel events, and handled before sendEvent
    // returns, so the scroll bar can be read at once.
    QCoreApplication::sendEvent(view.viewport(), &turn);
    EXPECT_GT(view.verticalScrollBar()->value(), 0);
}

} // namespace
} // namespace tolvaris
