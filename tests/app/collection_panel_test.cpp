/*
 * Drives the collection panel with JSON replies and checks what it shows, selects, counts and
 * stores. Each table case fills a panel from a reply and a stored selection, clicks through its
 * steps and then compares order, columns, ticked paths, status and button colours. Signals are
 * counted along the way, because the load and each step must save the selection exactly once.
 * Separate tests measure the column layout while folded and unfolded and read single pixels of the
 * drawn bookshelf.
 */
#include "app/server/collection_panel.h"
#include "app/settings/palettes.h"
#include "app/window/widgets.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvaris::testing {
namespace {

// Expected colours are looked up by key in the same palette the panel gets, so a changed palette
// value does not break the tests.
const ColorMap& classic() {
    return palette_named(QStringLiteral("Classic")).colors;
}

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// Turns the panel's lists into the type the table uses, so that whole lists compare at once, order
// included.
std::vector<std::string> to_std(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& item : list) {
        out.push_back(item.toStdString());
    }
    return out;
}

// "Collection|Name" into its two parts.
std::pair<QString, QString> split_pipe(const std::string& text) {
    // Splits at the first bar. "NDT|Misc" gives "NDT" and "Misc". Without a bar, find returns
    // npos, the first part is the whole text and the second is empty, which callers read as the
    // collection's own button.
    const auto bar = text.find('|');
    return {QString::fromStdString(text.substr(0, bar)),
            bar == std::string::npos ? QString() : QString::fromStdString(text.substr(bar + 1))};
}

// One row of the table: a reply, the stored selection, the clicks, and what the panel must look
// like after the last click. The plain text notation keeps a case readable, and the test body
// parses it.
struct PanelCase {
    // Becomes part of the GoogleTest name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char* name;
    const char* reply;
    const char* saved; // the stored "collection_selection"; "" for none
    // "box C|D" clicks a check box, "top C" a collection's top button, "sub C|P" a
    // sub-group button, "all" the header's All button.
    std::vector<std::string> steps;
    // Collection names from left to right.
    std::vector<std::string> order;
    // The key is the collection alone for a flat collection, or "collection/prefix" for a group.
    // Nothing after the equals sign means a column without check boxes. List all columns, since
    // their number is checked too.
    std::vector<std::string> columns; // "key=label,label"
    // Paths of the ticked databases. A collection without databases adds none, even when it is
    // ticked.
    std::vector<std::string> selected;
    // The last status text reported, so for a case with steps it describes the state after the
    // final click.
    const char* status;
    // The colour key sent along with the status: db_ready when something is ticked, and db_stale
    // in the cases that end with nothing ticked.
    const char* status_key;
    std::vector<std::string> looks; // "C|P=fill key" (P empty: the top button)
    const char* saved_after;        // the selection then saved; "" to skip
};

class CollectionPanelCases : public ::testing::TestWithParam<PanelCase> {};

TEST_P(CollectionPanelCases, TicksCountsColoursAndSavedSelection) {
    const PanelCase& param = GetParam();
    CollectionPanel panel(classic(), QStringLiteral("Segoe UI"));
    int saves = 0;
    QString status;
    QString status_key;
    // Connected before populate(), because the load itself saves once and that signal would
    // otherwise be missed.
    QObject::connect(&panel, &CollectionPanel::selection_changed, [&saves] { ++saves; });
    QObject::connect(&panel, &CollectionPanel::status_changed,
                     [&](const QString& text, const QString& key) {
                         status = text;
                         status_key = key;
                     });
    // An empty string stands for no stored selection and is not parsed. The panel then gets an
    // empty map, and the databases start ticked.
    const SettingsMap saved = *param.saved ? SettingsMap::parse(param.saved) : SettingsMap();
    panel.populate(parse_collections(SettingsMap::parse(param.reply)), saved);
    EXPECT_TRUE(panel.ready());
    EXPECT_EQ(saves, 1) << "the end of a load saves once";

    for (const std::string& step : param.steps) {
        // Cuts at the first space only, so names with spaces stay whole: "box Other|Camp/Files"
        // gives the verb "box", the collection "Other" and the item "Camp/Files". The step "all"
        // has no space, so its verb is the whole step and both names are empty.
        const auto space = step.find(' ');
        const std::string verb = step.substr(0, space);
        const auto [collection, item] =
            split_pipe(space == std::string::npos ? std::string() : step.substr(space + 1));
        if (verb == "box") {
            QCheckBox* box = panel.check_box(collection, item);
            ASSERT_NE(box, nullptr) << step;
            // A click takes the user's way through the check box and its signals.
            box->click();
        } else if (verb == "top") {
            ASSERT_NE(panel.category_button(collection), nullptr) << step;
            // A top button that is partly or fully ticked first unticks. With Misc unticked by
            // hand, the first "top NDT" clears the rest and the second ticks all three. The button
            // also reaches related collections: "top ndt" unticks "NDT Camp", and "top NFA"
            // unticks "LD Files" and "NFA-LD", but not "Old Files" or "World Schools", which hold
            // those letters only inside a word.
            panel.category_button(collection)->click();
        } else if (verb == "sub") {
            ASSERT_NE(panel.subgroup_button(collection, item), nullptr) << step;
            // The button matches by the beginning of the name: "sub NFA|Camp" also unticks the
            // group "Camp 2". That leaves LD with 5 files and Policy with 7, the 12 files of that
            // case.
            panel.subgroup_button(collection, item)->click();
        } else if (verb == "all") {
            // Starts from everything ticked in its case, so one call unticks all and the counts
            // drop to zero.
            panel._toggle_all_collections();
        } else {
            // A mistyped verb in the table fails the case instead of being passed over.
            FAIL() << "unknown step " << step;
        }
    }

    // Lower sort_order comes first, equal ones are ordered by name without regard to case, and a
    // collection without the field comes last: "Mid" with 1, then "alpha" and "Zeta" with 2, then
    // "None".
    EXPECT_EQ(to_std(panel.collection_names()), param.order);
    for (const std::string& column : param.columns) {
        // Splits at the first equals sign, so "NDT/Misc=Misc" gives the key "NDT/Misc" and the
        // labels "Misc". A group's labels drop the prefix, as in "Aff,Neg", while a flat column
        // keeps full names such as "Camp/Files".
        const auto equals = column.find('=');
        const QString key = QString::fromStdString(column.substr(0, equals));
        QWidget* frame = panel.column(key);
        ASSERT_NE(frame, nullptr) << column;
        QStringList labels;
        for (const QCheckBox* box : frame->findChildren<QCheckBox*>()) {
            labels.append(box->text());
        }
        EXPECT_EQ(labels.join(QLatin1Char(',')).toStdString(), column.substr(equals + 1)) << column;
    }
    // The loop above looks only at the expected columns, so the total is compared as well to catch
    // an extra one.
    EXPECT_EQ(panel.column_keys().size(), static_cast<qsizetype>(param.columns.size()));
    // A stored false keeps a database out, while one that the stored selection does not mention is
    // ticked. With "Backfiles [NDT]/Neg" stored as false, that path is missing and the unmentioned
    // "Misc" is present.
    EXPECT_EQ(to_std(panel._get_selected_db_paths()), param.selected);
    // The sums run over what is ticked. All of kNdtReply gives 10 files and 95 cards; without Neg,
    // which has 2 and 20, it is 8 and 75. A collection without databases counts with its own
    // totals, as "Mid" does with 4 files and 9 cards.
    EXPECT_EQ(status.toStdString(), param.status);
    EXPECT_EQ(status_key.toStdString(), param.status_key);
    for (const std::string& look : param.looks) {
        const auto equals = look.find('=');
        const auto [collection, prefix] = split_pipe(look.substr(0, equals));
        // An empty prefix selects the collection's own button, anything else the button of that
        // group.
        QPushButton* button = prefix.isEmpty() ? panel.category_button(collection)
                                               : panel.subgroup_button(collection, prefix);
        ASSERT_NE(button, nullptr) << look;
        const QString fill_key = QString::fromStdString(look.substr(equals + 1));
        EXPECT_EQ(button->property("fill").toString(), classic().value(fill_key)) << look;
        // The text colour follows from the fill, so the table names only the fill. In the cases
        // with databases, accent means all ticked, button_active some and button_bg none.
        const char* text_key = fill_key == QLatin1String("accent")          ? "pane_bg"
                               : fill_key == QLatin1String("button_active") ? "chrome_fg"
                                                                            : "breadcrumb_fg";
        EXPECT_EQ(button->property("text_color").toString(), classic().value(q(text_key))) << look;
    }
    if (*param.saved_after) {
        // Compared as parsed settings, so the spacing in the table does not matter. Stored entries
        // that the reply no longer has, such as "Gone" and "Vanished", must have disappeared, and
        // a collection whose databases are all unticked is saved with checked set to false.
        EXPECT_EQ(panel._collect_selection_state(), SettingsMap::parse(param.saved_after));
    }
    // One save for the load and one for each step, however many boxes a step changes. A case with
    // the three steps "box", "top", "top" must therefore count 4.
    EXPECT_EQ(saves, 1 + static_cast<int>(param.steps.size())) << "every change saves";
}

// Totals 10 files and 95 cards, 6 and 55 of them in NDT. Both collections have a slash in their
// database names, but only NDT is grouped by the part before it, which makes "Other" the check for
// a flat collection.
const char* const kNdtReply = R"({
  "NDT": {"sort_order": 1, "databases": [
    {"name": "Backfiles [NDT]/Aff", "rel_path": "NDT/Backfiles [NDT]/Aff", "doc_count": 3, "card_count": 30},
    {"name": "Backfiles [NDT]/Neg", "rel_path": "NDT/Backfiles [NDT]/Neg", "doc_count": 2, "card_count": 20},
    {"name": "Misc", "rel_path": "NDT/Misc", "doc_count": 1, "card_count": 5}]},
  "Other": {"sort_order": 2, "databases": [
    {"name": "Camp/Files", "rel_path": "Other/Camp/Files", "doc_count": 4, "card_count": 40}]}
})";

// "Camp" is also the beginning of "Camp 2", which the sub-group case relies on. There is no
// sort_order, so the collections come out by name. LD and Policy together hold 12 files and 120
// cards, Policy alone 7 and 70.
const char* const kPrefixReply = R"({
  "NFA": {"databases": [
    {"name": "Camp/One", "rel_path": "NFA/Camp/One", "doc_count": 1, "card_count": 1},
    {"name": "Camp 2/Two", "rel_path": "NFA/Camp 2/Two", "doc_count": 1, "card_count": 2}]},
  "LD Files": {"databases": [{"name": "Topic", "rel_path": "LD/Topic", "doc_count": 5, "card_count": 50}]},
  "Policy": {"databases": [{"name": "Core", "rel_path": "Policy/Core", "doc_count": 7, "card_count": 70}]}
})";

// Names that hold "LD" or "NDT" inside a word, beside whole-word ones.
const char* const kWordReply = R"({
  "NFA": {"databases": [{"name": "Camp/Core", "rel_path": "NFA/Core", "doc_count": 1, "card_count": 1}]},
  "World Schools": {"databases": [{"name": "WS", "rel_path": "WS/WS", "doc_count": 2, "card_count": 2}]},
  "Old Files": {"databases": [{"name": "Old", "rel_path": "Old/Old", "doc_count": 3, "card_count": 3}]},
  "NFA-LD": {"databases": [{"name": "Mix", "rel_path": "Mix/Mix", "doc_count": 4, "card_count": 4}]}
})";

// Each row runs as its own test under its name. Rows that share a reply differ in stored selection
// or clicks, so a change to a shared reply also changes the expected counts of several rows.
INSTANTIATE_TEST_SUITE_P(
    Replies, CollectionPanelCases,
    ::testing::Values(
        PanelCase{"SortOrderThenNameRegardlessOfCase",
                  R"({"Zeta": {"sort_order": 2}, "None": {}, "alpha": {"sort_order": 2},
                      "Mid": {"sort_order": 1, "doc_count": 4, "card_count": 9}})",
                  "",
                  {},
                  {"Mid", "alpha", "Zeta", "None"},
                  {"Mid=", "alpha=", "Zeta=", "None="},
                  {},
                  "4 files, 9 cards",
                  "db_ready",
                  {},
                  R"({"Mid": {"checked": true, "subs": {}}, "alpha": {"checked": true, "subs": {}},
                      "Zeta": {"checked": true, "subs": {}}, "None": {"checked": true, "subs": {}}})"},
        PanelCase{
            "CategoryGroupsByPrefixAndPlainStaysFlat",
            kNdtReply,
            "",
            {},
            {"NDT", "Other"},
            {"NDT/Backfiles [NDT]=Aff,Neg", "NDT/Misc=Misc", "Other=Camp/Files"},
            {"NDT/Backfiles [NDT]/Aff", "NDT/Backfiles [NDT]/Neg", "NDT/Misc", "Other/Camp/Files"},
            "10 files, 95 cards",
            "db_ready",
            {"NDT|=accent", "NDT|Backfiles [NDT]=accent", "Other|=accent"},
            ""},
        PanelCase{
            "LowerCaseNdtIsACategoryWithTheNdtToggle",
            R"({"ndt": {"databases": [{"name": "Speech Docs [NDT]/Aff", "rel_path": "n/a", "card_count": 3}]},
                      "NDT Camp": {"databases": [{"name": "Files", "rel_path": "c/f", "card_count": 4}]}})",
            "",
            {"top ndt"},
            {"ndt", "NDT Camp"},
            {"ndt/Speech Docs [NDT]=Aff", "NDT Camp=Files"},
            {},
            "0 files, 0 cards",
            "db_stale",
            {"ndt|=button_bg", "ndt|Speech Docs [NDT]=button_bg", "NDT Camp|=button_bg"},
            ""},
        PanelCase{
            "StoredSelectionKeepsUntickedAndTicksNewDatabases",
            kNdtReply,
            R"({"NDT": {"checked": true, "subs": {"Backfiles [NDT]/Neg": false, "Gone": false}},
                      "Vanished": {"checked": false, "subs": {}}})",
            {},
            {"NDT", "Other"},
            {"NDT/Backfiles [NDT]=Aff,Neg", "NDT/Misc=Misc", "Other=Camp/Files"},
            {"NDT/Backfiles [NDT]/Aff", "NDT/Misc", "Other/Camp/Files"},
            "8 files, 75 cards",
            "db_ready",
            {"NDT|=button_active", "NDT|Backfiles [NDT]=button_active", "NDT|Misc=accent"},
            R"({"NDT": {"checked": true, "subs": {"Backfiles [NDT]/Aff": true,
                              "Backfiles [NDT]/Neg": false, "Misc": true}},
                      "Other": {"checked": true, "subs": {"Camp/Files": true}}})"},
        PanelCase{"UntickingEveryDatabaseDropsTheCollection",
                  kNdtReply,
                  "",
                  {"box Other|Camp/Files"},
                  {"NDT", "Other"},
                  {"NDT/Backfiles [NDT]=Aff,Neg", "NDT/Misc=Misc", "Other=Camp/Files"},
                  {"NDT/Backfiles [NDT]/Aff", "NDT/Backfiles [NDT]/Neg", "NDT/Misc"},
                  "6 files, 55 cards",
                  "db_ready",
                  {"Other|=button_bg"},
                  R"({"NDT": {"checked": true, "subs": {"Backfiles [NDT]/Aff": true,
                              "Backfiles [NDT]/Neg": true, "Misc": true}},
                      "Other": {"checked": false, "subs": {"Camp/Files": false}}})"},
        PanelCase{"APrefixThatBeginsAnotherFlipsBoth",
                  kPrefixReply,
                  "",
                  {"sub NFA|Camp"},
                  {"LD Files", "NFA", "Policy"},
                  {"LD Files=Topic", "NFA/Camp=One", "NFA/Camp 2=Two", "Policy=Core"},
                  {"LD/Topic", "Policy/Core"},
                  "12 files, 120 cards",
                  "db_ready",
                  {"NFA|Camp=button_bg", "NFA|Camp 2=button_bg", "NFA|=button_bg"},
                  ""},
        PanelCase{
            "NdtButtonUnticksSomeThenTicksAll",
            kNdtReply,
            "",
            {"box NDT|Misc", "top NDT", "top NDT"},
            {"NDT", "Other"},
            {"NDT/Backfiles [NDT]=Aff,Neg", "NDT/Misc=Misc", "Other=Camp/Files"},
            {"NDT/Backfiles [NDT]/Aff", "NDT/Backfiles [NDT]/Neg", "NDT/Misc", "Other/Camp/Files"},
            "10 files, 95 cards",
            "db_ready",
            {"NDT|=accent", "NDT|Misc=accent"},
            ""},
        PanelCase{"NfaButtonAlsoFlipsLdCollections",
                  kPrefixReply,
                  "",
                  {"top NFA"},
                  {"LD Files", "NFA", "Policy"},
                  {"LD Files=Topic", "NFA/Camp=One", "NFA/Camp 2=Two", "Policy=Core"},
                  {"Policy/Core"},
                  "7 files, 70 cards",
                  "db_ready",
                  {"LD Files|=button_bg", "NFA|=button_bg", "Policy|=accent"},
                  ""},
        PanelCase{
            "NfaButtonMatchesWholeWordsOnly",
            kWordReply,
            "",
            {"top NFA"},
            {"NFA", "NFA-LD", "Old Files", "World Schools"},
            {"NFA/Camp=Core", "NFA-LD=Mix", "Old Files=Old", "World Schools=WS"},
            {"Old/Old", "WS/WS"},
            "5 files, 5 cards",
            "db_ready",
            {"NFA|=button_bg", "NFA-LD|=button_bg", "Old Files|=accent", "World Schools|=accent"},
            ""},
        PanelCase{"NothingTickedCountsZero",
                  kPrefixReply,
                  "",
                  {"all"},
                  {"LD Files", "NFA", "Policy"},
                  {"LD Files=Topic", "NFA/Camp=One", "NFA/Camp 2=Two", "Policy=Core"},
                  {},
                  "0 files, 0 cards",
                  "db_stale",
                  {"Policy|=button_bg", "NFA|Camp 2=button_bg"},
                  ""},
        PanelCase{"CollectionWithoutDatabasesTakesItsStoredFlag",
                  R"({"Whole": {"doc_count": 3, "card_count": 8},
                      "Parts": {"databases": [{"name": "P", "rel_path": "parts/p", "doc_count": 1, "card_count": 1}]}})",
                  R"({"Whole": {"checked": false, "subs": {}}})",
                  {},
                  {"Parts", "Whole"},
                  {"Parts=P", "Whole="},
                  {"parts/p"},
                  "1 files, 1 cards",
                  "db_ready",
                  {"Parts|=accent", "Whole|=accent"},
                  R"({"Parts": {"checked": true, "subs": {"P": true}},
                      "Whole": {"checked": false, "subs": {}}})"}),
    [](const ::testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.name); });

// Folding must hide the check boxes without moving anything sideways. The test measures the
// distance between two group cells and the position of the next collection, unfolds, and expects
// the same numbers.
TEST(CollectionPanelLayout, ColumnsKeepTheirWidthWhenFoldedAndReloadKeepsTheFold) {
    CollectionPanel panel(classic(), QStringLiteral("Segoe UI"));
    panel.populate(parse_collections(SettingsMap::parse(kNdtReply)), SettingsMap());
    panel.resize(1200, 200);
    panel.show();
    // Lets the pending layout and show events run. Positions read before that would not be the
    // final ones.
    QCoreApplication::processEvents();
    const QString backfiles = QStringLiteral("Backfiles [NDT]");
    QWidget* column = panel.column(QStringLiteral("NDT/") + backfiles);
    ASSERT_NE(column, nullptr);
    EXPECT_FALSE(column->isVisible()) << "the check boxes start folded";
    // Positions are taken relative to the panel, since the widgets have different parents and
    // their own x values could not be compared.
    auto x_of = [&panel](QWidget* widget) { return widget->mapTo(&panel, QPoint()).x(); };
    // The button's parent is the cell that holds the whole group, so the distance between two
    // cells is the width reserved for the first one.
    QWidget* first_cell = panel.subgroup_button(QStringLiteral("NDT"), backfiles)->parentWidget();
    QWidget* second_cell =
        panel.subgroup_button(QStringLiteral("NDT"), QStringLiteral("Misc"))->parentWidget();
    QWidget* other_button = panel.category_button(QStringLiteral("Other"));
    const int folded_step = x_of(second_cell) - x_of(first_cell);
    const int folded_other = x_of(other_button);
    // A column is as wide as its button plus spacing or its check boxes plus 20,
    // hidden or not.
    EXPECT_GE(folded_step, column->sizeHint().width() + 20);
    EXPECT_GE(folded_step,
              panel.subgroup_button(QStringLiteral("NDT"), backfiles)->sizeHint().width() + 16);

    // Unfolding changes the layout, so events are processed again before measuring. Equal
    // distances then show that the width was already reserved while the boxes were hidden.
    panel.set_subdbs_expanded(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(column->isVisible());
    EXPECT_EQ(x_of(second_cell) - x_of(first_cell), folded_step);
    EXPECT_EQ(x_of(other_button), folded_other) << "unfolding never moves the next collection";

    // Loads the same reply a second time into the unfolded panel, as a refresh would.
    panel.populate(parse_collections(SettingsMap::parse(kNdtReply)), SettingsMap());
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel.subdbs_expanded());
    // Looked up again by key after the reload instead of through the earlier pointer, which may
    // belong to a widget of the first load.
    EXPECT_TRUE(panel.column(QStringLiteral("NDT/Misc"))->isVisible())
        << "a reload keeps the check boxes unfolded";
}

// The bookshelf at the coordinates it is drawn by: shelf, outlines, the
// turned third book and the hover frame.
TEST(Bookshelf, DrawsShelfOutlinesTiltAndHoverAtTheirCoordinates) {
    BookshelfCanvas canvas(classic());
    // Draws the whole canvas into a fresh image for each probe, so a change made by set_expanded()
    // or set_hover() shows at once, without a window or event processing. Both the probe and the
    // palette values are put in upper case, because QColor::name() gives lower-case digits.
    auto pixel = [&canvas](int x, int y) {
        QImage image(44, 44, QImage::Format_RGB32);
        canvas.render(&image);
        return image.pixelColor(x, y).name().toUpper();
    };
    const QString bg = classic().value(QStringLiteral("chrome_bg")).toUpper();
    const QString accent = classic().value(QStringLiteral("accent")).toUpper();
    // Two points of the shelf line, both at height 36.
    EXPECT_EQ(pixel(5, 36), classic().value(QStringLiteral("breadcrumb_fg")).toUpper());
    EXPECT_EQ(pixel(32, 36), classic().value(QStringLiteral("breadcrumb_fg")).toUpper());
    EXPECT_EQ(pixel(6, 20), QStringLiteral("#444444")) << "left edge of the first book";
    EXPECT_EQ(pixel(12, 20), QStringLiteral("#444444")) << "its right edge";
    EXPECT_EQ(pixel(14, 14), QStringLiteral("#444444")) << "top-left corner of the second";
    // Probed again below after the tilt. Upright, the third book covers this point at its top-left
    // corner.
    EXPECT_EQ(pixel(26, 12), accent);
    // The gap must be empty first, or the later check that the turned book reaches into it would
    // prove nothing.
    EXPECT_EQ(pixel(32, 13), bg) << "the gap between the third and fourth book";
    // Background while the mouse is elsewhere. The same point must take the accent colour once the
    // hover frame is drawn.
    EXPECT_EQ(pixel(22, 2), bg);

    // Only the third book turns: its old corner shows the background, the gap to its right is
    // filled, and a point inside the first book keeps its colour.
    canvas.set_expanded(true);
    EXPECT_EQ(pixel(26, 12), bg) << "the turned book leaves its top-left corner";
    EXPECT_EQ(pixel(32, 13), accent) << "and its top leans right into the gap";
    EXPECT_EQ(pixel(9, 20), QStringLiteral("#B4637A")) << "the other books stay upright";

    // The canvas is still expanded here, so the frame is drawn in addition to the turned book. It
    // runs from 2 at the top to 42 at the right, and row 43 stays background.
    canvas.set_hover(true);
    EXPECT_EQ(pixel(22, 2), accent);
    EXPECT_EQ(pixel(42, 22), accent);
    EXPECT_EQ(pixel(22, 43), bg) << "the frame ends at 42";
}

} // namespace
} // namespace tolvaris::testing
