// The cache actions in the window: placed beside the library controls, fed
// with the window's store and folder, and refused while the store is written.

#include "app_fixture.h"

#include "app/cache_actions.h"
#include "app/header_bar.h"
#include "app/status_bar.h"
#include "store/document_database.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace tolvaris::testing {
namespace {

class CacheWindowTest : public AppFixture {
protected:
    QString folder(const char* name) const { return temp_dir.filePath(QLatin1String(name)); }

    // A library folder whose store holds two documents of one card each.
    void build_library() const {
        QDir().mkpath(folder("library"));
        DocumentDatabase store(folder("library"));
        for (const char* name : {"Aff.docx", "Neg.docx"}) {
            const QString path = QDir(folder("library")).filePath(QLatin1String(name));
            QFile doc(path);
            ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
            doc.write("docx");
            doc.close();
            ExtractedCard card;
            card.h4_raw = QStringLiteral("Tag of ") + QLatin1String(name);
            card.body_text = QStringLiteral("warming causes extinction");
            card.emphasized_text = QStringLiteral("extinction");
            store.update_file(path, {card});
        }
    }

    tolvarisGUI& start_in_library() {
        build_library();
        write_settings(SettingsMap{{"directory", folder("library").toStdString()}});
        tolvarisGUI& app = start();
        app.cache_actions().set_file_choosers(
            [this](const QString&, const QString&, const QString&) { return chosen; },
            [this](const QString&, const QString&) { return chosen; });
        return app;
    }

    QString chosen;
};

TEST_F(CacheWindowTest, ExportAndImportThroughTheWindow) {
    tolvarisGUI& app = start_in_library();
    EXPECT_TRUE(app.header().isAncestorOf(&app.cache_actions()));
    EXPECT_TRUE(app.cache_actions().export_button()->isEnabled());

    chosen = folder("share.tolvaris");
    app._export_cache();
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Exported 2 docs, 2 cards to share.tolvaris"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Export Complete"));

    // Another folder, without a store: the import creates it and the window
    // opens it.
    QDir().mkpath(folder("fresh"));
    app.directory_chooser = [this](const QString&, const QString&) { return folder("fresh"); };
    app._browse_directory();
    EXPECT_FALSE(app.db);
    app._import_cache();
    EXPECT_TRUE(app.db);
    EXPECT_EQ(app.header().db_status_label()->text(),
              QStringLiteral("Database loaded: 2 documents, 2 cards cached"));
    EXPECT_EQ(app.status_bar().status(),
              QStringLiteral("Imported 2 docs, 2 cards from share.tolvaris"));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].kind, MessageKind::info);
    EXPECT_EQ(messages[1].text, QStringLiteral("Imported 2 new documents (2 cards).\n\nDocuments "
                                               "already in that collection were skipped."));
}

TEST_F(CacheWindowTest, BothAreRefusedWhileTheUpgradeOrAnUpdateWrites) {
    tolvarisGUI& app = start_in_library();
    chosen = folder("share.tolvaris");
    const auto expect_refused = [&](const char* what) {
        const std::size_t before = messages.size();
        app._export_cache();
        app._import_cache();
        ASSERT_EQ(messages.size(), before + 2) << what;
        EXPECT_EQ(messages[before].title, QStringLiteral("Export Error")) << what;
        EXPECT_EQ(messages[before + 1].title, QStringLiteral("Import Error")) << what;
        EXPECT_TRUE(messages[before].text.contains(QStringLiteral("being updated"))) << what;
        EXPECT_FALSE(QFile::exists(chosen)) << what;
    };

    app._backfill_running->store(true);
    expect_refused("one-time upgrade");
    app._backfill_running->store(false);

    app._start_db_update();
    if (app._db_update_running()) { // pandoc is there
        expect_refused("index update");
        ASSERT_TRUE(wait_until([&] { return !app._db_update_running(); }, 60000));
    }
    const std::size_t before = messages.size();
    app._export_cache();
    EXPECT_TRUE(QFile::exists(chosen));
    EXPECT_EQ(messages.size(), before + 1);
}

} // namespace
} // namespace tolvaris::testing
