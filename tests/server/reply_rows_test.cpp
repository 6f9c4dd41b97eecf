// The search reply as the server writes it, read back as JSON: every text
// a card can hold survives the trip (quotes, back-slashes, control
// characters, non-ASCII), and a cut to max_results keeps the best rows of
// all the databases, in order.

#include "search/card_search.h"
#include "server/library_catalog.h"
#include "server/search_service.h"
#include "test_store.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace tolvaris::server {
namespace {

using testing::CardSpec;
using testing::make_card;
using testing::TestStore;

// Copies a finished store to ROOT/Coll/NAME, where the catalog finds it.
void serve_copy(const TestStore& store, const QTemporaryDir& root, const QString& name) {
    const QString folder = root.filePath(QStringLiteral("Coll/") + name);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/tolvaris_cache.db");
    const std::string sql = "VACUUM INTO '" + file.toStdString() + "'";
    store.exec(sql.c_str());
}

TEST(SearchReplyRows, TextsNeedingEscapesAndTheCutAcrossDatabases) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    TestStore first;
    first.add_document(
        QStringLiteral("Quotes \"and\" \\slashes.docx"),
        {make_card({.tag = "Tag with \"quotes\", a \\ and a\ttab\x01 end",
                    .body = "orbit orbit orbit",
                    .emphasized = "orbit orbit orbit",
                    .citation = "Dupr\xc3\xa9 2021 \xe2\x80\x94 \xf0\x9f\x9b\xb0 \"Sky\"",
                    .h1 = "Line\nbreak"}),
         make_card({.tag = "One mention", .body = "orbit", .emphasized = "orbit"})});
    TestStore second;
    second.add_document(
        QStringLiteral("Second.docx"),
        {make_card(
            {.tag = "Two mentions", .body = "orbit and orbit", .emphasized = "orbit and orbit"})});
    serve_copy(first, root, QStringLiteral("first"));
    serve_copy(second, root, QStringLiteral("second"));
    const LibraryCatalog catalog(root.path().toStdString());
    SearchJob job;
    job.request.query = QStringLiteral("orbit");
    job.databases = {catalog.find_database("Coll/first"), catalog.find_database("Coll/second")};
    ASSERT_NE(job.databases[0], nullptr);
    ASSERT_NE(job.databases[1], nullptr);

    const nlohmann::json all = nlohmann::json::parse(run_search(catalog, job));
    ASSERT_EQ(all.size(), 3u);
    const HitRow local = search_cards(first.db(), job.request).at(0);
    EXPECT_EQ(all[0]["h4_header_raw"], local.h4_raw.toStdString());
    EXPECT_EQ(all[0]["h4_header_raw"], "Tag with \"quotes\", a \\ and a\ttab\x01 end");
    EXPECT_EQ(all[0]["citation_text"], local.citation.toStdString());
    EXPECT_EQ(all[0]["h1_header"], local.h1.toStdString());
    EXPECT_EQ(all[0]["file_name"], local.file_name.toStdString());
    EXPECT_EQ(all[0]["fingerprint"], local.fingerprint.toStdString());

    // Best first over both stores; the cut keeps the first two.
    job.request.max_results = 2;
    const nlohmann::json cut = nlohmann::json::parse(run_search(catalog, job));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0]["match_count"], 3);
    EXPECT_EQ(cut[1]["match_count"], 2);
    EXPECT_EQ(cut[1]["_db_path"], "Coll/second");
    EXPECT_EQ(cut[1]["h4_header_raw"], "Two mentions");
}

} // namespace
} // namespace tolvaris::server
