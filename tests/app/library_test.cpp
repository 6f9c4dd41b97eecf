/*
 * Runs library updates and searches through a started tolvarisGUI and checks what a user would
 * notice: status lines, boxes, buttons and the files left in the folder. Files and settings are
 * normally put in place before start(), because the window comes up with whatever is there at that
 * moment. LibraryTest supplies the folder with its documents and run_update(), which starts an
 * update and waits for its end; DamagedStore adds an unreadable store file to that folder. Boxes
 * and questions collect in messages_ and questions_, which keep growing within a test, so sizes
 * and indexes run on from one step to the next.
 */
#include "app_fixture.h"

#include "docx_builder.h"
#include "index/index_update.h"
#include "store/document_database.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace tolvaris::testing {
namespace {

class LibraryTest : public AppFixture {
protected:
    QString library() const { return temp_dir_.filePath(QStringLiteral("library")); }

    // Writes two documents with two tagged cards each, which is where the "2 docs, 4 cards" in the
    // expected texts comes from. Changing the loops changes those texts too. The ASSERTs leave
    // only this helper; the calling test goes on.
    void write_documents() const {
        ASSERT_TRUE(QDir().mkpath(library()));
        for (const QString& name : {QStringLiteral("Aff.docx"), QStringLiteral("Neg.docx")}) {
            DocxBuilder doc;
            // Cutting the five characters of ".docx" turns "Aff.docx" into "Aff", so the headings
            // read "Aff pocket" and "Aff tag number 1".
            doc.heading(1, name.chopped(5) + QStringLiteral(" pocket"));
            for (int card_idx = 1; card_idx <= 2; ++card_idx) {
                doc.heading(4,
                            QStringLiteral("%1 tag number %2").arg(name.chopped(5)).arg(card_idx));
                doc.paragraph(QString(), {{QStringLiteral("Smith 19"), DocxRun::Bold},
                                          {QStringLiteral(", professor of things")}});
                // Every card gets this same body, so one search for "extinction" finds all four,
                // and duplicate hiding would fold them together.
                doc.paragraph(QString(), {{QStringLiteral("Warming causes "), DocxRun::Plain},
                                          {QStringLiteral("extinction"), DocxRun::Underline},
                                          {QStringLiteral(" of everything we know.")}});
            }
            ASSERT_TRUE(doc.write(QDir(library()).filePath(name)));
        }
    }

    // Starts an update from the window and waits for its final message.
    void run_update(tolvarisGUI& app) {
        // The running flag is checked straight after the call, so an update that was refused by a
        // precondition fails here instead of looking like one that finished at once. The wait
        // gives up after 60 seconds.
        app._start_db_update();
        ASSERT_TRUE(app.db_update_running());
        EXPECT_FALSE(app.search_bar().search_button()->isEnabled())
            << "no search while the update runs";
        EXPECT_FALSE(app.header().update_button()->isEnabled());
        ASSERT_TRUE(wait_until([&] { return !app.db_update_running(); }, 60000));
    }
};

TEST_F(LibraryTest, UpdateBuildsTheStoreAndShowsItsCounts) {
    write_documents();
    write_settings(SettingsMap{{"directory", library().toStdString()}});
    tolvarisGUI& app = start();
    EXPECT_EQ(app.db_status_var,
              QStringLiteral("No database found \u2014 click 'Update Database' to build"));

    run_update(app);
    // The streamed text is evaluated only when the expectation fails, that is when messages_ has
    // an element, so front() is not called on an empty list.
    EXPECT_TRUE(messages_.empty()) << messages_.front().text.toStdString();
    EXPECT_TRUE(app.status_bar().status().startsWith(
        QStringLiteral("Updated 2 files. 2 docs, 4 cards cached.")))
        << app.status_bar().status().toStdString();
    // The built-in converter keeps highlights: no pandoc warning.
    EXPECT_FALSE(app.status_bar().status().contains(QStringLiteral("drops highlighting")));
    EXPECT_EQ(app.header().db_status_label()->text(),
              QStringLiteral("Database loaded: 2 documents, 4 cards cached"));
    // Once the update is over the store is open, both buttons are usable again, the progress is
    // back at 0 and polling has stopped.
    EXPECT_TRUE(app.library()->db);
    EXPECT_TRUE(app.search_bar().search_button()->isEnabled());
    EXPECT_TRUE(app.header().update_button()->isEnabled());
    EXPECT_EQ(app.status_bar().progress(), 0);
    EXPECT_FALSE(app.is_polling());
    EXPECT_EQ(read_settings()["directory"], library().toStdString()) << "settings saved at the end";

    // Nothing changed on disk since the first run, so the second converts no file and reports the
    // counts of the existing store.
    run_update(app);
    // section() returns what stands before the first " pandoc", or the whole text if there is
    // none, so the comparison holds with or without a pandoc remark at the end.
    EXPECT_EQ(app.status_bar().status().section(QStringLiteral(" pandoc"), 0, 0),
              QStringLiteral("Database up to date (2 docs, 4 cards)"));
}

// Walks through the preconditions in the order the update checks them: a directory is chosen, it
// exists, pandoc can be found. Each step repairs the previous one, and the message count rises by
// exactly one each time, from 1 to 3.
TEST_F(LibraryTest, PreconditionsStopTheUpdateWithTheirBoxes) {
    write_settings(SettingsMap{{"converter", "pandoc"}});
    tolvarisGUI& app = start();
    app._start_db_update();
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Error"));
    EXPECT_EQ(messages_[0].text, QStringLiteral("Please select a directory first."));

    const QString missing = temp_dir_.filePath(QStringLiteral("missing"));
    app.library().set(&LibraryValues::directory, missing);
    app._start_db_update();
    ASSERT_EQ(messages_.size(), 2U);
    EXPECT_EQ(messages_[1].text, QStringLiteral("Directory not found: ") + missing);

    write_documents();
    app.library().set(&LibraryValues::directory, library());
    const QByteArray path = qgetenv("PATH");
    // With PATH reduced to the temporary folder no pandoc can be found. PATH is put back before
    // the next ASSERT, which could leave the test and let the changed value reach later tests.
    qputenv("PATH", temp_dir_.path().toUtf8());
    app._start_db_update();
    qputenv("PATH", path);
    ASSERT_EQ(messages_.size(), 3U);
    EXPECT_EQ(messages_[2].title, QStringLiteral("Pandoc Not Found"));
    EXPECT_TRUE(messages_[2].text.startsWith(QStringLiteral("Pandoc is required.")));
    EXPECT_FALSE(app.db_update_running());
    EXPECT_TRUE(app.search_bar().search_button()->isEnabled());

    // Only the flag is set, no server is contacted. The update then ends with a status line and no
    // box, so the message count stays at 3.
    app.server().set(&ServerConnectionValues::connected, true);
    app._start_db_update();
    EXPECT_EQ(app.status_bar().status(), QStringLiteral("Database is managed server-side"));
    EXPECT_EQ(messages_.size(), 3U);
}

TEST_F(LibraryTest, BuiltinConverterNeedsNoPandocAndPandocChoiceWarnsWhenOld) {
    write_documents();
    write_settings(SettingsMap{{"directory", library().toStdString()}});
    tolvarisGUI& app = start();
    EXPECT_EQ(app.library()->converter, QStringLiteral("builtin"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", temp_dir_.path().toUtf8());
    // The whole update runs without pandoc on PATH. A failed ASSERT inside run_update() returns to
    // this point, so PATH is restored in that case as well.
    run_update(app);
    qputenv("PATH", path);
    EXPECT_TRUE(messages_.empty()) << messages_.front().text.toStdString();
    EXPECT_TRUE(app.status_bar().status().startsWith(QStringLiteral("Updated 2 files.")))
        << app.status_bar().status().toStdString();

    // Choosing pandoc converts everything again, and an old pandoc is named.
    app.library().set(&LibraryValues::converter, QStringLiteral("pandoc"));
    // Looks for pandoc on the restored PATH. The skip covers just the second half; the checks of
    // the built-in converter have already run.
    if (!check_pandoc().ok)
        GTEST_SKIP() << "pandoc is not installed";
    run_update(app);
    EXPECT_TRUE(app.status_bar().status().startsWith(QStringLiteral("Updated 2 files.")))
        << app.status_bar().status().toStdString();
    // Comparing two booleans tests both directions: the warning must appear with a pandoc that
    // cannot keep highlights and must be absent with one that can.
    EXPECT_EQ(app.status_bar().status().contains(QStringLiteral("drops highlighting")),
              !check_pandoc().highlights_supported);
}

TEST_F(LibraryTest, FolderWithoutDocumentsSaysSoAndGetsNoStore) {
    // The folder exists but is empty, so the update passes the directory checks, really starts,
    // and ends by finding nothing to index.
    ASSERT_TRUE(QDir().mkpath(library()));
    write_settings(SettingsMap{{"directory", library().toStdString()}});
    tolvarisGUI& app = start();
    run_update(app);
    EXPECT_EQ(app.status_bar().status().section(QStringLiteral(" pandoc"), 0, 0),
              QStringLiteral("No .docx files found in ") + library());
    EXPECT_FALSE(QFile::exists(QDir(library()).filePath(QStringLiteral("tolvaris_cache.db"))));
    EXPECT_EQ(app.db_status_var,
              QStringLiteral("No database found \u2014 click 'Update Database' to build"));
}

TEST_F(LibraryTest, DocumentsWithoutCardsAreCountedAndListedInTheTooltip) {
    write_documents();
    DocxBuilder notes;
    // Text without a heading yields no card. The file therefore counts among the 3 updated files
    // but not among the 2 documents, and its name appears in the status detail.
    notes.text(QStringLiteral("Only notes, no tags."));
    ASSERT_TRUE(notes.write(QDir(library()).filePath(QStringLiteral("Notes.docx"))));
    write_settings(SettingsMap{{"directory", library().toStdString()}});
    tolvarisGUI& app = start();
    run_update(app);
    EXPECT_TRUE(app.status_bar().status().startsWith(
        QStringLiteral("Updated 3 files. 2 docs, 4 cards cached. 1 document gave no cards or was "
                       "skipped.")))
        << app.status_bar().status();
    EXPECT_TRUE(app.status_bar().status_detail().startsWith(QStringLiteral("Notes.docx \u2014 ")))
        << app.status_bar().status_detail();
    app.set_status(QStringLiteral("Next message"));
    EXPECT_TRUE(app.status_bar().status_detail().isEmpty()) << "the list belongs to its message";
}

// A library whose store file is 4096 bytes of the letter x. The size doubles as a mark: a file
// that still has 4096 bytes is the damaged one, untouched or moved.
class DamagedStore : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        write_documents();
        QFile damaged(store_path());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(4096, 'x'));
        damaged.close();
        write_settings(SettingsMap{{"directory", library().toStdString()}});
    }
    QString store_path() const {
        return QDir(library()).filePath(QStringLiteral("tolvaris_cache.db"));
    }
    // Finds damaged stores that were moved aside. The pattern leaves the time stamp in the name
    // open, since a test cannot know it beforehand.
    QStringList set_aside() const {
        return QDir(library()).entryList({QStringLiteral("tolvaris_cache.damaged-*.db")});
    }
};

TEST_F(DamagedStore, SearchSaysTheStoreIsDamagedAndHowToRebuildIt) {
    tolvarisGUI& app = start();
    app.search_bar().set_search_text(QStringLiteral("extinction"));
    // The box is expected without any waiting, so the damage has to be noticed before a background
    // search begins; is_polling() confirms that none did.
    app._start_search();
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].text,
              QStringLiteral("The database in this folder is damaged and cannot be searched. "
                             "Click 'Update Database' to move it aside and build a new one."));
    EXPECT_FALSE(app.is_polling());
}

TEST_F(DamagedStore, UpdateDeclinedLeavesTheFileAsItWas) {
    tolvarisGUI& app = start();
    // question_answer_ keeps the fixture's default, which counts as a no. Declining must start no
    // update, and the file must stay under its own name with its old size.
    app._start_db_update();
    ASSERT_EQ(questions_.size(), 1U);
    EXPECT_EQ(questions_[0].title, QStringLiteral("Damaged Database"));
    EXPECT_FALSE(app.db_update_running());
    EXPECT_EQ(QFileInfo(store_path()).size(), 4096);
    EXPECT_TRUE(set_aside().isEmpty());
    EXPECT_TRUE(app.search_bar().search_button()->isEnabled());
}

TEST_F(DamagedStore, UpdateMovesTheFileAsideWithATimeStampAndBuildsANewStore) {
    // Agrees in advance, because the question is asked and answered inside the call that starts
    // the update.
    question_answer_ = true;
    tolvarisGUI& app = start();
    run_update(app);
    EXPECT_TRUE(messages_.empty()) << messages_.front().text;
    ASSERT_EQ(set_aside().size(), 1);
    // The question already names the file that the damaged store is moved to, so the name is fixed
    // before the user answers and used unchanged afterwards.
    EXPECT_TRUE(questions_[0].text.contains(set_aside().front())) << questions_[0].text;
    EXPECT_EQ(QFileInfo(QDir(library()).filePath(set_aside().front())).size(), 4096)
        << "the damaged file is kept, not deleted";
    EXPECT_EQ(app.db_status_var, QStringLiteral("Database loaded: 2 documents, 4 cards cached"));
    EXPECT_TRUE(app.header().update_button()->isEnabled());
    EXPECT_EQ(app.status_bar().progress(), 0);
}

// The braces around the DocumentDatabase end its life before the window starts, leaving an empty
// store on disk. Choosing the folder opens that store but indexes nothing, hence 0 documents
// although two .docx files lie there.
TEST_F(LibraryTest, ChoosingAFolderOpensItsStoreAndRemembersIt) {
    write_documents();
    { DocumentDatabase created(library()); }
    tolvarisGUI& app = start();
    // An empty string stands for a cancelled chooser. The lambda returns a QString, so it can use
    // EXPECT but not ASSERT, which needs a void function.
    app.directory_chooser = [](const QString& title, const QString&) {
        EXPECT_EQ(title, QStringLiteral("Select Directory to Search"));
        return QString();
    };
    app._browse_directory();
    EXPECT_TRUE(app.library()->directory.isEmpty()) << "a cancelled chooser changes nothing";

    app.directory_chooser = [this](const QString&, const QString&) { return library(); };
    app._browse_directory();
    EXPECT_EQ(app.library()->directory, library());
    EXPECT_EQ(app.library()->directory, library());
    EXPECT_EQ(app.db_status_var, QStringLiteral("Database loaded: 0 documents, 0 cards cached"));
    EXPECT_EQ(read_settings()["directory"], library().toStdString());
}

// The results on screen stay through an update; a result whose document was
// indexed again names a card id that no longer exists.
TEST_F(LibraryTest, ResultOfAReindexedDocumentIsShownAsChangedAfterAnUpdate) {
    write_documents();
    write_settings(SettingsMap{{"directory", library().toStdString()}});
    tolvarisGUI& app = start();
    run_update(app);
    app.search().hide_duplicates = false; // the four cards share one body
    app.search_bar().set_search_text(QStringLiteral("extinction"));
    app._start_search();
    // The search runs in the background; the search button coming back marks its end, and only
    // then are the results complete.
    ASSERT_TRUE(wait_until([&app] { return app.search_bar().search_enabled(); }));
    ASSERT_EQ(app.search().results.size(), 4);

    // Aff.docx changes on disk and is indexed again.
    DocxBuilder doc;
    // The replacement has one card, with a new tag and body and without the word "extinction", so
    // neither old Aff result has a card left to show.
    doc.heading(4, QStringLiteral("A new Aff tag"));
    doc.paragraph(QString(), {{QStringLiteral("Brown 21"), DocxRun::Bold}});
    doc.text(QStringLiteral("Different words altogether."));
    const QString aff = QDir(library()).filePath(QStringLiteral("Aff.docx"));
    ASSERT_TRUE(doc.write(aff));
    QFile file(aff);
    // setFileTime() needs an open file. ReadWrite keeps the content just written, while WriteOnly
    // alone would truncate it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Moves the modification time a minute ahead, so it differs from the first version's even if
    // both were written within the same clock tick.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                 QFileDevice::FileModificationTime));
    file.close();
    run_update(app);
    ASSERT_EQ(app.search().results.size(), 4) << "the results on screen stay";

    int aff_index = -1;
    int neg_index = -1;
    // The conditional picks which variable receives idx, so each ends up with the last result of
    // its document, whatever the order. A value still at -1 means that document had no result.
    for (int idx = 0; idx < app.search().results.size(); ++idx)
        (app.search().results[idx].file_name == QStringLiteral("Aff.docx") ? aff_index
                                                                           : neg_index) = idx;
    ASSERT_GE(aff_index, 0);
    ASSERT_GE(neg_index, 0);

    // A known text on the clipboard shows later that the refused copy wrote nothing, not even an
    // empty string.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    app._select_result(aff_index);
    EXPECT_TRUE(app.preview_pane().page().contains(QStringLiteral("changed since the search")));
    app._copy_plain();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Card Changed"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"))
        << "no card without its body is copied";

    app._select_result(neg_index);
    EXPECT_TRUE(app.preview_pane().page().contains(QStringLiteral("of everything we know")))
        << "a result of an unchanged document still shows its card";
}

} // namespace
} // namespace tolvaris::testing
