// Faults a walk-through of the window found, each shown on a real window
// over a real store: keys, copies, the settings dialog and the status line.

#include "app/output/output_actions.h"
#include "app/settings/settings_dialog.h"
#include "app/window/results_pane.h"
#include "app/window/results_view.h"
#include "app_fixture.h"
#include "test_store.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QWebEngineView>

#include <list>
#include <string>

namespace tolvaris::testing {
namespace {

// Fixture that puts one document into a store and starts the window on it. A test calls
// open_with_cards() first and search() after it, because the search works through the running
// window.
class WindowFaultsTest : public AppFixture {
protected:
    // Twelve cards about war; every other one has a tag long enough to wrap,
    // so the rows of the list differ in height.
    tolvarisGUI& open_with_cards() {
        QList<ExtractedCard> cards;
        for (int card_idx = 0; card_idx < 12; ++card_idx) {
            const std::string number = std::to_string(card_idx);
            tags_.push_back("War card " + number +
                            (card_idx % 2 == 1 ? " with a tag that runs on and on about how the "
                                                 "war spreads across the whole region in time"
                                               : ""));
            bodies_.push_back("war number " + number + " is coming");
            sections_.push_back("Smith 19\n\nThe **nuc**lear war number " + number + " is coming.");
            cards.append(make_card(CardSpec{tags_.back().c_str(), bodies_.back().c_str(), "war",
                                            "Smith 19", "", "", "", sections_.back().c_str()}));
        }
        // The store and the settings are written before start(), which opens the directory named
        // in the settings. Duplicates are not hidden, so no card can be folded into a similar one;
        // the paging test counts on all twelve.
        store_.add_document(QStringLiteral("War.docx"), cards);
        write_settings(SettingsMap{{"directory", store_.directory().toStdString()},
                                   {"processor", "both"},
                                   {"hide_duplicates", false}});
        tolvarisGUI& app = start();
        // A fixed size keeps the number of cards on a page the same from run to run.
        window_->resize(1400, 800);
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return app;
    }

    // Types the text, sends Ctrl+Return and waits until the search button is enabled again and
    // polling has ended, so results can be read afterwards. ASSERT_TRUE requires a void function,
    // and on a timeout it leaves just this helper: the test goes on with the failure recorded.
    static void search(tolvarisGUI& app, const QString& text) {
        app.search_bar().search_box()->setText(text);
        QTest::keyClick(app.search_bar().search_box(), Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(wait_until(
            [&app] { return app.search_bar().search_button()->isEnabled() && !app.is_polling(); }));
    }

    TestStore store_;
    // CardSpec gets c_str() pointers into these strings. A std::list never moves its elements, so
    // the pointers stay valid while more cards are added; a vector could move the strings as it
    // grows.
    std::list<std::string> tags_;
    std::list<std::string> bodies_;
    std::list<std::string> sections_;
};

TEST_F(WindowFaultsTest, PageUpReturnsToWherePageDownStarted) {
    tolvarisGUI& app = open_with_cards();
    search(app, QStringLiteral("war"));
    ASSERT_EQ(app.search().results.size(), 12);
    ResultsView* view = app.results_pane().view();
    view->setFocus();
    // Home gives a known start at index 0, whatever the search had selected.
    QTest::keyClick(view, Qt::Key_Home);
    ASSERT_EQ(app.search().selected_index, 0);
    QTest::keyClick(view, Qt::Key_PageDown);
    // The landing index depends on the row heights, so it is remembered and not written as a
    // number. Paging back over rows of mixed height must end exactly at the start, and paging down
    // again must give the same index.
    const int after_page_down = app.search().selected_index;
    EXPECT_GT(after_page_down, 1) << "a page holds more than one card here";
    QTest::keyClick(view, Qt::Key_PageUp);
    EXPECT_EQ(app.search().selected_index, 0);
    QTest::keyClick(view, Qt::Key_PageDown);
    EXPECT_EQ(app.search().selected_index, after_page_down);
}

TEST_F(WindowFaultsTest, CardFontRedrawsThePreviewAndLeavesTheWindowsTexts) {
    tolvarisGUI& app = open_with_cards();
    search(app, QStringLiteral("war"));
    // A card has to be selected first, or there would be no open preview to draw again.
    app._select_result(0);
    app._show_settings_dialog();
    SettingsDialog* dialog = app.settings_dialog();
    ASSERT_NE(dialog, nullptr);
    const QFont label_font = app.header().db_status_label()->font();
    // textActivated is raised by a user's choice, not by setting the index from code, so the test
    // emits it itself.
    dialog->font_menu()->textActivated(QStringLiteral("Times New Roman"));
    EXPECT_TRUE(app.preview_pane().page().contains(QStringLiteral("Times New Roman")))
        << "the open preview is drawn again at once";
    EXPECT_EQ(app.header().db_status_label()->font(), label_font);
    EXPECT_EQ(dialog->tabs()->font().family(), tolvarisGUI::UI_FONT);
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    // With no labels found the loop below would pass without checking anything.
    ASSERT_FALSE(labels.isEmpty());
    for (const QLabel* label : labels) {
        EXPECT_NE(label->font().family(), QStringLiteral("Times New Roman"))
            << label->text().toStdString();
    }
}

// The preview reports its selection through QWebEngineView::hasSelection; a
// line edit with the same rule shows what the shortcut does with either answer.
TEST_F(WindowFaultsTest, CtrlCWithTextSelectedCopiesTheSelection) {
    tolvarisGUI& app = open_with_cards();
    search(app, QStringLiteral("war"));
    app._select_result(0);
    auto* field = new QLineEdit(QStringLiteral("some selected words"), window_.get());
    field->show();
    app.output_actions().watch_ctrl_c_in(field, [field] { return field->hasSelectedText(); });
    field->selectAll();
    // The clipboard is emptied so that the text found later can only come from this key press.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(app.output().cardmirror_queue.isEmpty()) << "the quick queue stays out of it";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("some selected words"));

    field->deselect();
    // The same field now reports no selection, so the same shortcut takes the other path and the
    // selected card goes into the queue.
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(app.output().cardmirror_queue.size(), 1) << "without a selection: the quick queue";
    QTest::keyClick(app.preview_pane().view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(app.output().cardmirror_queue.size(), 1) << "the preview, nothing selected: queued";
}

TEST_F(WindowFaultsTest, OpeningSettingsKeepsTheQueue) {
    tolvarisGUI& app = open_with_cards();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    search(app, QStringLiteral("war"));
    app._select_result(0);
    app.output_actions()._cardmirror_queue_add();
    ASSERT_EQ(app.output().cardmirror_queue.size(), 1);
    app._show_settings_dialog();
    SettingsDialog* dialog = app.settings_dialog();
    dialog->activateWindow();
    // The dialog must really be active before the focus is taken away, or the check below would
    // describe another state.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    // The dialog is active, yet none of its widgets holds the focus (as while
    // a window manager hands it over): the application was not left.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    focused->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    // A missing focus widget alone would also fit an application the user has left. The active
    // window is what tells the two cases apart.
    ASSERT_NE(QApplication::activeWindow(), nullptr);
    // A reaction to the focus change may arrive later through the event loop. Counting at once
    // could pass before the queue had been emptied, so the loop runs for 200 ms first.
    QTest::qWait(200);
    EXPECT_EQ(app.output().cardmirror_queue.size(), 1);
    EXPECT_TRUE(
        app.button_bar().button(ActionButton::queue_count)->text().startsWith(QStringLiteral("1")));
}

TEST_F(WindowFaultsTest, AColourThatIsNotHexIsMarkedAndSaysWhy) {
    tolvarisGUI& app = open_with_cards();
    app._show_settings_dialog();
    SettingsDialog* dialog = app.settings_dialog();
    const QString before = app.style()->highlight_color;
    // The length and the leading "#" are right and just the last character is wrong, so a check of
    // the length alone would let this value through.
    dialog->custom_hex_field()->setText(QStringLiteral("#12345Z"));
    dialog->_apply_custom_hex();
    EXPECT_EQ(app.style()->highlight_color, before);
    // isHidden() looks at the label's own state. isVisible() would also depend on its parents,
    // such as a tab that is not in front.
    EXPECT_FALSE(dialog->custom_hex_error()->isHidden());
    EXPECT_TRUE(dialog->custom_hex_error()->text().contains(QStringLiteral("#12345Z")));
    EXPECT_TRUE(dialog->custom_hex_error()->text().contains(QStringLiteral("#RRGGBB")));
    EXPECT_TRUE(dialog->custom_hex_field()->property("invalid").toBool());

    dialog->custom_hex_field()->setText(QStringLiteral("#12345a"));
    dialog->_apply_custom_hex();
    // An accepted colour is stored in upper case: "#12345a" becomes "#12345A". The same call also
    // takes back the error text and the mark.
    EXPECT_EQ(app.style()->highlight_color, QStringLiteral("#12345A"));
    EXPECT_TRUE(dialog->custom_hex_error()->isHidden());
    EXPECT_FALSE(dialog->custom_hex_field()->property("invalid").toBool());
}

TEST_F(WindowFaultsTest, BothTabsWithSettingsCanBeClosed) {
    tolvarisGUI& app = open_with_cards();
    app._show_settings_dialog();
    QPointer<SettingsDialog> dialog = app.settings_dialog();
    ASSERT_NE(dialog->preferences_close_button(), nullptr);
    EXPECT_EQ(dialog->preferences_close_button()->text(), QStringLiteral("Close"));
    // The button must sit inside the first tab's page, not merely somewhere in the dialog.
    EXPECT_TRUE(dialog->tabs()->widget(0)->isAncestorOf(dialog->preferences_close_button()));
    dialog->preferences_close_button()->click();
    // Closing hides the dialog and keeps the object, which this call after the click relies on.
    EXPECT_TRUE(dialog->isHidden());
}

TEST_F(WindowFaultsTest, ChangingFindOrTextSaysItAppliesToTheNextSearch) {
    tolvarisGUI& app = open_with_cards();
    app._on_text_scope_change(true);
    EXPECT_TRUE(app.status_var.isEmpty()) << "nothing on show, nothing to say";
    search(app, QStringLiteral("war"));
    const qsizetype shown = app.search().results.size();
    // Results are on show now, so the same kind of change that was silent above has to explain
    // itself. It must not start a search, hence the unchanged count below.
    app._on_text_scope_change(false);
    EXPECT_EQ(app.status_var,
              QStringLiteral("\u201CText:\u201D applies to the next search: press Enter (the "
                             "list shows the last search)"));
    EXPECT_EQ(app.search().results.size(), shown) << "the list stays as it is";
    app._on_find_scope_change(FindScope::all);
    EXPECT_TRUE(app.status_var.startsWith(QStringLiteral("\u201CFind:\u201D applies")));
    app._on_text_scope_change(true);
    search(app, QStringLiteral("war"));
    // A finished search replaces the notice with its own message, since the new scope is now in
    // effect.
    EXPECT_TRUE(app.status_var.startsWith(QStringLiteral("Search complete")));
}

} // namespace
} // namespace tolvaris::testing
