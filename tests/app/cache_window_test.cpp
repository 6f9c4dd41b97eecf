// The cache actions in the window: placed beside the library controls, fed
// with the window's store and folder, and refused while the store is written.

#include "app_fixture.h"

#include "app/output/cache_actions.h"
#include "app/window/header_bar.h"
#include "app/window/search_bar.h"
#include "app/window/status_bar.h"
#include "qt_print.h"
#include "store/document_database.h"
#include "test_store.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace tolvaris::testing {
namespace {

// Runs the real window on a store of two documents. The base fixture supplies the start of the
// window, its settings, the recorded messages and a temporary folder, while this class replaces
// only the file dialogs.
class CacheWindowTest : public AppFixture {
protected:
    // Only builds a path and creates nothing, so a test can also use it for a file that must not
    // exist yet.
    QString folder(const char* name) const { return temp_dir_.filePath(QLatin1String(name)); }

    tolvarisGUI& start_in_library() {
        library_.add_document(QStringLiteral("Aff.docx"),
                              {make_card({.tag = "Aff tag", .body = "warming causes extinction"})});
        library_.add_document(QStringLiteral("Neg.docx"),
                              {make_card({.tag = "Neg tag", .body = "deterrence holds"})});
        // The window learns its folder from the settings, so the documents and the settings must
        // be written before start().
        write_settings(SettingsMap{{"directory", library_.directory().toStdString()}});
        tolvarisGUI& app = start();
        // Both choosers read chosen_ when they are called, so a test may set or change it after
        // the window has started.
        app.cache_actions().set_file_choosers(
            [this](const QString&, const QString&, const QString&) { return chosen_; },
            [this](const QString&, const QString&) { return chosen_; });
        // These cards lack citation markdown, so opening the store started
        // the one-time upgrade; both actions wait for it.
        EXPECT_TRUE(wait_until([&] { return !app._backfill_running->load(); }));
        return app;
    }

    // A cache file whose import takes a while: 400 documents of 25 cards,
    // made once for the suite.
    static constexpr int kLargeCards = 400 * 25;
    // Static locals are filled on the first call and kept until the program ends, so the tests
    // that need the large file share one export. Tests only read it, and a test that changed it
    // would affect the next one.
    static QString large_cache() {
        // Must be declared before kPath, whose initializer writes into this folder. Being static,
        // it can be used in the lambda without a capture, and it is destroyed after kPath.
        static const QTemporaryDir kFiles;
        static const QString kPath = [] {
            TestStore source;
            // This constructor makes 25 copies of one card. With 400 documents that gives the
            // 10,000 cards of kLargeCards.
            const QList<ExtractedCard> cards(
                25, make_card({.tag = "Shared tag", .body = "a card body of a few plain words"}));
            for (int doc_idx = 0; doc_idx < 400; ++doc_idx)
                source.add_document(QStringLiteral("Doc %1.docx").arg(doc_idx), cards);
            const QString path = QDir(kFiles.path()).filePath(QStringLiteral("large.tolvaris"));
            source.db().export_cache(path);
            return path;
        }();
        return kPath;
    }

    // The raw database file, for checking that a cancelled import changed nothing on disk. A file
    // that cannot be opened gives an empty array.
    [[nodiscard]] QByteArray store_bytes() const {
        QFile file(
            QDir(library_.directory()).filePath(QLatin1String(DocumentDatabase::DB_FILENAME)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Waits on the window's own actions object. A timeout ends only this helper, so the calling
    // test continues with the failure recorded.
    static void settle(tolvarisGUI& app) {
        ASSERT_TRUE(wait_until([&] { return !app.cache_actions().running(); }));
    }

    TestStore library_;
    QString chosen_;
};

TEST_F(CacheWindowTest, ExportAndImportThroughTheWindow) {
    tolvarisGUI& app = start_in_library();
    // The buttons have to sit inside the header, not just exist somewhere in the window.
    EXPECT_TRUE(app.header().isAncestorOf(&app.cache_actions()));
    EXPECT_TRUE(app.cache_actions().export_button()->isEnabled());

    chosen_ = folder("share.tolvaris");
    app._export_cache();
    settle(app);
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Exported 2 docs, 2 cards to share.tolvaris"));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Export Complete")) << messages_[0].text;

    // Another folder, without a store: the import creates it and the window
    // opens it.
    QDir().mkpath(folder("fresh"));
    // Replaces the folder dialog. The folder was created just above but holds no database, so
    // browsing to it leaves the window without a store, as the next check confirms.
    app.directory_chooser = [this](const QString&, const QString&) { return folder("fresh"); };
    app._browse_directory();
    EXPECT_FALSE(app.library()->db);
    app._import_cache();
    settle(app);
    // Set only if the window opened the database that the import created. The header label then
    // repeats the counts from that new store.
    EXPECT_TRUE(app.library()->db);
    EXPECT_EQ(app.header().db_status_label()->text(),
              QStringLiteral("Database loaded: 2 documents, 2 cards cached"));
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Imported 2 docs, 2 cards from share.tolvaris"));
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].kind, MessageKind::info);
    // An export from the window stores no collection name, so the message leaves it out.
    EXPECT_EQ(messages_[1].text, QStringLiteral("Imported 2 new documents (2 cards).\n\nDocuments "
                                                "already in that collection were skipped."));
}

TEST_F(CacheWindowTest, BothAreRefusedWhileTheUpgradeOrAnUpdateWrites) {
    tolvarisGUI& app = start_in_library();
    chosen_ = folder("share.tolvaris");
    // Tries both actions and expects one error from each. Settling after the export keeps the
    // messages in a fixed order, export first, and counting from before lets the helper run
    // several times in one test.
    const auto expect_refused = [&](const char* what) {
        const std::size_t before = messages_.size();
        app._export_cache();
        settle(app);
        app._import_cache();
        settle(app);
        ASSERT_EQ(messages_.size(), before + 2) << what;
        EXPECT_EQ(messages_[before].title, QStringLiteral("Export Error")) << what;
        EXPECT_EQ(messages_[before + 1].title, QStringLiteral("Import Error")) << what;
        EXPECT_TRUE(messages_[before].text.contains(QStringLiteral("being updated"))) << what;
        // The export target must not appear: a refusal has to come before the file is created.
        EXPECT_FALSE(QFile::exists(chosen_)) << what;
    };

    // Sets the flag by hand in place of a real upgrade, so the refusal does not depend on timing.
    // start_in_library() has already waited for the real one to end.
    app._backfill_running->store(true);
    expect_refused("one-time upgrade");
    app._backfill_running->store(false);

    app._start_db_update();
    // Where the update cannot start, this part is skipped and the test still checks the final
    // export.
    if (app.db_update_running()) { // pandoc is there
        expect_refused("index update");
        // The status check after the update starts the upgrade once more.
        ASSERT_TRUE(wait_until(
            [&] { return !app.db_update_running() && !app._backfill_running->load(); }, 60000));
    }
    // With both writers finished, the same path that was refused before must now be written, with
    // one more message.
    const std::size_t before = messages_.size();
    app._export_cache();
    settle(app);
    EXPECT_TRUE(QFile::exists(chosen_));
    EXPECT_EQ(messages_.size(), before + 1);
}

// The import runs on a worker behind a progress box: the window's timers
// keep firing, and nothing else writes the store until it ends.
TEST_F(CacheWindowTest, ImportRunsOnAWorkerWhileTheWindowKeepsWorking) {
    tolvarisGUI& app = start_in_library();
    chosen_ = large_cache();
    // Counts timer events that arrive while the import runs. If the import blocked the UI thread,
    // no timer could fire during it and the count would stay 0.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (app.cache_actions().running())
            ++ticks;
    });
    timer.start();
    app._import_cache();
    // Checked before any events are processed: the call must return with the import still under
    // way. The large cache makes the work last long enough for this.
    ASSERT_TRUE(app.cache_actions().importing()) << "the import ran on the UI thread";
    const QProgressDialog* progress = app.cache_actions().progress_dialog();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(app.header().update_button()->isEnabled());
    EXPECT_FALSE(app.cache_actions().export_button()->isEnabled());
    EXPECT_FALSE(app.cache_actions().import_button()->isEnabled());
    EXPECT_FALSE(app.search_bar().search_button()->isEnabled());
    // Calls the update directly, past the disabled button, to show that the start itself refuses
    // and explains why in the status bar.
    app._start_db_update();
    EXPECT_FALSE(app.db_update_running());
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Please wait for the cache export or import to finish"));

    settle(app);
    EXPECT_GT(ticks, 0);
    // The box has to be gone once the import ends, so the progress pointer taken above must not be
    // used from here on.
    EXPECT_EQ(app.cache_actions().progress_dialog(), nullptr);
    EXPECT_TRUE(app.header().update_button()->isEnabled());
    EXPECT_TRUE(app.cache_actions().import_button()->isEnabled());
    ASSERT_TRUE(app.library()->db);
    // The library's own 2 cards plus 400 times 25 imported ones, 10,002 in all.
    EXPECT_EQ(app.library()->db->get_card_count(), 2 + kLargeCards);
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Imported 400 docs, %1 cards from large.tolvaris").arg(kLargeCards));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Import Complete"));
}

TEST_F(CacheWindowTest, CancelledImportLeavesTheStoreAsItWas) {
    tolvarisGUI& app = start_in_library();
    chosen_ = large_cache();
    // The upgrade has already finished by now, so the import is the only thing left that could
    // change these bytes.
    const QByteArray before = store_bytes();
    app._import_cache();
    QProgressDialog* progress = app.cache_actions().progress_dialog();
    ASSERT_NE(progress, nullptr);
    // The cancel button is reached as a child of the progress box, so the test clicks what a user
    // would click.
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // Must be read before settling, because the box goes away when the import ends. Cancelling is
    // a request, and the box says so until the worker stops.
    EXPECT_EQ(progress->labelText(), QStringLiteral("Cancelling\u2026"));
    settle(app);
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Cache import cancelled; nothing was imported"));
    // The streamed text is evaluated only when the expectation fails, and then the list has a
    // first message, so an empty list is not indexed here.
    EXPECT_TRUE(messages_.empty()) << messages_[0].text;
    // Equal bytes show more than an equal card count: nothing at all of the partial import may
    // remain in the file.
    EXPECT_EQ(store_bytes(), before);
    EXPECT_EQ(app.library()->db->get_card_count(), 2);
    EXPECT_TRUE(app.header().update_button()->isEnabled());
}

} // namespace
} // namespace tolvaris::testing
