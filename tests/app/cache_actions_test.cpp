// The window's cache-file actions on their own: the component with its hooks
// pointing at a test's state, real stores and real files underneath.

#include "app/output/cache_actions.h"
#include "qt_print.h"
#include "store/document_database.h"
#include "test_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace tolvaris::testing {
namespace {

// One message box as a hook recorded it. The defaulted comparison checks kind, title and text
// together, so a test can compare the whole list of boxes in one expectation and also catch a box
// too many.
struct Box {
    QString kind; // "error" or "info"
    QString title;
    QString text;
    bool operator==(const Box&) const = default;
};

// GoogleTest finds this overload through the namespace of Box and calls it when a comparison
// fails, so the failure shows the texts instead of raw bytes.
void PrintTo(const Box& box, std::ostream* out) {
    *out << box.kind.toStdString() << " '" << box.title.toStdString()
         << "': " << box.text.toStdString();
}

// Stands in for the window: each hook reads or writes a member of the fixture through the captured
// this pointer. A test therefore changes store_, directory_, busy_ or chosen_ between two calls
// and the same actions_ object sees the new value at its next call.
class CacheActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the two temporary folders later file checks would fail for unrelated reasons, so
        // SetUp stops here and GoogleTest skips the test body.
        ASSERT_TRUE(empty_.isValid() && files_.isValid());
        CacheActionHooks hooks;
        // Looked up at call time, so a null store_ means that no database is loaded, which is the
        // state before open_library().
        hooks.open_store = [this] { return store_; };
        hooks.directory = [this] { return directory_; };
        hooks.store_busy = [this] { return busy_; };
        hooks.set_status = [this](const QString& text) { status_ = text; };
        hooks.show_error = [this](const QString& title, const QString& text) {
            boxes_.push_back({QStringLiteral("error"), title, text});
        };
        hooks.show_info = [this](const QString& title, const QString& text) {
            boxes_.push_back({QStringLiteral("info"), title, text});
        };
        // Counts the call and opens the store if the folder now has one. After an import into a
        // folder without a store, this is the one place that fills store_, so a non-null store_
        // there proves that the hook ran.
        hooks.check_db_status = [this] {
            ++status_checks_;
            if (DocumentDatabase::exists_in(directory_))
                store_ = std::make_shared<DocumentDatabase>(directory_);
        };
        // Records title, suggested file name and filters as one string. The suggestion is cut down
        // to its file name so that the expected text does not depend on the folder it points to.
        hooks.choose_save_file = [this](const QString& title, const QString& suggested,
                                        const QString& filters) {
            dialogs_.push_back(title + QLatin1Char('|') + QFileInfo(suggested).fileName() +
                               QLatin1Char('|') + filters);
            return chosen_;
        };
        // Opening suggests no file name, so an entry has two parts here and three for saving.
        hooks.choose_open_file = [this](const QString& title, const QString& filters) {
            dialogs_.push_back(title + QLatin1Char('|') + filters);
            return chosen_;
        };
        actions_ = std::make_unique<CacheActions>(hooks, ButtonLook{}, QFont());
    }

    // Lets a started export or import finish on its worker and report.
    void settle() const {
        // No event loop runs in these tests, so queued events are delivered by hand until
        // running() turns false. The 20 seconds bound a worker that hangs, and the test then fails
        // instead of blocking the suite.
        QDeadlineTimer deadline(20000);
        while (actions_->running() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A fatal assertion returns only from the function it stands in, so after a timeout the
        // failure is recorded but the calling test goes on to its next line.
        ASSERT_FALSE(actions_->running());
    }

    // A library folder with a store of two documents.
    void open_library() {
        // One card per document, so the expected export counts are 2 documents and 2 cards.
        library_.add_document(QStringLiteral("Aff.docx"),
                              {make_card({.tag = "Aff tag", .body = "aff body words"})});
        library_.add_document(QStringLiteral("Neg.docx"),
                              {make_card({.tag = "Neg tag", .body = "neg body words"})});
        directory_ = library_.directory();
        // Needs the documents in place first: directory_ and store_ both refer to the folder that
        // library_ filled above.
        store_ = std::make_shared<DocumentDatabase>(directory_);
    }

    // A cache file of one document with two cards, from another folder.
    QString make_cache(const QString& collection) {
        // The source store is local to this function, so the caller gets only the exported file.
        // Its document name differs from Aff.docx and Neg.docx, which makes it new to a folder
        // filled by open_library().
        TestStore source;
        source.add_document(QStringLiteral("Shared.docx"),
                            {make_card({.tag = "One", .body = "first body"}),
                             make_card({.tag = "Two", .body = "second body"})});
        // The name is fixed, so a second call in one test would write to the same path. The status
        // texts expect it as shared.tolvaris.
        const QString path = QDir(files_.path()).filePath(QStringLiteral("shared.tolvaris"));
        source.db().export_cache(path, collection);
        return path;
    }

    // Members are destroyed in reverse order: actions_ goes first, while the state its hooks point
    // at still exists, then store_ is released before the folders are removed. Keep actions_ last
    // and the folders ahead of store_.
    TestStore library_;
    QTemporaryDir empty_; // a folder without a store
    QTemporaryDir files_;
    std::shared_ptr<DocumentDatabase> store_;
    QString directory_;
    // What the store_busy hook answers. Setting it by hand gives the refusal without a real
    // writer.
    bool busy_ = false;
    QString status_;
    // Boxes add up over a test. A test with several steps clears the list before a step whose
    // exact boxes it checks.
    std::vector<Box> boxes_;
    std::vector<QString> dialogs_;
    QString chosen_; // what the file dialogs return
    // Calls of the check_db_status hook: one after the import that creates a store, none after
    // refused or failed imports.
    int status_checks_ = 0;
    std::unique_ptr<CacheActions> actions_;
};

TEST_F(CacheActionsTest, ExportWritesTheFileAndReportsItsCounts) {
    open_library();
    // The dialog returns the name as typed, so the action has to add the suffix itself.
    chosen_ = QDir(files_.path()).filePath(QStringLiteral("team share")); // no suffix typed
    actions_->export_button()->click();
    settle();
    EXPECT_EQ(dialogs_, std::vector<QString>{QStringLiteral(
                            "Export Cache|tolvaris_cache_export.tolvaris|TOLVARIS Cache "
                            "(*.tolvaris);;All files (*)")});
    // The file is expected at the typed name plus suffix, here "team share.tolvaris". Reading its
    // counts back from disk checks the file itself and not just the reported text.
    const QString written = chosen_ + QStringLiteral(".tolvaris");
    EXPECT_EQ(DocumentDatabase::get_cache_info(written), (CacheInfo{QString(), 2, 2}));
    EXPECT_EQ(status_, QStringLiteral("Exported 2 docs, 2 cards to team share.tolvaris"));
    EXPECT_EQ(boxes_, (std::vector<Box>{{QStringLiteral("info"), QStringLiteral("Export Complete"),
                                         QStringLiteral("Exported 2 documents and 2 cards.\n\n"
                                                        "Share this .tolvaris file with others "
                                                        "\u2014\nthey can import it with 'Import "
                                                        "Cache'.")}}));
}

// What stops an export before or instead of writing anything.
TEST_F(CacheActionsTest, ExportStopsWithoutStoreOnCancelWhileBusyAndOnFailure) {
    // store_ is still null here. The error has to come before the save dialog, which is why
    // dialogs_ must stay empty.
    actions_->_export_cache();
    settle();
    EXPECT_EQ(boxes_, (std::vector<Box>{{QStringLiteral("error"), QStringLiteral("No Database"),
                                         QStringLiteral("No database loaded. Update the database "
                                                        "first.")}}));
    EXPECT_TRUE(dialogs_.empty());

    open_library();
    boxes_.clear();
    // An empty path is how the choosers report a cancel. The dialog was opened, so dialogs_ grows
    // to 1, but neither an error nor a success box may follow.
    chosen_.clear(); // the user cancels
    actions_->_export_cache();
    settle();
    EXPECT_EQ(dialogs_.size(), 1u);
    EXPECT_TRUE(boxes_.empty());

    // dialogs_ is not cleared after the cancel step, so a size that is still 1 means the busy
    // check came before a second dialog.
    busy_ = true;
    actions_->_export_cache();
    settle();
    EXPECT_EQ(dialogs_.size(), 1u) << "no dialog while the store is written";
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Export Error"));
    // Only the beginning is compared, which leaves the wording after the reason free to change.
    EXPECT_TRUE(boxes_[0].text.startsWith(
        QStringLiteral("Could not export cache:\nThe database is being updated.")));

    busy_ = false;
    boxes_.clear();
    // The user picks the open store's own file as the export target. Writing there would replace
    // the data being exported, so the export must be refused and the file left alone.
    chosen_ = store_->db_path();
    // Taken before the attempt so that the file can be compared byte for byte afterwards. A file
    // that cannot be read gives an empty array.
    const QByteArray before = [&] {
        QFile file(chosen_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    actions_->_export_cache();
    settle();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Export Error"));
    EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("Could not export cache:\nCannot export "
                                                         "to ")))
        << boxes_[0].text.toStdString();
    // The store must still answer queries through the open handle, besides having the same bytes
    // on disk.
    EXPECT_EQ(store_->get_card_count(), 2);
    QFile after(chosen_);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
    EXPECT_EQ(status_, QStringLiteral("Cache export failed"));
}

// directory_ names a folder without a store and store_ is null, so the import must create the
// database and then have the status hook open it. The collection name comes from the cache file
// and shows up in the final message.
TEST_F(CacheActionsTest, ImportIntoAFolderWithoutStoreCreatesItAndNamesTheCollection) {
    chosen_ = make_cache(QStringLiteral("briefs"));
    directory_ = empty_.path();
    actions_->import_button()->click();
    settle();
    EXPECT_EQ(dialogs_,
              std::vector<QString>{QStringLiteral(
                  "Import Cache|TOLVARIS Cache (*.tolvaris);;Pendrel Cache (legacy) (*.pendrel);;"
                  "SQLite Database (*.db);;All files (*)")});
    EXPECT_TRUE(DocumentDatabase::exists_in(directory_));
    EXPECT_EQ(status_checks_, 1);
    ASSERT_TRUE(store_);
    // The cache holds one document with two cards, so the new store has 2 cards while the status
    // counts 1 document.
    EXPECT_EQ(store_->get_card_count(), 2);
    EXPECT_EQ(status_, QStringLiteral("Imported 1 docs, 2 cards from shared.tolvaris"));
    EXPECT_EQ(boxes_, (std::vector<Box>{{QStringLiteral("info"), QStringLiteral("Import Complete"),
                                         QStringLiteral("Imported 1 new documents (2 cards) into "
                                                        "collection 'briefs'.\n\nDocuments already "
                                                        "in that collection were skipped.")}}));

    // The same file goes into the same collection again. Its only document is already there, so
    // the message reports 0 new documents and 0 cards and no error.
    boxes_.clear();
    actions_->_import_cache();
    settle();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("Imported 0 new documents (0 cards) into "
                                                         "collection 'briefs'.")));
}

// A cache exported with an empty collection name must give a message without the "into collection"
// part, rather than one with empty quotes.
TEST_F(CacheActionsTest, ImportWithoutCollectionNameOmitsIt) {
    open_library();
    chosen_ = make_cache(QString());
    actions_->_import_cache();
    settle();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("Imported 1 new documents (2 cards).\n\nDocuments "
                                             "already in that collection were skipped."));
    // Counts documents, not cards: the 2 of open_library() plus the imported one make 3, while the
    // cards would come to 4.
    EXPECT_EQ(store_->get_cached_count(), 3);
}

TEST_F(CacheActionsTest, ImportStopsWithoutFolderOnCancelWhileBusyAndOnABadFile) {
    // A file is chosen beforehand, so the missing folder is the only thing that can stop this
    // import.
    chosen_ = make_cache(QString());
    actions_->_import_cache();
    settle();
    EXPECT_EQ(boxes_, (std::vector<Box>{{QStringLiteral("error"), QStringLiteral("No Directory"),
                                         QStringLiteral("Please select a directory first.\nThe "
                                                        "imported cards will be added to that "
                                                        "directory's database.")}}));

    directory_ = empty_.path();
    boxes_.clear();
    // The folder is now set, which leaves the busy store as the one reason to refuse.
    busy_ = true;
    actions_->_import_cache();
    settle();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Import Error"));

    busy_ = false;
    boxes_.clear();
    // Plain text under a cache's suffix, so the refusal has to come from the content and not from
    // the file name.
    chosen_ = QDir(files_.path()).filePath(QStringLiteral("notes.tolvaris"));
    QFile junk(chosen_);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(5000, 'n'));
    // Closing flushes the buffered bytes, so the import reads all 5000 of them.
    junk.close();
    actions_->_import_cache();
    settle();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("Import Error"));
    EXPECT_TRUE(boxes_[0].text.startsWith(QStringLiteral("Could not import cache:\n")));
    EXPECT_TRUE(boxes_[0].text.contains(QStringLiteral("is not a usable cache file")));
    EXPECT_FALSE(DocumentDatabase::exists_in(directory_)) << "the store made for it is gone";
    EXPECT_EQ(status_, QStringLiteral("Cache import failed"));
    // The count is not reset between the three steps, so zero covers the missing folder, the busy
    // store and the unusable file.
    EXPECT_EQ(status_checks_, 0);
}

TEST_F(CacheActionsTest, TheWindowSetsBothButtons) {
    EXPECT_TRUE(actions_->export_button()->isEnabled());
    // The first argument belongs to the export button and the second to the import button. Passing
    // opposite values both ways round would expose swapped arguments.
    actions_->set_buttons_enabled(false, true);
    EXPECT_FALSE(actions_->export_enabled());
    EXPECT_TRUE(actions_->import_button()->isEnabled());
    actions_->set_buttons_enabled(true, false);
    EXPECT_TRUE(actions_->export_button()->isEnabled());
    EXPECT_FALSE(actions_->import_button()->isEnabled());
    EXPECT_EQ(actions_->export_button()->text(), QStringLiteral("Export Cache\u2026"));
    EXPECT_EQ(actions_->import_button()->text(), QStringLiteral("Import Cache\u2026"));
}

} // namespace
} // namespace tolvaris::testing
