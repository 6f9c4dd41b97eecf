// The window's layout at the sizes users run it at: every button shows its
// whole label, no two controls overlap, and the search box's hint fits or is
// the box's tooltip. Each size also leaves a screenshot in the build folder.

#include "app/output/output_actions.h"
#include "app/settings/settings_dialog.h"
#include "app/window/button_bar.h"
#include "app/window/search_bar.h"
#include "app_fixture.h"
#include "test_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <list>
#include <string>

namespace tolvaris::testing {
namespace {

// One size to test; it also goes into the names of the tests and the screenshots.
struct WindowSize {
    int width;
    int height;
};

// The visible controls a user reads or clicks, in window coordinates.
QList<QWidget*> visible_controls(QWidget* root) {
    QList<QWidget*> controls;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // Labels without text are left out, as they have nothing to cut and may lie behind other
        // controls.
        const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                             qobject_cast<QLineEdit*>(widget) != nullptr ||
                             (qobject_cast<QLabel*>(widget) != nullptr &&
                              !qobject_cast<QLabel*>(widget)->text().isEmpty());
        // Visibility is asked relative to root, so what sits on a tab page that isn't current is
        // left out, even though findChildren returns it.
        if (control && widget->isVisibleTo(root) && widget->width() > 0)
            controls.append(widget);
    }
    return controls;
}

// Positions are relative to each widget's own parent, so they are mapped to one common origin
// before they can be compared. The root must be an ancestor of the widget.
QRect in_window(QWidget* widget, QWidget* root) {
    return QRect(widget->mapTo(root, QPoint(0, 0)), widget->size());
}

// Names a control in failure messages by class and text. A line edit gets empty quotes, as its
// content isn't read.
std::string name_of(QWidget* widget) {
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    else if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    const QString name = QString::fromLatin1(widget->metaObject()->className()) +
                         QStringLiteral(" \"") + text + QStringLiteral("\"");
    return name.toStdString();
}

// Every control inside the window, whole, and apart from the others.
void expect_nothing_cut_or_overlapping(QWidget* root, const std::string& step) {
    const QList<QWidget*> controls = visible_controls(root);
    for (QWidget* widget : controls) {
        EXPECT_TRUE(root->rect().contains(in_window(widget, root)))
            << step << ": " << name_of(widget) << " leaves the window";
        // The size hint is the room a push button asks for with its whole label. Other kinds of
        // button are checked for position and overlap only.
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_LE(button->sizeHint().width(), button->width())
                << step << ": " << name_of(widget) << " is cut";
        }
    }
    // Starting the second index after the first visits each pair once. Controls that merely touch
    // pass: one 100 wide at x 0 ends at pixel 99, and its neighbour may start at 100.
    for (qsizetype a = 0; a < controls.size(); ++a) {
        for (qsizetype b = a + 1; b < controls.size(); ++b) {
            QWidget* one = controls[a];
            QWidget* other = controls[b];
            // A control inside another, such as a button within a line edit, shares its area by
            // design.
            if (one->isAncestorOf(other) || other->isAncestorOf(one))
                continue;
            EXPECT_FALSE(in_window(one, root).intersects(in_window(other, root)))
                << step << ": " << name_of(one) << " overlaps " << name_of(other);
        }
    }
}

// Writes over a shot of the same name from an earlier run. The result of saving isn't checked, so
// a missing picture doesn't fail a test.
void save_shot(QWidget* widget, const QString& name) {
    const QString shots = QStringLiteral(TOLVARIS_SCREENSHOT_DIR);
    QDir().mkpath(shots);
    widget->grab().save(QDir(shots).filePath(name + QStringLiteral(".png")));
}

QString size_name(const WindowSize& size) {
    return QStringLiteral("%1x%2").arg(size.width).arg(size.height);
}

class WindowLayout : public AppFixture, public ::testing::WithParamInterface<WindowSize> {
protected:
    // Both tests call this after start() and before they measure anything, since the layout is
    // settled only once the window is shown at its size.
    void show_at_size() {
        window_->resize(GetParam().width, GetParam().height);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        QTest::qWait(50);
        // Qt enlarges a window that is asked to be smaller than its minimum, so the size is read
        // back to notice that.
        EXPECT_EQ(window_->size(), QSize(GetParam().width, GetParam().height))
            << "the window's minimum is larger than this size";
    }

    // Cards with tags of every length, so rows, wraps and the preview vary.
    void write_library() {
        QList<ExtractedCard> cards;
        // The tags grow by 12 letters a card, from 13 characters for card 0 to 97 for card 7, so
        // short ones fit a row and long ones have to wrap or be shortened.
        for (int card_idx = 0; card_idx < 8; ++card_idx) {
            texts_.push_back("Nuclear war " + std::to_string(card_idx) +
                             std::string(static_cast<size_t>(card_idx) * 12, 'x'));
            cards.append(make_card(CardSpec{texts_.back().c_str(), texts_.back().c_str(), "war",
                                            "Smith 19", "Aff", "1AC", "Advantage",
                                            "Smith 19\n\nThe [**nuc**lear war]{.mark} is "
                                            "coming and [the end]{.underline} is near."}));
        }
        store_.add_document(QStringLiteral("Aff - 1AC.docx"), cards);
        // The eight cards share one body and cite, so duplicates are set to stay in the list. The
        // processor "both" brings up the controls of the two modes together, the fullest button
        // bar.
        write_settings(SettingsMap{{"directory", store_.directory().toStdString()},
                                   {"processor", "both"},
                                   {"hide_duplicates", false}});
    }

    TestStore store_;
    // CardSpec is given pointers into these strings. A list leaves its elements in place as it
    // grows, whereas a growing vector could move them and leave earlier pointers dangling.
    std::list<std::string> texts_;
};

TEST_P(WindowLayout, NothingIsCutAndNothingOverlaps) {
    const QString library = temp_dir_.filePath(QStringLiteral("library"));
    ASSERT_TRUE(QDir().mkpath(library)); // a folder without a store: the longest status text
    write_settings(SettingsMap{{"directory", library.toStdString()}, {"processor", "both"}});
    tolvarisGUI& app = start();
    show_at_size();
    expect_nothing_cut_or_overlapping(window_.get(), "empty window");
    QLineEdit* box = app.search_bar().search_box();
    // The hint needs its text width plus 16 pixels: a text 300 wide fits a box of 316 but not one
    // of 315, and then the tooltip must carry it.
    const bool hint_fits =
        box->fontMetrics().horizontalAdvance(app.search_placeholder()) + 16 <= box->width();
    EXPECT_TRUE(hint_fits || box->toolTip() == app.search_placeholder())
        << "the search hint is cut and not the tooltip";
    save_shot(window_.get(), QStringLiteral("layout_") + size_name(GetParam()));
}

// Every feature of the window in turn, each step checked and photographed.
TEST_P(WindowLayout, WalkThroughEveryFeature) {
    write_library();
    tolvarisGUI& app = start();
    show_at_size();
    const QString size = size_name(GetParam());
    // Step names start with a number, so the pictures sort in the order of the walk, as in
    // walk_900x600_1_library_loaded.png. The controls are checked before the shot is taken.
    auto step = [&](const char* name) {
        QTest::qWait(300); // the preview draws after it has loaded
        expect_nothing_cut_or_overlapping(window_.get(), name);
        save_shot(window_.get(), QStringLiteral("walk_%1_%2").arg(size, QString::fromUtf8(name)));
    };
    step("1_library_loaded");
    app.search_bar().search_box()->setText(QStringLiteral("nuclear"));
    QTest::keyClick(app.search_bar().search_box(), Qt::Key_Return, Qt::ControlModifier);
    // Waits for the search button as well as for the end of polling, so the results have arrived
    // before one is selected.
    ASSERT_TRUE(
        wait_until([&app] { return app.search_bar().search_enabled() && !app.is_polling(); }));
    app._select_result(1);
    step("2_results_and_preview");
    app.button_bar().read_mode_control()->segment(QStringLiteral("On"))->click();
    step("3_read_mode");
    // Read mode goes off again, so the remaining steps show the normal preview.
    app.button_bar().read_mode_control()->segment(QStringLiteral("Off"))->click();
    // Added twice without changing the selection, which puts the same card in the queue two times
    // and brings up the count.
    app.output_actions()._cardmirror_queue_add();
    app.output_actions()._cardmirror_queue_add();
    step("4_queue_of_two");
    // The option changes without a new search, so this step shows it beside results found under
    // the old setting.
    app._on_text_scope_change(false);
    step("5_option_for_next_search");
    app.search_bar().find_control()->segment(QStringLiteral("Blocks"))->click();
    app.search_bar().search_box()->setText(QStringLiteral("war"));
    QTest::keyClick(app.search_bar().search_box(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(
        wait_until([&app] { return app.search_bar().search_enabled() && !app.is_polling(); }));
    step("6_block_search");
    app._show_settings_dialog();
    SettingsDialog* dialog = app.settings_dialog();
    ASSERT_NE(dialog, nullptr);
    // Each tab is made current in turn, because the check sees only the controls of the page that
    // is showing.
    for (int tab = 0; tab < dialog->tabs()->count(); ++tab) {
        dialog->tabs()->setCurrentIndex(tab);
        QTest::qWait(50);
        const std::string name = "settings tab " + dialog->tabs()->tabText(tab).toStdString();
        expect_nothing_cut_or_overlapping(dialog, name);
        // Spaces in a tab's title become underscores in the file name.
        save_shot(dialog, QStringLiteral("walk_%1_7_settings_%2")
                              .arg(size, dialog->tabs()->tabText(tab).replace(QLatin1Char(' '),
                                                                              QLatin1Char('_'))));
    }
    dialog->close();
}

// Each size runs both tests. A size below the window's minimum can't be added, as show_at_size()
// would fail on it.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowLayout,
                         ::testing::Values(WindowSize{900, 600}, WindowSize{1200, 700},
                                           WindowSize{1400, 800}, WindowSize{1920, 1080}),
                         [](const auto& info) {
                             // GoogleTest needs a distinct name for each parameter; this gives
                             // 900x600, the same form the screenshots use.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
} // namespace tolvaris::testing
