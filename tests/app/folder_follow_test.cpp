// The window follows its folder: a saved document becomes searchable without
// "Update Database", quietly, and every card shows how long it reads.

#include "app_fixture.h"

#include "app/state/folder_follow.h"
#include "docx_builder.h"
#include "index/index_update.h"
#include "store/document_database.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace tolvaris::testing {
namespace {

// Runs the window on a real folder inside the fixture's temporary directory. library() only names
// that folder; a test has to create it before it writes a document there.
class FolderFollowTest : public AppFixture {
protected:
    [[nodiscard]] QString library() const { return temp_dir_.filePath(QStringLiteral("library")); }

    // A document of one card; three words of its body are highlighted.
    void write_document(const QString& name, const QString& tag) const {
        // Heading 4 carries the tag the tests search for, and the next paragraph is the cite. Only
        // the yellow run counts towards the reading time, so changing its three words changes the
        // times expected below.
        DocxBuilder doc;
        doc.heading(1, QStringLiteral("Pocket"));
        doc.heading(4, tag);
        doc.paragraph(QString(), {{QStringLiteral("Smith 19"), DocxRun::Bold},
                                  {QStringLiteral(", professor of things")}});
        doc.paragraph(QString(), {{QStringLiteral("Warming causes "), DocxRun::Plain},
                                  {QStringLiteral("mass extinction soon"), DocxRun::Underline,
                                   QStringLiteral("yellow")},
                                  {QStringLiteral(" of everything we know.")}});
        // A failed assertion leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(doc.write(QDir(library()).filePath(name)));
    }

    // The window on a folder whose store holds Aff.docx.
    tolvarisGUI& start_on_library(SettingsMap settings = SettingsMap::object()) {
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(QDir().mkpath(library()));
        write_document(QStringLiteral("Aff.docx"), QStringLiteral("Nuclear war escalates"));
        // The store is filled before the window starts, so Aff.docx is already known and a later
        // update can only be about what the test adds.
        run_index_update(library(), [](const UpdateMessage&) {});
        // Replaces the caller's directory, if any, and keeps the other settings. They must be on
        // disk before start().
        settings["directory"] = library().toStdString();
        write_settings(settings);
        return start();
    }

    // Returns the number of results once searching is enabled again. If that wait runs out, the
    // failure is recorded and the count is returned all the same.
    static int search(tolvarisGUI& app, const QString& text) {
        app.search_bar().set_search_text(text);
        app._start_search();
        EXPECT_TRUE(wait_until([&app] { return app.search_bar().search_enabled(); }));
        return static_cast<int>(app.search().results.size());
    }
};

TEST_F(FolderFollowTest, ASavedDocumentIsFoundWithoutAnUpdate) {
    tolvarisGUI& app = start_on_library(SettingsMap{{"processor", "cardmirror"}});
    EXPECT_EQ(app.header().db_status_label()->toolTip(),
              QStringLiteral("Following the folder by change notification"));
    // No hit yet, so the hit further down must come from the new document.
    EXPECT_EQ(search(app, QStringLiteral("walrus")), 0);

    write_document(QStringLiteral("Neg.docx"), QStringLiteral("Walrus tusks grow"));
    // Only the start of the message is compared; what follows the dot is left open.
    ASSERT_TRUE(wait_until(
        [&app] { return app.status_var.startsWith(QStringLiteral("Updated 1 document \u00b7 ")); },
        20000))
        << app.status_var.toStdString();
    EXPECT_TRUE(messages_.empty()) << "no box";
    EXPECT_EQ(app.db_status_var, QStringLiteral("Database loaded: 2 documents, 2 cards cached"));
    ASSERT_EQ(search(app, QStringLiteral("walrus")), 1);

    // "mass extinction soon" is what read mode shows: 3 words, 1 s at 250 wpm.
    const QModelIndex row = app.results_pane().model()->index(0, 0);
    EXPECT_EQ(row.data(Qt::ToolTipRole).toString(), QStringLiteral("3 words at 250 wpm"));
    EXPECT_TRUE(
        row.data(Qt::DisplayRole).toString().contains(QLatin1String("Walrus tusks grow  0:01")));
    app._select_result(0);
    EXPECT_EQ(app.preview_pane().read_time(), QStringLiteral("0:01"));

    // The same card twice, to show that the queue counts entries and not distinct cards. The queue
    // is set directly here, so the buttons are refreshed by hand.
    app.output().cardmirror_queue = {app.search().results.first(), app.search().results.first()};
    app._refresh_action_buttons();
    // The words are added up before rounding: 6 words at 250 wpm take 1.44 s, shown as 0:01.
    // Adding two cards already rounded from 0.72 s to 1 s would give 0:02.
    EXPECT_EQ(app.button_bar().button(ActionButton::queue_count)->text(),
              QStringLiteral("2 \u00b7 0:01"));

    // A slower rate is saved and shown at once.
    app.apply_words_per_minute(100);
    EXPECT_EQ(read_settings().value("words_per_minute", 0), 100);
    EXPECT_EQ(app.results_pane().model()->index(0, 0).data(Qt::ToolTipRole).toString(),
              QStringLiteral("3 words at 100 wpm"));
    // 6 words at 100 wpm take 3.6 s, rounded to 0:04. No refresh is called here, so applying the
    // rate has to redraw both the list and the button.
    EXPECT_EQ(app.button_bar().button(ActionButton::queue_count)->text(),
              QStringLiteral("2 \u00b7 0:04"));
}

TEST_F(FolderFollowTest, WhatChangedWhileTheWindowWasClosedIsStoredOnOpen) {
    ASSERT_TRUE(QDir().mkpath(library()));
    write_document(QStringLiteral("Aff.docx"), QStringLiteral("Nuclear war escalates"));
    run_index_update(library(), [](const UpdateMessage&) {});
    // Written after the index run and before start(), so the store lacks just this document when
    // the window opens.
    write_document(QStringLiteral("Neg.docx"), QStringLiteral("Walrus tusks grow"));
    SettingsMap settings = SettingsMap::object();
    settings["directory"] = library().toStdString();
    write_settings(settings);
    tolvarisGUI& app = start();
    ASSERT_TRUE(wait_until(
        [&app] { return app.status_var.startsWith(QStringLiteral("Updated 1 document \u00b7 ")); },
        20000))
        << app.status_var.toStdString();
    EXPECT_EQ(app.db_status_var, QStringLiteral("Database loaded: 2 documents, 2 cards cached"));
    EXPECT_EQ(search(app, QStringLiteral("walrus")), 1);
}

TEST_F(FolderFollowTest, OpeningAFolderWithNothingChangedSaysNothing) {
    tolvarisGUI& app = start_on_library();
    ASSERT_TRUE(wait_until([&app] { return !app.folder_follow().updating(); }, 20000));
    // The wait above ends at once if no update is running. These 200 ms keep the event loop going,
    // so that a late message would still arrive and fail the test.
    QTest::qWait(200);
    EXPECT_TRUE(app.status_var.isEmpty()) << app.status_var.toStdString();
}

TEST_F(FolderFollowTest, UpdateDatabaseWaitsForTheUpdateThatFollowsTheFolder) {
    tolvarisGUI& app = start_on_library();
    write_document(QStringLiteral("Neg.docx"), QStringLiteral("Walrus tusks grow"));
    // The button's handler has to be called while the quiet update is still running, so nothing
    // slow belongs between this wait and the call.
    ASSERT_TRUE(wait_until([&app] { return app.folder_follow().updating(); }, 20000));
    app._start_db_update();
    EXPECT_EQ(app.status_var, QStringLiteral("Please wait for the database update to finish"));
    EXPECT_FALSE(app.db_update_running());
}

TEST_F(FolderFollowTest, FollowingCanBeTurnedOff) {
    tolvarisGUI& app = start_on_library(SettingsMap{{"follow_folder", false}});
    EXPECT_EQ(app.header().db_status_label()->toolTip(),
              QStringLiteral("Following the folder is off (\"follow_folder\": false)"));
    EXPECT_FALSE(app.folder_follow().following());
    write_document(QStringLiteral("Neg.docx"), QStringLiteral("Walrus tusks grow"));
    // Here the wait is meant to run out: a status text within the limit is the failure. The test
    // therefore takes the whole limit each time it passes.
    EXPECT_FALSE(wait_until([&app] { return !app.status_var.isEmpty(); }, 3000))
        << app.status_var.toStdString();
    // Neg.docx is on disk by now but not counted. The label has no singular form, hence "1
    // documents".
    EXPECT_EQ(app.db_status_var, QStringLiteral("Database loaded: 1 documents, 1 cards cached"));
}

} // namespace
} // namespace tolvaris::testing
