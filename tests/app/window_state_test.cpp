/*
 * Checks what the main window shows for a given state: enabled buttons, the copy flash, the
 * directory status, column widths, the bookshelf and the palettes. Many tests start the window
 * through AppFixture, set state fields directly, call the method that refreshes the view and then
 * read the widgets back. The refresh has to follow the state change, because it is the step under
 * test. The tests of column widths and pixels also show the window and process pending events
 * first, so that the layout is settled when they measure.
 */
#include "app_fixture.h"

#include "app/settings/palettes.h"
#include "app/window/widgets.h"
#include "store/document_database.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

namespace tolvaris::testing {
namespace {

// One row of the button table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct ButtonCase {
    const char* name;
    const char* processor;
    bool selected;
    int queued;
    // Expected enabled state of: Send to Doc, Set, Copy (CM), + Queue (CM),
    // queue count, Copy (RTF), Copy (Plain), Open Doc.
    std::array<bool, 8> enabled;
    const char* queue_text;
};

// AppFixture is a plain fixture without a parameter; WithParamInterface adds GetParam() to it,
// which TEST_P needs.
class ActionButtons : public AppFixture, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ActionButtons, FollowModeSelectionAndQueue) {
    const ButtonCase& param = GetParam();
    tolvarisGUI& app = start();
    app.output().processor = processor_from_name(QString::fromUtf8(param.processor)).value();
    if (param.selected) {
        // A blank result is enough here, as the buttons depend on whether something is selected
        // and not on its text. Result and index are set together to keep the selection consistent.
        app.search().selected_result = SearchResult{};
        app.search().selected_index = 0;
    }
    // Just the length of the queue matters, so it is filled with blank results.
    for (int card_idx = 0; card_idx < param.queued; ++card_idx) {
        app.output().cardmirror_queue.append(SearchResult{});
    }
    app._refresh_action_buttons();
    // The order must match ButtonCase::enabled, because the loop below pairs the two arrays by
    // index.
    const std::array<QPushButton*, 8> buttons = {
        app.button_bar().button(ActionButton::send_to_doc),
        app.button_bar().button(ActionButton::set_doc),
        app.button_bar().button(ActionButton::copy_cardmirror),
        app.button_bar().button(ActionButton::queue_add),
        app.button_bar().button(ActionButton::queue_count),
        app.button_bar().button(ActionButton::copy_rtf),
        app.button_bar().button(ActionButton::copy_plain),
        app.button_bar().button(ActionButton::open_doc)};
    for (std::size_t idx = 0; idx < buttons.size(); ++idx) {
        EXPECT_EQ(buttons[idx]->isEnabled(), param.enabled[idx])
            << buttons[idx]->text().toStdString();
        // isVisibleTo() answers as if the window were on show, which this test does not ask for;
        // isVisible() would depend on that.
        EXPECT_TRUE(buttons[idx]->isVisibleTo(window_.get())) << "disabled buttons stay in place";
    }
    EXPECT_EQ(app.button_bar().button(ActionButton::queue_count)->text(),
              QString::fromUtf8(param.queue_text));
}

// In Word mode Set is enabled even without a selection; selecting adds Send to Doc, both general
// copies and Open Doc. In CardMirror mode the two CM buttons follow the selection, while the count
// follows the queue: with a selection and 0 queued it stays disabled, and with 2 queued in the
// last row it is enabled.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActionButtons,
    ::testing::Values(ButtonCase{"WordNothingSelected",
                                 "word",
                                 false,
                                 0,
                                 {false, true, false, false, false, false, false, false},
                                 "0"},
                      ButtonCase{"WordSelected",
                                 "word",
                                 true,
                                 0,
                                 {true, true, false, false, false, true, true, true},
                                 "0"},
                      ButtonCase{"CardMirrorSelectedEmptyQueue",
                                 "cardmirror",
                                 true,
                                 0,
                                 {false, false, true, true, false, true, true, true},
                                 "0"},
                      ButtonCase{"BothSelectedTwoQueued",
                                 "both",
                                 true,
                                 2,
                                 {true, true, true, true, true, true, true, true},
                                 "2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppFixture, SwitchingToWordDisablesQueueCountButKeepsItsNumber) {
    tolvarisGUI& app = start();
    app.output().processor = ProcessorMode::cardmirror;
    app.output().cardmirror_queue = {SearchResult{}, SearchResult{}, SearchResult{}};
    app._refresh_action_buttons();
    // The button must be enabled beforehand, or finding it disabled after the switch would prove
    // nothing.
    ASSERT_TRUE(app.button_bar().button(ActionButton::queue_count)->isEnabled());
    app._change_processor(QStringLiteral("Word"));
    EXPECT_FALSE(app.button_bar().button(ActionButton::queue_count)->isEnabled());
    EXPECT_EQ(app.button_bar().button(ActionButton::queue_count)->text(), QStringLiteral("3"));
}

TEST_F(AppFixture, CopyFlashRecoloursRingsWithoutMovingAnything) {
    tolvarisGUI& app = start();
    window_->show();
    QString seen_style;
    // Sender and receiver live in the same thread, so the lambda runs during the emit and
    // seen_style is already set when the flash call returns.
    QObject::connect(&app, &tolvarisGUI::selected_style_changed, &app,
                     [&seen_style](const QString& color) { seen_style = color; });
    const QRect results_geometry = app.results_pane().geometry();
    app._flash_copy_indicator();
    const QString accent = app.color("accent");
    EXPECT_TRUE(app.results_pane().styleSheet().contains(accent));
    EXPECT_TRUE(app.preview_pane().styleSheet().contains(accent));
    EXPECT_EQ(seen_style, accent);
    // The flash may change colours alone; a thicker border, for example, would shift the pane's
    // contents or its place.
    EXPECT_EQ(app.results_pane().geometry(), results_geometry);
    // The flash ends by itself later, so the event loop has to run until the signal reports
    // another colour.
    ASSERT_TRUE(wait_until([&] { return seen_style != accent; }, 2000));
    EXPECT_EQ(seen_style, app.color("result_selected_bg"));
    EXPECT_TRUE(app.results_pane().styleSheet().contains(app.color("border")));
    EXPECT_FALSE(app.preview_pane().styleSheet().contains(accent));
}

class StatusCheck : public AppFixture {
protected:
    // Makes the folder but no store in it. It can be called repeatedly: mkpath() also succeeds
    // when the folder is there, and the path stays the same.
    QString library() {
        const QString path = temp_dir_.filePath(QStringLiteral("library"));
        QDir().mkpath(path);
        return path;
    }
};

TEST_F(StatusCheck, ReportsEachStateOfTheDirectoryField) {
    tolvarisGUI& app = start();
    // No palette is written to the settings in this test, so the window is expected to use the
    // colours of Classic.
    const QString stale =
        palette_named(QStringLiteral("Classic")).colors.value(QStringLiteral("db_stale"));
    const QString ready =
        palette_named(QStringLiteral("Classic")).colors.value(QStringLiteral("db_ready"));

    app.library().set(&LibraryValues::directory, QString());
    app._check_db_status();
    EXPECT_EQ(app.header().db_status_label()->text(), QStringLiteral("No database loaded"));
    EXPECT_FALSE(app.library()->db);

    // The spaces around the path stand for careless typing. The check has to trim them, as the
    // search_dir() comparison at the end confirms.
    app.library().set(&LibraryValues::directory,
                      QStringLiteral("  ") + library() + QStringLiteral("  "));
    app._check_db_status();
    EXPECT_EQ(app.header().db_status_label()->text(),
              QStringLiteral("No database found \u2014 click 'Update Database' to build"));
    EXPECT_TRUE(app.header().db_status_label()->styleSheet().contains(stale));
    EXPECT_FALSE(app.library()->db);
    EXPECT_FALSE(QFile::exists(QDir(library()).filePath(QStringLiteral("tolvaris_cache.db"))))
        << "the check never creates a store";

    { DocumentDatabase created(library()); }
    // The block above created an empty store and closed it at its brace, so the same check now
    // finds something to open and reports zero documents.
    app._check_db_status();
    EXPECT_EQ(app.header().db_status_label()->text(),
              QStringLiteral("Database loaded: 0 documents, 0 cards cached"));
    EXPECT_TRUE(app.header().db_status_label()->styleSheet().contains(ready));
    ASSERT_TRUE(app.library()->db);
    EXPECT_EQ(app.library()->db->search_dir(), library());
}

TEST_F(StatusCheck, DamagedStoreLeavesTheAppRunningWithNoStore) {
    QFile damaged(QDir(library()).filePath(QStringLiteral("tolvaris_cache.db")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The file exists but holds no database, so this takes the path of a failed opening, not that
    // of a missing store.
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    write_settings(SettingsMap{{"directory", library().toStdString()}});

    ::testing::internal::CaptureStdout();
    // The store is opened inside start(), so the capture has to be running before it to catch the
    // printed error.
    tolvarisGUI& app = start();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(app.library()->db);
    EXPECT_EQ(app.header().db_status_label()->text(),
              QStringLiteral("Database could not be opened (damaged or locked)"));
    EXPECT_NE(console.find("[DB OPEN ERROR] "), std::string::npos) << console;
    EXPECT_EQ(QFileInfo(damaged).size(), 4096) << "the damaged file is left as it was";
}

TEST_F(AppFixture, ColumnsKeepTheirMinimumsAndShareExtraWidthTwoToThree) {
    tolvarisGUI& app = start();
    window_->show();
    // The columns have no accessor in use here; they are reached as the parents of a widget in
    // each.
    QWidget* left = app.search_bar().parentWidget();
    QWidget* right = app.button_bar().parentWidget();
    // Leaving margins aside, 2400 splits into 960 and 1440. Both are far above the minimums of 350
    // and 500, so just the 2 to 3 share decides.
    window_->resize(2400, 800);
    QCoreApplication::processEvents();
    EXPECT_NEAR(static_cast<double>(left->width()) / right->width(), 2.0 / 3.0, 0.02)
        << left->width() << " / " << right->width();
    // The minimums add up to 350 + 500 = 850, more than the 600 asked for, so they have to win
    // over the request.
    window_->resize(600, 800);
    QCoreApplication::processEvents();
    EXPECT_GE(left->width(), 350);
    EXPECT_GE(right->width(), 500);

    // Long state texts never push the window wider.
    window_->resize(1400, 800);
    QCoreApplication::processEvents();
    app.set_status(QString(400, QLatin1Char('s')));
    app.set_db_status(QStringLiteral("Connected to https://") + QString(300, QLatin1Char('u')),
                      QStringLiteral("db_ready"));
    QCoreApplication::processEvents();
    // A label's minimum width normally grows with its text, so 400 characters could force a wider
    // window. Both the size hint and the real width must stay within 1400.
    EXPECT_LE(window_->minimumSizeHint().width(), 1400);
    EXPECT_EQ(window_->width(), 1400);
}

TEST_F(AppFixture, BookshelfDrawsFourBooksAndTheHoverFrame) {
    tolvarisGUI& app = start();
    window_->show();
    QCoreApplication::processEvents();
    // grab() draws the widget anew on each call, so a changed hover or fold state shows without
    // waiting for a repaint. Colour names come in lower case and are raised to match the
    // constants.
    auto pixel = [&app](int x, int y) {
        return app.header()
            .books()
            ->grab()
            .toImage()
            .pixelColor(x, y)
            .name(QColor::HexRgb)
            .toUpper();
    };
    EXPECT_EQ(pixel(9, 20), QStringLiteral("#B4637A"));
    EXPECT_EQ(pixel(18, 30), QStringLiteral("#56949F"));
    // The third book takes the palette's accent, while the other three are compared with fixed
    // colours.
    EXPECT_EQ(pixel(27, 30), app.color("accent").toUpper());
    EXPECT_EQ(pixel(36, 30), QStringLiteral("#907AA9"));
    EXPECT_EQ(pixel(9, 5), app.color("chrome_bg").toUpper()) << "nothing above the first book";
    EXPECT_EQ(pixel(2, 20), app.color("chrome_bg").toUpper());
    app._set_books_hover(true);
    // The same point was background a moment ago, so the accent here can only be the hover frame.
    EXPECT_EQ(pixel(2, 20), app.color("accent").toUpper());
    // Unfolded, the third book leans right: its top-left corner is background now.
    app._toggle_all_subdbs();
    EXPECT_TRUE(app._subdbs_expanded);
    EXPECT_NE(pixel(25, 12), app.color("accent").toUpper());
}

TEST_F(AppFixture, ScreenshotsOfEveryPalette) {
    // The macro must expand to a string literal, because QStringLiteral builds its string at
    // compile time.
    const QString shots = QStringLiteral(TOLVARIS_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(shots));
    for (const QString& name : palette_names()) {
        // The palette is written before start(), so each window comes up in it and does not have
        // to switch.
        write_settings(SettingsMap{{"palette", name.toStdString()}});
        tolvarisGUI& app = start();
        app.set_status(QStringLiteral("Palette ") + name);
        window_->show();
        QCoreApplication::processEvents();
        // QString(name) makes a copy, since replace() changes its string in place and name is
        // const. The spaces become underscores in the file name.
        const QString path = QDir(shots).filePath(
            QStringLiteral("main_window_") +
            QString(name).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral(".png"));
        // A picture from an earlier run would satisfy the exists() check, so it is removed first.
        QFile::remove(path);
        EXPECT_TRUE(window_->grab().save(path)) << path.toStdString();
        EXPECT_TRUE(QFile::exists(path));
        // The old window goes before the next round starts its own.
        window_.reset();
    }
}

} // namespace
} // namespace tolvaris::testing
