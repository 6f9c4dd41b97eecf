/*
 * Drives the search window from typed text to shown results, against small stores written into
 * temporary folders. Most window tests follow one path: write a store, start the window on it, put
 * text in the search box, wait for the worker's outcome, then check the result list, status line,
 * preview or recorded message boxes. A search ends some time after the key press, so checks made
 * before the wait see the running state and checks after it see the outcome. The later tests
 * compare the compact results the window keeps with full records built from the hit rows, field by
 * field, to show that both give the same list.
 */
#include "app_fixture.h"

#include "app/output/cache_actions.h"
#include "app/window/results_model.h"
#include "app/window/results_view.h"
#include "app/window/search_workflow.h"
#include "app/window/widgets.h"
#include "index/index_builder.h"
#include "search/card_search.h"
#include "search/search_results.h"
#include "store/document_database.h"
#include "store_generator.h"
#include "test_store.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <QWheelEvent>

namespace tolvaris::testing {
namespace {

// --- the Enter rhythm on its own ----------------------------------------------------

TEST(BoxEnterStep, SeparatesThenRunsOnTheUnchangedText) {
    // The same optional goes into each step because the answer depends on the press before: a
    // first Enter leaves a separator and remembers, a second one on the same text runs the search.
    std::optional<QString> remembered;
    EnterStep step = box_enter_step(QStringLiteral("nuclear"), remembered);
    EXPECT_EQ(step.box_text, QStringLiteral("nuclear; "));
    EXPECT_FALSE(step.run_action);
    // New words after the separator count as a change, so this Enter separates again instead of
    // running: "nuclear; war" becomes "nuclear; war; ".
    step = box_enter_step(QStringLiteral("nuclear; war"), remembered);
    EXPECT_EQ(step.box_text, QStringLiteral("nuclear; war; "));
    EXPECT_FALSE(step.run_action);
    // The text goes back exactly as the last step left it, which makes this the second Enter. The
    // trailing "; " is taken off before the run, so no empty segment stays in the box.
    step = box_enter_step(step.box_text, remembered);
    EXPECT_EQ(step.box_text, QStringLiteral("nuclear; war"));
    EXPECT_TRUE(step.run_action);
    // A run must forget the remembered text. Otherwise the next Enter on the same words could
    // count as another repeat and run again at once.
    EXPECT_FALSE(remembered.has_value());
    // The next Enter separates again.
    step = box_enter_step(step.box_text, remembered);
    EXPECT_EQ(step.box_text, QStringLiteral("nuclear; war; "));
}

// Text that already ends in a semicolon is left as typed on the first Enter, but that press still
// does not run anything; the second Enter does. The three inputs share one memory, and each starts
// afresh because the pair before it ended in a run.
TEST(BoxEnterStep, TrailingSemicolonAndEmptyBoxGetNoSeparator) {
    std::optional<QString> remembered;
    EnterStep step = box_enter_step(QStringLiteral("tax; "), remembered);
    EXPECT_EQ(step.box_text, QStringLiteral("tax; "));
    EXPECT_FALSE(step.run_action);
    step = box_enter_step(QStringLiteral("tax; "), remembered);
    EXPECT_EQ(step.box_text, QStringLiteral("tax"));
    EXPECT_TRUE(step.run_action);

    // Without the space after the semicolon the text also stays as it is: "tax;" does not turn
    // into "tax;; " or "tax; ".
    step = box_enter_step(QStringLiteral("tax;"), remembered);
    EXPECT_EQ(step.box_text, QStringLiteral("tax;"));
    EXPECT_TRUE(box_enter_step(QStringLiteral("tax;"), remembered).run_action);

    // Two Enters on an empty box do ask for a run. The step does not judge whether there is
    // anything to search; the window refuses that with its own message, as the "empty" row of the
    // refusal table shows.
    step = box_enter_step(QString(), remembered);
    EXPECT_FALSE(step.run_action);
    EXPECT_TRUE(box_enter_step(QString(), remembered).run_action);
}

// --- the window over a real store -----------------------------------------------------

ExtractedCard make_card(const QString& tag, const QString& emphasized, const QString& body_md,
                        const QString& h1 = QStringLiteral("Pocket"),
                        const QString& h2 = QStringLiteral("Hat")) {
    // The caller passes the emphasized text and the marked-up body separately, and nothing here
    // derives one from the other, so a new card must keep them in step by hand. The body text gets
    // extra words that the emphasized text lacks. The section also gets a second paragraph without
    // marks, which the plain copy test expects to find again.
    ExtractedCard card;
    card.h1 = h1;
    card.h2 = h2;
    card.h4_raw = tag;
    card.h4_md = tag;
    card.citation = QStringLiteral("Smith 19 (Jane Smith, professor)");
    card.citation_md = QStringLiteral("**Smith 19** (Jane Smith, professor)");
    card.citation_year = 2019;
    card.body_text = emphasized + QStringLiteral(" and more words");
    card.emphasized_text = emphasized;
    card.section_md = QStringLiteral("#### ") + tag +
                      QStringLiteral("\n\n**Smith 19** (Jane Smith, professor)\n\n") + body_md +
                      QStringLiteral("\n\nA second paragraph without any highlight.\n");
    return card;
}

// Gives each test its own three-card store in the temporary folder and the helpers to search it.
// The usual order is open_library, then search_for, then wait_for_outcome, and only then a look at
// the results. Expected counts throughout the tests come from the cards in make_store: "war" finds
// two, "nuclear" and "tax" one each.
class SearchWorkflowTest : public AppFixture {
protected:
    QString library() const { return temp_dir_.filePath(QStringLiteral("library")); }

    // Returns void because the ASSERT macros return from the function they stand in. A failure
    // here ends this helper but not the test that called it, which goes on with whatever store
    // exists by then.
    void make_store() const {
        ASSERT_TRUE(QDir().mkpath(library()));
        DocumentDatabase store(library());
        const QString aff = QDir(library()).filePath(QStringLiteral("Aff - 2AC Blocks.docx"));
        const QString neg = QDir(library()).filePath(QStringLiteral("Neg - 1NC.docx"));
        for (const QString& path : {aff, neg}) {
            QFile file(path); // the store notes each document's modification time
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The Aff card marks two separate stretches, one of them also bold, so that the preview
        // and the plain copy have nested marks to deal with. Its file name holds both "Aff" and
        // "2AC", which the filter test relies on.
        store.update_file(aff, {make_card(QStringLiteral("Nuclear war causes extinction"),
                                          QStringLiteral("nuclear war is likely"),
                                          QStringLiteral("Plain intro [nuclear war is "
                                                         "likely]{.mark} and [**key "
                                                         "words**]{.mark} here."))});
        // Both cards share the headings "Neg pocket" and "DA", so a block search for "neg pocket"
        // gives one block with two cards. Changing a heading here would change the row counts in
        // the block test.
        store.update_file(neg, {make_card(QStringLiteral("Economic collapse causes war"),
                                          QStringLiteral("collapse causes war"),
                                          QStringLiteral("[collapse causes war]{.underline} "
                                                         "plain text"),
                                          QStringLiteral("Neg pocket"), QStringLiteral("DA")),
                                make_card(QStringLiteral("Tax cuts boost growth"),
                                          QStringLiteral("tax cuts boost growth"),
                                          QStringLiteral("[tax cuts boost growth]{.mark}"),
                                          QStringLiteral("Neg pocket"), QStringLiteral("DA"))});
    }

    // The store and the settings must be written before start(), since the window takes its
    // library folder from the settings as it comes up. The fixed size and show() give the list
    // real geometry, which the tests that click, hover and scroll need.
    tolvarisGUI& open_library() {
        make_store();
        write_settings(SettingsMap{{"directory", library().toStdString()}});
        tolvarisGUI& app = start();
        window_->resize(1400, 800);
        window_->show();
        return app;
    }

    // Adds to what the box holds instead of replacing it, so the "; " left by an earlier Enter
    // stays: "nuclear; " plus "war" makes "nuclear; war" before the key is sent.
    static void type_and_enter(tolvarisGUI& app, const QString& text) {
        app.search_bar().search_box()->setText(app.search_bar().search_box()->text() + text);
        QTest::keyClick(app.search_bar().search_box(), Qt::Key_Return);
    }

    // Replaces the whole box and presses Ctrl+Enter, which runs at once without the separating
    // step. It returns while the search is still going, so call wait_for_outcome before reading
    // results.
    static void search_for(tolvarisGUI& app, const QString& text) {
        app.search_bar().search_box()->setText(text);
        QTest::keyClick(app.search_bar().search_box(), Qt::Key_Return, Qt::ControlModifier);
    }

    // The search button is disabled as soon as a search starts, so a call made right after
    // search_for cannot succeed too early. Polling must have ended as well. The wait can run out,
    // so callers check the returned value.
    static bool wait_for_outcome(tolvarisGUI& app) {
        return wait_until(
            [&app] { return app.search_bar().search_button()->isEnabled() && !app.is_polling(); });
    }

    // Keeps the order of the results, so comparing the returned list checks the ranking along with
    // the matches.
    static QStringList tags(const QList<SearchResult>& results) {
        QStringList list;
        for (const SearchResult& result : results)
            list << result.raw_header;
        return list;
    }
};

TEST_F(SearchWorkflowTest, EnterRhythmSearchesEverySegment) {
    tolvarisGUI& app = open_library();
    ASSERT_TRUE(app.library()->db);
    type_and_enter(app, QStringLiteral("nuclear"));
    EXPECT_EQ(app.search_bar().search_box()->text(), QStringLiteral("nuclear; "));
    // Appending "war" to "nuclear; " and pressing Enter leaves "nuclear; war; " in the box. This
    // is still the separating press, so no search may be polling yet.
    type_and_enter(app, QStringLiteral("war"));
    EXPECT_FALSE(app.is_polling());
    QTest::keyClick(app.search_bar().search_box(), Qt::Key_Return);
    EXPECT_EQ(app.search_bar().search_box()->text(), QStringLiteral("nuclear; war"));
    // Read before any waiting, while the search is still under way; after the wait the status line
    // already holds the final count.
    EXPECT_EQ(app.status_bar().status(), QStringLiteral("Perusing the Library..."));
    ASSERT_TRUE(wait_for_outcome(app));
    // Both segments have to match. "war" alone would also find the economic card, so a single
    // result shows that "nuclear" was taken into account too.
    EXPECT_EQ(tags(app.search().results),
              QStringList{QStringLiteral("Nuclear war causes extinction")});
    EXPECT_EQ(app.search().terms, (QStringList{QStringLiteral("nuclear"), QStringLiteral("war")}));
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Search complete: 1 matching cards found across 1 database"));
    // One button serves two purposes: once there are results it reads "Clear" and stays enabled,
    // while without results it goes back to a disabled "Cancel".
    EXPECT_EQ(app.search_bar().cancel_button()->text(), QStringLiteral("Clear"));
    EXPECT_TRUE(app.search_bar().cancel_button()->isEnabled());
    EXPECT_TRUE(messages_.empty());
}

// The window keeps the store's fingerprint counts between searches while the
// file is unchanged; a store written between two searches (here by another
// program) shows its new frequency on the next one.
TEST_F(SearchWorkflowTest, KeptFrequenciesFollowTheStoreFile) {
    tolvarisGUI& app = open_library();
    ASSERT_TRUE(app.library()->frequencies);
    const QString tag = QStringLiteral("Economic collapse causes war");
    // Runs a whole search and reads the frequency from the card with the wanted tag. The failures
    // give values of their own: -1 when the search does not finish in time, 0 when the card is not
    // among the results.
    const auto frequency_shown = [&]() -> int {
        search_for(app, QStringLiteral("war"));
        if (!wait_for_outcome(app))
            return -1;
        for (const SearchResult& result : app.search().results)
            if (result.header_text == tag)
                return result.db_frequency;
        return 0;
    };
    EXPECT_EQ(frequency_shown(), 1);
    EXPECT_EQ(frequency_shown(), 1);
    // Two searches but one count of the store. Without this check the kept counts could be thrown
    // away on each search and the frequencies above would still be right.
    EXPECT_EQ(app.library()->frequencies->reads(), 1) << "the unchanged store was counted again";

    // The copy has the same tag, citation and text as the Neg card but stands under the default
    // headings "Pocket" and "Hat". The frequency of 2 below therefore also shows that different
    // headings do not make it a different card.
    const QString copy = QDir(library()).filePath(QStringLiteral("Neg - copy.docx"));
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A second, short-lived connection writes the change and is gone at the end of the statement.
    // The window is not told about it and has to notice the changed store by itself on the next
    // search.
    DocumentDatabase(library()).update_file(
        copy, {make_card(tag, QStringLiteral("collapse causes war"),
                         QStringLiteral("[collapse causes war]{.underline} plain text"))});
    EXPECT_EQ(frequency_shown(), 2);
    EXPECT_EQ(app.library()->frequencies->reads(), 2);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SearchWorkflowTest, CancelledSearchNeverShowsItsOutcome) {
    tolvarisGUI& app = open_library();
    search_for(app, QStringLiteral("war"));
    // Called straight after the key press, with no event processing in between, so the search is
    // cancelled before its outcome can be shown.
    app._cancel_search();
    EXPECT_EQ(app.status_bar().status(), QStringLiteral("Search cancelled"));
    EXPECT_FALSE(app.search_bar().cancel_button()->isEnabled());
    // qWait keeps the event loop running, so a late outcome really gets its chance to reach the
    // window. A plain sleep would hold it back and the checks below would pass without proving
    // anything.
    QTest::qWait(400); // long enough for the worker to post
    EXPECT_TRUE(app.search().results.isEmpty());
    EXPECT_EQ(app.status_bar().status(), QStringLiteral("Search cancelled"));

    // A cancelled search followed at once by another: only the second shows.
    search_for(app, QStringLiteral("war"));
    app._cancel_search();
    search_for(app, QStringLiteral("tax"));
    ASSERT_TRUE(wait_for_outcome(app));
    // The second search is done by now, but the first worker may still be finishing. The extra
    // wait lets its outcome arrive before the list is checked.
    QTest::qWait(300);
    EXPECT_EQ(tags(app.search().results), QStringList{QStringLiteral("Tax cuts boost growth")});
}

// Each thing that Clear must empty is filled first: the results by a search, the preview by a
// selection, the filter box and the output queue directly. Without that the later checks for
// emptiness would pass whatever Clear did.
TEST_F(SearchWorkflowTest, ClearEmptiesResultsPreviewFilterAndBox) {
    tolvarisGUI& app = open_library();
    search_for(app, QStringLiteral("war"));
    ASSERT_TRUE(wait_for_outcome(app));
    ASSERT_EQ(app.search().results.size(), 2);
    app._select_result(0);
    EXPECT_FALSE(app.preview_pane().page().isEmpty());
    app.search_bar().filter_box()->setText(QStringLiteral("aff"));
    app.output().cardmirror_queue.append(app.search().results[0]);
    // This is the cancel button, which acts as Clear because the search has ended with results.
    QTest::mouseClick(app.search_bar().cancel_button(), Qt::LeftButton);
    EXPECT_TRUE(app.search().results.isEmpty());
    EXPECT_FALSE(app.search().selected_result.has_value());
    EXPECT_TRUE(app.preview_pane().page().isEmpty());
    EXPECT_TRUE(app.search_bar().filter_box()->text().isEmpty());
    EXPECT_TRUE(app.search_bar().search_box()->text().isEmpty());
    EXPECT_TRUE(app.output().cardmirror_queue.isEmpty());
    EXPECT_EQ(app.results_pane().view()->results_model()->rowCount(), 0);
    EXPECT_EQ(app.status_bar().status(), QStringLiteral("Cleared — ready to search"));
    EXPECT_EQ(app.search_bar().cancel_button()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(app.search_bar().cancel_button()->isEnabled());
}

// One row of the refusal table: what is typed, which folder the library points to, and the message
// box expected. A "%1" in the text stands for the full path of that folder, which is known only
// when the test runs.
struct BoxCase {
    const char* name;
    const char* box_text;
    const char* directory; // "" none, "lib" the library, "missing" a folder that does not exist,
                           // "bare" an existing folder without a store
    const char* title;
    const char* text;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in a
// failure. Without it the struct would be shown as raw bytes.
void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds the table row to a fixture that is already a test class; TestWithParam
// would bring in a second test base.
class SearchRefusal : public SearchWorkflowTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(SearchRefusal, ShowsItsBoxAndStartsNothing) {
    const BoxCase& c = GetParam();
    make_store();
    ASSERT_TRUE(QDir().mkpath(temp_dir_.filePath(QStringLiteral("bare"))));
    tolvarisGUI& app = start();
    const QString which = QString::fromUtf8(c.directory);
    QString directory;
    // "lib" maps to the store just made and an empty word leaves the directory empty. Other words
    // become folders beside the library, of which "bare" was created above and "missing" was not.
    if (which == QLatin1String("lib"))
        directory = library();
    else if (!which.isEmpty())
        directory = temp_dir_.filePath(which);
    // The folder is set on the running window and not through the settings, so each case starts
    // from the same fresh window and differs only in this value and the typed text.
    app.library().set(&LibraryValues::directory, directory);
    search_for(app, QString::fromUtf8(c.box_text));
    // Exactly one box is expected. A refusal that went on to the next check would show a second
    // one. The texts are compared as standard strings so that a mismatch prints readably.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title.toStdString(), std::string(c.title));
    EXPECT_EQ(messages_[0].text.toStdString(),
              QString::fromUtf8(c.text).replace(QStringLiteral("%1"), directory).toStdString());
    // No polling and an enabled search button mean the refusal came before the search started, so
    // the user can correct the text and try again.
    EXPECT_FALSE(app.is_polling());
    EXPECT_TRUE(app.search_bar().search_button()->isEnabled());
}

// 65 different one-word segments, one more than a search takes.
const std::string kTooManyTerms = [] {
    // The loop includes kMaxTerms itself, so with a limit of 64 the text runs from "t0" to "t64".
    // The string lives at namespace scope because the table row keeps just a pointer to its
    // characters, which must stay valid while the tests run.
    std::string text = "t0";
    for (int term_no = 1; term_no <= SearchQuery::kMaxTerms; ++term_no)
        text += "; t" + std::to_string(term_no);
    return text;
}();

// Blanks alone and the box's own hint text both count as an empty search, while "AND" is text that
// leaves no term to search for. The folder rows go from no folder at all, to a path that does not
// exist, to a folder without a store, each with its own message. The case names become part of the
// test names, so they hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchRefusal,
    ::testing::Values(
        BoxCase{"empty", "   ", "lib", "Error", "Please enter a search term."},
        BoxCase{"hint_only",
                "Search terms separated by ; or ENT... ctrl+ENT or ENT again to search", "lib",
                "Error", "Please enter a search term."},
        BoxCase{"no_terms", "AND", "lib", "Error", "Could not parse search terms."},
        BoxCase{"too_many_terms", kTooManyTerms.c_str(), "lib", "Error",
                "Too many search terms: at most 64 different terms are searched at once."},
        BoxCase{"no_directory", "war", "", "Error",
                "Not connected to server and no local directory set."},
        BoxCase{"missing_directory", "war", "missing", "Error", "Directory not found: %1"},
        BoxCase{"no_store", "war", "bare", "No Database",
                "No database found. Click 'Update Database' first."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchWorkflowTest, AdminCodesSwitchTheHiddenControlsWithoutSearching) {
    tolvarisGUI& app = open_library();
    // Disabled by hand first, so that the enabled state after the code is a change the code made
    // and not the state the window started in.
    app.header().update_button()->setEnabled(false);
    search_for(app, app.admin_enable_code());
    EXPECT_EQ(app.status_bar().status(), QStringLiteral("Admin mode enabled"));
    EXPECT_TRUE(app.header().update_button()->isEnabled());
    EXPECT_TRUE(app.cache_actions().export_enabled());
    // A code is treated as a command and not as a query: the box is emptied and no search starts,
    // so the status line keeps the admin message.
    EXPECT_TRUE(app.search_bar().search_box()->text().isEmpty());
    EXPECT_FALSE(app.is_polling());
    search_for(app, app.admin_disable_code());
    EXPECT_EQ(app.status_bar().status(), QStringLiteral("Admin mode disabled"));
    EXPECT_FALSE(app.header().update_button()->isEnabled());
    EXPECT_FALSE(app.cache_actions().export_button()->isEnabled());
    EXPECT_TRUE(messages_.empty());
}

// Leaving server mode and finishing a search both enable controls again. The test goes through
// each of them with admin off and checks that the update and export buttons do not come back along
// with the others.
TEST_F(SearchWorkflowTest, AdminModeOffOutlastsServerModeAndSearches) {
    tolvarisGUI& app = open_library();
    search_for(app, app.admin_disable_code());
    app.server().set(&ServerConnectionValues::connected, true);
    EXPECT_FALSE(app.header().folder_button()->isEnabled());
    app.server().set(&ServerConnectionValues::connected, false);
    // The folder button follows server mode alone, so it returns here while the update button
    // stays off. That tells the two conditions apart.
    EXPECT_TRUE(app.header().folder_button()->isEnabled());
    EXPECT_FALSE(app.header().update_button()->isEnabled())
        << "leaving server mode keeps admin off";
    EXPECT_FALSE(app.cache_actions().export_button()->isEnabled());
    search_for(app, QStringLiteral("nuclear"));
    EXPECT_FALSE(app.search_bar().search_button()->isEnabled()) << "one search at a time";
    ASSERT_TRUE(wait_for_outcome(app));
    EXPECT_TRUE(app.search_bar().search_button()->isEnabled());
    EXPECT_FALSE(app.header().update_button()->isEnabled()) << "the search end keeps admin off";
}

TEST_F(SearchWorkflowTest, SortAndFilterKeepTheSelectionWithoutHighlight) {
    tolvarisGUI& app = open_library();
    search_for(app, QStringLiteral("war"));
    ASSERT_TRUE(wait_for_outcome(app));
    app._select_result(1);
    // Tag and page are copied now because the sort rebuilds the rows; they are compared with the
    // state after it.
    const QString selected = app.search().selected_result->raw_header;
    const QString page = app.preview_pane().page();
    EXPECT_EQ(app.results_pane().view()->results_model()->highlighted(), 1);
    EXPECT_TRUE(app.button_bar().button(ActionButton::copy_plain)->isEnabled());

    app.search_bar().sort_control()->segment(QStringLiteral("Date"))->click();
    EXPECT_EQ(app.search().sort_mode, SortMode::Date);
    // Sorting drops the highlight to -1 because the old row number may now belong to another card.
    // The selected record itself stays, so the preview and the copy button keep working on it.
    EXPECT_EQ(app.results_pane().view()->results_model()->highlighted(), -1);
    EXPECT_EQ(app.search().selected_result->raw_header, selected);
    EXPECT_EQ(app.preview_pane().page(), page);
    EXPECT_TRUE(app.button_bar().button(ActionButton::copy_plain)->isEnabled());

    // Both filter words have to match the document, whatever their case: "Aff - 2AC Blocks.docx"
    // holds both, "Neg - 1NC.docx" neither. Ctrl+Enter applies the filter at once, as it runs a
    // search in the other box.
    app.search_bar().filter_box()->setText(QStringLiteral("aff; 2ac"));
    QTest::keyClick(app.search_bar().filter_box(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(tags(app.search().results),
              QStringList{QStringLiteral("Nuclear war causes extinction")});
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Showing 1 of 2 result(s) matching 'aff; 2ac'"));
    // The total stays at 2 although the list before showed a single card. A new filter works from
    // the whole search outcome and not from what the previous filter left.
    app.search_bar().filter_box()->setText(QStringLiteral("zzz"));
    app._apply_file_filter();
    EXPECT_EQ(app.status_bar().status(), QStringLiteral("Filter: 0 of 2 results match 'zzz'"));
    // Clearing the filter brings back both cards and the first status line without a new search.
    QTest::mouseClick(app.search_bar().clear_filter_button(), Qt::LeftButton);
    EXPECT_EQ(app.search().results.size(), 2);
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Search complete: 2 matching cards found across 1 database"));
}

TEST_F(SearchWorkflowTest, BlocksGroupAndCollapse) {
    tolvarisGUI& app = open_library();
    // The switch is made before the search, since it decides that the words are looked up in the
    // headings and that the list is shown in blocks.
    app.search_bar().find_control()->segment(QStringLiteral("Blocks"))->click();
    search_for(app, QStringLiteral("neg pocket"));
    ASSERT_TRUE(wait_for_outcome(app));
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Block search: 1 block, 2 cards across 1 database"));
    ResultsView* view = app.results_pane().view();
    // Three rows for two cards: the block heading is row 0 and its entries are rows 1 and 2.
    ASSERT_EQ(view->results_model()->rowCount(), 3);
    // A click on the heading collapses the block; the pointer over it is a hand.
    const QPoint heading = view->visualRect(view->results_model()->index(0)).center();
    QTest::mouseMove(view->viewport(), heading);
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
    // Its document badge takes no click.
    const QPoint badge = view->visualRect(view->results_model()->index(0)).topLeft() +
                         QPoint(ResultsDelegate::kSideMargin + 20, 12);
    // This click comes while the block is still open, so a hidden row 1 afterwards would mean that
    // the badge had wrongly passed the click on to the heading.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, badge);
    EXPECT_FALSE(view->isRowHidden(1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, heading);
    EXPECT_TRUE(view->isRowHidden(1));
    EXPECT_TRUE(view->isRowHidden(2));
    EXPECT_TRUE(view->results_model()
                    ->data(view->results_model()->index(0), Qt::DisplayRole)
                    .toString()
                    .contains(QStringLiteral("▸ Neg pocket")));
    // The argument counts blocks, not rows. The block was collapsed, so toggling it once more
    // shows its rows again.
    app._toggle_block(0);
    EXPECT_FALSE(view->isRowHidden(1));
    // A click on an entry selects it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->results_model()->index(2)).center());
    // Row 2 is selected as entry 1: the selection counts cards and leaves out the heading row,
    // while the view counts both.
    EXPECT_EQ(app.search().selected_index, 1);
    QTest::mouseMove(view->viewport(), view->visualRect(view->results_model()->index(2)).center());
    EXPECT_EQ(view->viewport()->cursor().shape(), Qt::ArrowCursor);

    // The same results in card form after switching the toggle and re-sorting.
    app.search_bar().find_control()->segment(QStringLiteral("Cards"))->click();
    app.search_bar().sort_control()->segment(QStringLiteral("Freq"))->click();
    // Two rows instead of three, with an entry at the top, show that the heading row is gone and
    // the list was built anew in card form.
    EXPECT_EQ(view->results_model()->rowCount(), 2);
    EXPECT_EQ(view->results_model()->row_at(0).kind, ResultRowKind::entry);
}

TEST_F(SearchWorkflowTest, WorkerFailureShowsSearchError) {
    tolvarisGUI& app = open_library();
    ASSERT_TRUE(app.library()->db);
    // The file is removed after the window has opened the store, so the checks before a search
    // still pass and the failure comes from the search itself. The title "Search Error" tells it
    // from the refusals, which use "Error" and "No Database".
    ASSERT_TRUE(QFile::remove(QDir(library()).filePath(QStringLiteral("tolvaris_cache.db"))));
    search_for(app, QStringLiteral("war"));
    ASSERT_TRUE(wait_for_outcome(app));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Search Error"));
    EXPECT_TRUE(messages_[0].text.startsWith(QStringLiteral("An error occurred:\n")));
    // The fixed first line must be followed by some detail. Its wording is left open because it
    // comes from the layer that failed.
    EXPECT_GT(messages_[0].text.size(), QStringLiteral("An error occurred:\n").size());
    EXPECT_EQ(app.search_bar().cancel_button()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(app.search_bar().cancel_button()->isEnabled());
    EXPECT_TRUE(app.search().results.isEmpty());
}

TEST_F(SearchWorkflowTest, ReadModeAndPlainCopyWorkOnTheSelectedCard) {
    tolvarisGUI& app = open_library();
    search_for(app, QStringLiteral("nuclear"));
    ASSERT_TRUE(wait_for_outcome(app));
    app._select_result(0);
    // Read mode is recognised by the class on the body tag of the preview page, so the same text
    // is looked for after each switch.
    EXPECT_FALSE(app.preview_pane().page().contains(QStringLiteral("<body class=\"read-mode\">")));
    app.button_bar().read_mode_control()->segment(QStringLiteral("On"))->click();
    EXPECT_TRUE(app.read_mode_var);
    EXPECT_TRUE(app.preview_pane().page().contains(QStringLiteral("<body class=\"read-mode\">")));

    // The settings default switches the live mode too, and is saved.
    app._toggle_read_mode_default(false);
    EXPECT_FALSE(app.read_mode_var);
    EXPECT_EQ(app.button_bar().read_mode_control()->value(), QStringLiteral("Off"));
    EXPECT_FALSE(app.preview_pane().page().contains(QStringLiteral("<body class=\"read-mode\">")));
    // The fallback is true, the opposite of what is expected, so a setting that was not written
    // would fail here instead of passing by default.
    EXPECT_FALSE(read_settings().value("read_mode_default", true));

    // The copy holds the tag, the citation and both paragraphs with the markup gone: "[nuclear war
    // is likely]{.mark}" comes out as its words alone, and "[**key words**]{.mark}" loses its bold
    // as well. A blank line follows the citation, while the paragraphs are a single line break
    // apart.
    QTest::mouseClick(app.button_bar().button(ActionButton::copy_plain), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Nuclear war causes extinction\nSmith 19 (Jane Smith, professor)\n\n"
                             "Plain intro nuclear war is likely and key words here.\n"
                             "A second paragraph without any highlight."));
    EXPECT_EQ(app.status_bar().status(), QStringLiteral("Copied plain text to clipboard"));
}

TEST_F(SearchWorkflowTest, PalettePreferencesWaitForTheNextStart) {
    tolvarisGUI& app = open_library();
    // A copy of the colours, so that the comparison below would notice a change made in place to
    // the live style.
    const ColorMap before = app.style()->preview_colors;
    app._change_palette(QStringLiteral("Ocean"));
    app._toggle_preview_dark(true);
    EXPECT_EQ(app.style()->preview_colors, before);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Restart required"));
    EXPECT_EQ(messages_[0].text,
              QStringLiteral("'Ocean' palette will apply the next time you launch TOLVARIS."));
    EXPECT_EQ(
        messages_[1].text,
        QStringLiteral("Preview pane appearance will update the next time you launch TOLVARIS."));
    // The choice is saved at once although the running window keeps its colours; the next start
    // reads it from here. For the dark preview, passing true is stored as false, and the fallback
    // of true makes a missing entry fail.
    const SettingsMap saved = read_settings();
    EXPECT_EQ(saved.value("palette", std::string()), "Ocean");
    EXPECT_FALSE(saved.value("preview_apply_dark", true));
}

TEST_F(SearchWorkflowTest, ScreenshotsOfCardAndBlockFormWithASelectedCard) {
    tolvarisGUI& app = open_library();
    const QString dir = QStringLiteral(TOLVARIS_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    // Selects the first result and saves a picture once its page has loaded. The spy is set up
    // before the selection so that a quick load cannot finish unseen. The ASSERT lines leave just
    // this lambda, so the test goes on after a failed picture.
    auto shoot = [&](const char* name) {
        QSignalSpy loaded(app.preview_pane().view(), &QWebEngineView::loadFinished);
        app._select_result(0);
        ASSERT_TRUE(loaded.wait(20000));
        QTest::qWait(300); // the page draws after it has loaded
        const QString path = QDir(dir).filePath(QString::fromUtf8(name));
        ASSERT_TRUE(window_->grab().save(path));
    };
    search_for(app, QStringLiteral("war"));
    ASSERT_TRUE(wait_for_outcome(app));
    shoot("search_card_form.png");

    // The filter keeps its words through a change of sort order.
    app.search_bar().filter_box()->setText(QStringLiteral("neg"));
    app._apply_file_filter();
    app.search_bar().sort_control()->segment(QStringLiteral("Freq"))->click();
    EXPECT_EQ(tags(app.search().results),
              QStringList{QStringLiteral("Economic collapse causes war")});
    app._clear_file_filter();
    EXPECT_TRUE(app.preview_pane().page().contains(QStringLiteral("search-hl-0")));

    app.search_bar().find_control()->segment(QStringLiteral("Blocks"))->click();
    search_for(app, QStringLiteral("pocket"));
    ASSERT_TRUE(wait_for_outcome(app));
    shoot("search_block_form.png");
}

TEST_F(SearchWorkflowTest, ScreenshotInADarkPalette) {
    make_store();
    // The palette goes into the settings before the start because a change in a running window
    // waits for the next launch.
    write_settings(SettingsMap{{"directory", library().toStdString()}, {"palette", "Catppuccin"}});
    tolvarisGUI& app = start();
    window_->resize(1400, 800);
    window_->show();
    // No card in the store holds both words, so this search ends without results. The next one
    // must then replace that empty list with real rows, in which the second card can be selected.
    search_for(app, QStringLiteral("war; tax"));
    ASSERT_TRUE(wait_for_outcome(app));
    search_for(app, QStringLiteral("war"));
    ASSERT_TRUE(wait_for_outcome(app));
    QSignalSpy loaded(app.preview_pane().view(), &QWebEngineView::loadFinished);
    app._select_result(1);
    ASSERT_TRUE(loaded.wait(20000));
    QTest::qWait(300);
    const QString dir = QStringLiteral(TOLVARIS_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(
        window_->grab().save(QDir(dir).filePath(QStringLiteral("search_card_form_dark.png"))));
    EXPECT_TRUE(app.preview_pane().page().contains(QStringLiteral("background: #181825")));
}

// --- input: wheel, keys, focus, quotes ---------------------------------------------

QList<SearchResult> many_results(int count) {
    // Results made up in memory, with no store behind them, for tests that need a long list and
    // not its contents. Names and tags count from 0 and card ids from 1, so 60 results have the
    // ids 1 to 60.
    QList<SearchResult> results;
    for (int idx = 0; idx < count; ++idx) {
        SearchResult result;
        result.file_name = QStringLiteral("Doc %1.docx").arg(idx);
        result.file_path = result.file_name;
        result.display_header = QStringLiteral("Tag number %1").arg(idx);
        result.raw_header = result.display_header;
        result.card_id = idx + 1;
        results << result;
    }
    return results;
}

// Sends one wheel event to the middle of the list, with an empty pixel delta so that the view has
// to go by the angle. In Qt's units 120 is one notch of a common mouse, and a negative delta
// scrolls down. sendEvent delivers at once, so the scroll bar can be read straight after the call.
void turn_wheel(QWidget* viewport, int delta) {
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &event);
}

TEST_F(SearchWorkflowTest, OneWheelNotchScrollsOneLine) {
    tolvarisGUI& app = open_library();
    app._display_results(many_results(60));
    // The scroll bar gets its range when the view lays out its rows, so pending events are handled
    // before the range is read.
    QCoreApplication::processEvents();
    ResultsView* view = app.results_pane().view();
    QScrollBar* bar = view->verticalScrollBar();
    // Enough room for the moves below. In a shorter list the bar would stop at its end and the
    // exact line counts would mean nothing.
    ASSERT_GT(bar->maximum(), 10 * view->wheel_line_height());
    const int line = view->wheel_line_height();
    EXPECT_LT(line, 30) << "a line of the list's text, not a page";
    turn_wheel(view->viewport(), -120); // towards the user: down
    EXPECT_EQ(bar->value(), line);
    // Three notches in one event move three lines on from the first, to 4. The two half notches
    // upwards below add up to one line back, to 3.
    turn_wheel(view->viewport(), -360);
    EXPECT_EQ(bar->value(), 4 * line);
    turn_wheel(view->viewport(), 60); // half a notch waits for the other half
    EXPECT_EQ(bar->value(), 4 * line);
    turn_wheel(view->viewport(), 60);
    EXPECT_EQ(bar->value(), 3 * line);
}

TEST_F(SearchWorkflowTest, KeysMoveTheSelectionAndThePreview) {
    tolvarisGUI& app = open_library();
    search_for(app, QStringLiteral("war"));
    ASSERT_TRUE(wait_for_outcome(app));
    ASSERT_EQ(app.search().results.size(), 2);
    ResultsView* view = app.results_pane().view();
    view->setFocus();
    struct Step {
        Qt::Key key;
        int selected;
    };
    // The steps build on each other, so their order matters. The first Down finds nothing selected
    // and takes entry 0, and the third Down is already at the end and stays at 1. With two entries
    // the page keys act like Home and End, while Space and Return leave the selection where it is.
    for (const Step& step :
         {Step{Qt::Key_Down, 0}, Step{Qt::Key_Down, 1}, Step{Qt::Key_Down, 1}, Step{Qt::Key_Up, 0},
          Step{Qt::Key_End, 1}, Step{Qt::Key_Home, 0}, Step{Qt::Key_PageDown, 1},
          Step{Qt::Key_PageUp, 0}, Step{Qt::Key_Space, 0}, Step{Qt::Key_Return, 0}}) {
        QTest::keyClick(view, step.key);
        EXPECT_EQ(app.search().selected_index, step.selected) << "after key " << step.key;
        EXPECT_EQ(app.results_pane().model()->highlighted(), step.selected);
        // The page is built again for the expected result and compared as a whole, so a preview
        // left over from the step before would not pass.
        EXPECT_EQ(app.preview_pane().page(),
                  app._build_preview_html(app.search().results[step.selected]))
            << "the preview follows the selection";
    }
}

TEST_F(SearchWorkflowTest, StartsWithTheFocusInTheSearchBox) {
    tolvarisGUI& app = open_library();
    // A widget has the application's focus only while its window is active, so the focus check has
    // to wait for that.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    EXPECT_EQ(QApplication::focusWidget(), app.search_bar().search_box());
    // The keys go to whatever widget has the focus, not to the search box by name, so the text
    // arriving there shows that a user can type straight away.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("war"));
    EXPECT_EQ(app.search_bar().search_text(), QStringLiteral("war"));
}

TEST_F(SearchWorkflowTest, AFocusedBoxHidesItsHint) {
    tolvarisGUI& app = open_library();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QLineEdit* search = app.search_bar().search_box();
    QLineEdit* filter = app.search_bar().filter_box();
    // The focus moves to the filter first and then back, so each box is seen once with its hint
    // hidden and once with it shown.
    filter->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(filter->placeholderText().isEmpty());
    EXPECT_EQ(search->placeholderText(), app.search_placeholder());
    search->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(search->placeholderText().isEmpty());
    EXPECT_EQ(filter->placeholderText(), app.filter_placeholder());
}

struct QuoteCase {
    const char* name;
    const char* typed;
};

class TypographicQuotes : public SearchWorkflowTest,
                          public ::testing::WithParamInterface<QuoteCase> {};

// The typed quotes must act as a phrase, which the economic card does not hold although it has
// "war". The search text is then read back with straight quotes, whichever kind was typed.
TEST_P(TypographicQuotes, ReadAsStraightQuotes) {
    tolvarisGUI& app = open_library();
    search_for(app, QString::fromUtf8(GetParam().typed));
    ASSERT_TRUE(wait_for_outcome(app));
    EXPECT_EQ(tags(app.search().results),
              QStringList{QStringLiteral("Nuclear war causes extinction")});
    EXPECT_EQ(app.search_bar().search_text(), QStringLiteral("\"nuclear war\""));
}

// The last two rows are the English pair and the low-high pair, where U+201C closes the phrase
// instead of opening it. A replacement that relied on which mark opens and which closes would miss
// that one.
INSTANTIATE_TEST_SUITE_P(Boxes, TypographicQuotes,
                         ::testing::Values(QuoteCase{"straight", "\"nuclear war\""},
                                           QuoteCase{"curly", "\u201Cnuclear war\u201D"},
                                           QuoteCase{"low_high", "\u201Enuclear war\u201C"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchWorkflowTest, ASearchThatFindsNothingSaysWhatItSearched) {
    tolvarisGUI& app = open_library();
    // "nucl" is the start of a word in the store but not a whole word, so it matches nothing, and
    // the message can name "nuclear" as the word it missed. "tax cuts" would match by itself, but
    // both segments are needed.
    search_for(app, QStringLiteral("nucl; tax cuts"));
    ASSERT_TRUE(wait_for_outcome(app));
    ASSERT_TRUE(app.search().results.isEmpty());
    // With no results the model still has a row 0, which carries the explanation in its message.
    const QString shown = app.results_pane().model()->row_at(0).message;
    EXPECT_EQ(shown, QStringLiteral("No books found.\nSearched for \u201Cnucl\u201D and "
                                    "\u201Ctax cuts\u201D, in underlined and "
                                    "highlighted text only. Terms match whole words: "
                                    "\u201Cnucl\u201D does not find \u201Cnuclear\u201D."))
        << shown;
    // With the text switch on "All" the message must name the wider scope. Two unknown words
    // joined by OR keep the outcome empty.
    app.search_bar().text_control()->segment(QStringLiteral("All"))->click();
    search_for(app, QStringLiteral("zzz OR yyy"));
    ASSERT_TRUE(wait_for_outcome(app));
    EXPECT_TRUE(
        app.results_pane().model()->row_at(0).message.contains(QStringLiteral(", in all text.")))
        << app.results_pane().model()->row_at(0).message;
}

TEST_F(SearchWorkflowTest, HeaderControlsKeepTheirPlaceWhateverTheStatusSays) {
    tolvarisGUI& app = open_library();
    QCoreApplication::processEvents();
    // Lets the layout settle after a new text and then takes both buttons' positions within the
    // window. Without handling events first, the old positions would be read and a shift would go
    // unseen.
    auto place = [&] {
        QCoreApplication::processEvents();
        return std::pair{app.header().folder_button()->mapTo(window_.get(), QPoint()),
                         app.header().update_button()->mapTo(window_.get(), QPoint())};
    };
    app.set_db_status(QStringLiteral("No database loaded"), QStringLiteral("db_stale"));
    const auto before = place();
    // Much longer than the first text, so a header that gave the label all the room it asked for
    // would push the buttons aside.
    app.set_db_status(QStringLiteral("Database loaded: 12345 documents, 1234567 cards cached"),
                      QStringLiteral("db_ready"));
    EXPECT_EQ(place(), before);
    app.set_ping(QStringLiteral("Server Ping: 12345 ms"));
    EXPECT_EQ(place(), before);
}

// --- the worker's results from the compact hits ----------------------------------------

// Every field a result row, the preview or an output reads, as one text, so a
// mismatch shows which result and field differ.
QString result_fields(const SearchResult& r) {
    // A missing citation year is written as -1 so that it differs from any real one. The
    // read-aloud word count is not part of the text, so the broad search test compares it
    // separately.
    return QStringList{r.file_path,
                       r.file_name,
                       r.directory,
                       r.header_text,
                       r.parent_header,
                       r.h1_header,
                       r.h2_header,
                       r.citation_text,
                       r.matched_text,
                       QString::number(r.card_id),
                       r.display_header,
                       r.raw_header,
                       r.matched_terms.join(u','),
                       QString::number(r.match_count),
                       r.collection,
                       r.fingerprint,
                       QString::number(r.duplicate_count),
                       r.duplicate_files.join(u','),
                       QString::number(r.db_frequency),
                       r.citation_md,
                       QString::number(r.citation_year.value_or(-1))}
        .join(u'|');
}

struct HitsCase {
    const char* name;
    const char* query;
    bool hide_duplicates;
    bool emphasized_only;
};

void PrintTo(const HitsCase& c, std::ostream* os) {
    *os << c.name;
}

class ResultsFromHits : public ::testing::TestWithParam<HitsCase> {};

// The window builds its results straight from the compact hits; they must be
// the hit rows' results exactly: same records, same search order, the same
// cards folded by fingerprint and by repeated tag within a document.
TEST_P(ResultsFromHits, MatchTheHitRowsResults) {
    const HitsCase& c = GetParam();
    TestStore store;
    // The qualified name reaches the make_card that takes a CardSpec. The plain name would first
    // meet the helper of the same name higher up, which takes separate strings.
    const auto card = [](const char* tag, const char* text, const char* cite) {
        return tolvaris::testing::make_card(CardSpec{tag, text, text, cite});
    };
    // The first two cards share a tag but not their text, which gives the folding by repeated tag
    // something to do. The first one returns unchanged in B.docx for the folding by fingerprint.
    store.add_document(QStringLiteral("A.docx"),
                       {card("Warming causes war", "warming causes war now", "Lee 21"),
                        card("Warming causes war", "war follows warming anyway", "Lee 22"),
                        card("Trade stops war", "trade stops war", "Kim 19")});
    store.add_document(QStringLiteral("B.docx"),
                       {card("Warming causes war", "warming causes war now", "Lee 21"),
                        card("Trade war risk", "war war risk from a trade war", "Ode 18")});
    // "Trade prevents war" has the text and citation of a card in A.docx under another tag.
    // "Peace" holds neither "war" nor "trade", so it must stay out of both lists in each case.
    store.add_document(QStringLiteral("C.docx"),
                       {card("Trade prevents war", "trade stops war", "Kim 19"),
                        card("Peace", "no such word here", "Ray 20")});
    // The shortest card ranks first among equal match counts, though cards
    // found in two documents count more often: the results keep search order.
    store.add_document(QStringLiteral("D.docx"), {card("Short war", "war", "Ode 17")});
    LocalSearchRequest request;
    request.db = std::make_shared<DocumentDatabase>(store.directory());
    request.search.query = QString::fromUtf8(c.query);
    request.search.hide_duplicates = c.hide_duplicates;
    request.search.emphasized_only = c.emphasized_only;

    // The two sides take different ways from the same request: here each hit row becomes a full
    // result, while run_local_search returns the list the window uses.
    const QList<SearchResult> expected =
        hit_rows_to_results(search_cards(*request.db, request.search));
    const ResultList shown = run_local_search(request);
    // Two empty lists would match as well, so a minimum is asked for first. The sizes are then
    // compared before the loop, which indexes both lists by the same number.
    ASSERT_GE(expected.size(), 3) << "the fixture finds too little to show an order";
    ASSERT_EQ(shown.size(), expected.size());
    for (qsizetype idx = 0; idx < shown.size(); ++idx)
        EXPECT_EQ(result_fields(shown.at(idx)), result_fields(expected[idx])) << "result " << idx;
}

INSTANTIATE_TEST_SUITE_P(Table, ResultsFromHits,
                         ::testing::Values(HitsCase{"duplicates_hidden", "war", true, true},
                                           HitsCase{"duplicates_shown", "war", false, true},
                                           HitsCase{"all_text_shown", "war OR trade", false, false},
                                           HitsCase{"all_text_hidden", "war OR trade", true,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- a broad search: results kept compact, shown as the full records would be ------------

struct BroadCase {
    const char* name;
    std::vector<SortMode> sorts; // Sort By choices after the search, in turn
    const char* filter;          // the filter box; "" for none
    bool hide_duplicates;
    bool blocks_after; // Find switched to Blocks before the re-sort
};

void PrintTo(const BroadCase& c, std::ostream* os) {
    *os << c.name;
}

// A generated store where a common word finds far more cards than the list
// shows, with repeated cards across documents (frequencies, duplicates),
// citation years and read times.
class BroadSearch : public AppFixture, public ::testing::WithParamInterface<BroadCase> {
protected:
    // Generating 24 documents with 100 cards each takes time, so the tests of a suite share one
    // store of 2400 cards. They may read it but must not change it, or later cases would see
    // different counts.
    static void SetUpTestSuite() {
        store_dir_ = new QTemporaryDir();
        bench::StoreSpec spec;
        spec.documents = 24;
        spec.cards_per_document = 100;
        spec.duplicate_share = 0.2;
        spec.write_document_files = true;
        (void)bench::generate_store(store_dir_->path(), spec);
        // The read-aloud counts the window would add on opening it, so every
        // search sees the same store.
        DocumentDatabase db(store_dir_->path());
        if (db.needs_read_words())
            (void)db.backfill_read_words();
    }
    // Deleting the object also removes its folder. GoogleTest runs the parameterized cases and the
    // plain TEST_F below as two suites, so set-up and tear-down happen once for each, and the
    // pointer is reset between them.
    static void TearDownTestSuite() {
        delete store_dir_;
        store_dir_ = nullptr;
    }

    tolvarisGUI& open(bool hide_duplicates) {
        // Not following the folder: the store stays as generated.
        write_settings(SettingsMap{{"directory", store_dir_->path().toStdString()},
                                   {"hide_duplicates", hide_duplicates},
                                   {"follow_folder", false}});
        tolvarisGUI& app = start();
        window_->resize(1400, 800);
        window_->show();
        return app;
    }

    // The search as the window ran it, through the full records: every hit
    // row made a result, in the order the list starts with.
    static QList<SearchResult> full_records(const tolvarisGUI& app, bool hide_duplicates) {
        // The request has to mirror what the window was asked: the same word for text and
        // headings, and all text instead of the emphasized part, which is why the test clicks
        // "All". It sorts by the window's current mode, so call it before changing the sort order.
        SearchRequest request;
        request.query = QStringLiteral("war");
        request.heading_words = request.query;
        request.emphasized_only = false;
        request.hide_duplicates = hide_duplicates;
        QList<SearchResult> results =
            hit_rows_to_results(search_cards(*app.library()->db, request));
        sort_results_inplace(results, app.search().sort_mode);
        return results;
    }

    // Takes the text of each row as the list displays it, block headings included, so two models
    // can be compared without looking at their records.
    static QStringList row_texts(const ResultsModel& model) {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts << model.data(model.index(row), Qt::DisplayRole).toString();
        return texts;
    }

    static QTemporaryDir* store_dir_;
};

QTemporaryDir* BroadSearch::store_dir_ = nullptr;

TEST_P(BroadSearch, BuildsOnlyTheShownRowsAndShowsWhatFullRecordsWould) {
    const BroadCase& c = GetParam();
    tolvarisGUI& app = open(c.hide_duplicates);
    ASSERT_TRUE(app.library()->db);
    app.search_bar().text_control()->segment(QStringLiteral("All"))->click();
    app.search_bar().set_search_text(QStringLiteral("war"));
    app.search_bar().search_button()->click();
    ASSERT_TRUE(wait_until(
        [&app] { return app.search_bar().search_button()->isEnabled() && !app.is_polling(); }));

    QList<SearchResult> expected = full_records(app, c.hide_duplicates);
    // With more than twice as many hits as the list shows, the cut at the cap matters, and a
    // different order would bring other cards into view.
    ASSERT_GT(expected.size(), 2 * ResultsModel::kRenderCap) << "the store finds too little";
    ASSERT_TRUE(app.search().all_results.has_value());
    // The whole outcome stays compact while the shown part is limited to the cap. Both are
    // checked, since the comparisons below would also pass if each hit were turned into a record.
    EXPECT_TRUE(app.search().all_results->compact()) << "every hit was built into a record";
    EXPECT_EQ(app.search().results.size(), ResultsModel::kRenderCap);

    if (c.blocks_after)
        app.search_bar().find_control()->segment(QStringLiteral("Blocks"))->click();
    SortMode mode = SortMode::Relevance;
    // The expected list goes through the same sorts one after another and not just the last,
    // because cards with equal keys keep the order of the sort before.
    for (const SortMode sort : c.sorts) {
        app._on_sort_change(sort);
        sort_results_inplace(expected, sort);
        mode = sort;
    }
    // Taken before the filter shortens the expected list. The window's whole outcome must keep
    // this size under a filter, and the reference needs it as its total.
    const qsizetype total = expected.size();
    if (*c.filter != '\0') {
        app.search_bar().filter_box()->setText(QString::fromUtf8(c.filter));
        app._apply_file_filter();
        expected = apply_file_filter(expected, QString::fromUtf8(c.filter), mode);
        // A filter that kept nothing or everything would not show whether filtering works, so the
        // case has to fall in between.
        ASSERT_GT(expected.size(), 0) << "the filter keeps nothing";
        ASSERT_LT(expected.size(), total) << "the filter keeps everything";
    }

    // Every entry of the full list, in order, as the full records hold it.
    const ResultList& all = *app.search().all_results;
    ASSERT_EQ(all.size(), total);
    // The rendered rows, badges and status line as the full records render.
    ResultsModel reference;
    // The reference model gets the same filter text, total, duplicate setting and reading speed as
    // the window, since rows and status line are rendered from them. A difference then comes from
    // the records or their order.
    ResultsRenderContext context;
    context.filter_text = QString::fromUtf8(c.filter);
    context.total = static_cast<int>(total);
    context.hide_duplicates = c.hide_duplicates;
    context.words_per_minute = app.words_per_minute;
    const ResultsRendering rendering = c.blocks_after ? reference.render_blocks(expected, context)
                                                      : reference.render_cards(expected, context);
    ASSERT_EQ(app.search().results.size(), rendering.rendered.size());
    for (qsizetype idx = 0; idx < rendering.rendered.size(); ++idx) {
        EXPECT_EQ(result_fields(app.search().results[idx]), result_fields(rendering.rendered[idx]))
            << "shown entry " << idx;
        EXPECT_EQ(app.search().results[idx].read_words, rendering.rendered[idx].read_words);
    }
    EXPECT_EQ(row_texts(*app.results_pane().model()), row_texts(reference));
    EXPECT_EQ(app.status_bar().status(), rendering.status);
}

// An empty list of sorts leaves the order the search came in. The case with three sorts ends on
// relevance again, so it shows whether the earlier sorts still decide among equal cards. The last
// case goes to blocks after a card search, so the same compact hits must serve both forms.
INSTANTIATE_TEST_SUITE_P(
    Table, BroadSearch,
    ::testing::Values(BroadCase{"relevance", {}, "", true, false},
                      BroadCase{"relevance_duplicates_shown", {}, "", false, false},
                      BroadCase{"frequency", {SortMode::Frequency}, "", true, false},
                      BroadCase{"date", {SortMode::Date}, "", true, false},
                      // Equal keys keep the order the previous sort left.
                      BroadCase{"date_then_frequency_then_relevance",
                                {SortMode::Date, SortMode::Frequency, SortMode::Relevance},
                                "",
                                false,
                                false},
                      BroadCase{"filter", {}, "1", true, false},
                      BroadCase{
                          "filter_two_words_by_date", {SortMode::Date}, "docx 2", false, false},
                      BroadCase{"blocks_after_card_search", {SortMode::Frequency}, "", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A card's text, loaded when it is selected, stays with the result for the
// next ordering or filter, which build the shown records anew.
TEST_F(BroadSearch, LoadedCardTextOutlivesResortAndFilter) {
    tolvarisGUI& app = open(true);
    app.search_bar().set_search_text(QStringLiteral("war"));
    app.search_bar().search_button()->click();
    ASSERT_TRUE(wait_until(
        [&app] { return app.search_bar().search_button()->isEnabled() && !app.is_polling(); }));
    // The test needs compact results: there the shown records are made anew after a sort or
    // filter, and text loaded into one of them could be lost.
    ASSERT_TRUE(app.search().all_results && app.search().all_results->compact());
    app._select_result(3);
    // A copy of the record, because the sort and the filter below replace the shown ones.
    const SearchResult selected = *app.search().selected_result;
    ASSERT_FALSE(selected.full_section_text.isEmpty());

    // Looks the card up by id because its position changes with the order. An empty optional means
    // that it is not among the shown rows, which the checks below turn into a readable "(not
    // shown)".
    const auto shown_text = [&app, &selected]() -> std::optional<QString> {
        for (const SearchResult& shown : app.search().results)
            if (shown.card_id == selected.card_id)
                return shown.full_section_text;
        return std::nullopt;
    };
    app._on_sort_change(SortMode::Date);
    EXPECT_EQ(shown_text().value_or(QStringLiteral("(not shown)")), selected.full_section_text);
    // Filtering by the card's own file name keeps its document in the list, so a missing text
    // would be a lost one and not a card filtered away.
    app.search_bar().filter_box()->setText(selected.file_name);
    app._apply_file_filter();
    EXPECT_EQ(shown_text().value_or(QStringLiteral("(not shown)")), selected.full_section_text);
}

} // namespace
} // namespace tolvaris::testing
