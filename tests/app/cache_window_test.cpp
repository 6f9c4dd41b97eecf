// The cache actions in the window: placed beside the library controls, fed
// with the window's store and folder, and refused while the store is written.

#include "app_fixture.h"

#include "app/output/cache_actions.h"
#include "app/window/header_bar.h"
#include "app/window/status_bar.h"
#include "qt_print.h"
#include "store/document_database.h"
#include "test_store.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace tolvaris::testing {
namespace {

class CacheWindowTest : public AppFixture {
protected:
    QString folder(const char* name) const { return temp_dir_.filePath(QLatin1String(name)); }

    tolvarisGUI& start_in_library() {
        library_.add_document(QStringLiteral("Aff.docx"),
                              {make_card({.tag = "Aff tag", .body = "warming causes extinction"})});
        library_.add_document(QStringLiteral("Neg.docx"),
                              {make_card({.tag = "Neg tag", .body = "deterrence holds"})});
        write_settings(SettingsMap{{"directory", library_.directory().toStdString()}});
        tolvarisGUI& app = start();
        app.cache_actions().set_file_choosers(
            [this](const QString&, const QString&, const QString&) { return chosen_; },
            [this](const QString&, const QString&) { return chosen_; });
        // These cards lack citation markdown, so opening the store started
        // the one-time upgrade; both actions wait for it.
        EXPECT_TRUE(wait_until([&] { return !app._backfill_running->load(); }));
        return app;
    }

    static void settle(tolvarisGUI& app) {
        ASSERT_TRUE(wait_until([&] { return !app.cache_actions().running(); }));
    }

    TestStore library_;
    QString chosen_;
};

TEST_F(CacheWindowTest, ExportAndImportThroughTheWindow) {
    tolvarisGUI& app = start_in_library();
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
    app.directory_chooser = [this](const QString&, const QString&) { return folder("fresh"); };
    app._browse_directory();
    EXPECT_FALSE(app.library()->db);
    app._import_cache();
    settle(app);
    EXPECT_TRUE(app.library()->db);
    EXPECT_EQ(app.header().db_status_label()->text(),
              QStringLiteral("Database loaded: 2 documents, 2 cards cached"));
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Imported 2 docs, 2 cards from share.tolvaris"));
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].kind, MessageKind::info);
    EXPECT_EQ(messages_[1].text, QStringLiteral("Imported 2 new documents (2 cards).\n\nDocuments "
                                                "already in that collection were skipped."));
}

TEST_F(CacheWindowTest, BothAreRefusedWhileTheUpgradeOrAnUpdateWrites) {
    tolvarisGUI& app = start_in_library();
    chosen_ = folder("share.tolvaris");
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
        EXPECT_FALSE(QFile::exists(chosen_)) << what;
    };

    app._backfill_running->store(true);
    expect_refused("one-time upgrade");
    app._backfill_running->store(false);

    app._start_db_update();
    if (app.db_update_running()) { // pandoc is there
        expect_refused("index update");
        // The status check after the update starts the upgrade once more.
        ASSERT_TRUE(wait_until(
            [&] { return !app.db_update_running() && !app._backfill_running->load(); }, 60000));
    }
    const std::size_t before = messages_.size();
    app._export_cache();
    settle(app);
    EXPECT_TRUE(QFile::exists(chosen_));
    EXPECT_EQ(messages_.size(), before + 1);
}

} // namespace
} // namespace tolvaris::testing
