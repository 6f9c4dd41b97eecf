#include "search/store_frequency.h"

#include "search/card_search.h"
#include "search/search_results.h"
#include "test_store.h"

#include <SQLiteCpp/Database.h>

#include <QFile>

#include "qt_print.h"

#include <gtest/gtest.h>

namespace tolvaris {
namespace {

using tolvaris::testing::make_card;
using tolvaris::testing::TestStore;

QString q(const char* text) {
    return QString::fromUtf8(text);
}

// The frequency of the hit whose body is `body`, as a search for `word` finds it.
int frequency_of(TestStore& store, const StoreFrequencies& kept, const char* word,
                 const char* body) {
    SearchRequest request;
    request.query = q(word);
    request.emphasized_only = false;
    request.hide_duplicates = false;
    for (const HitRow& hit : find_card_hits(store.db(), request, &kept).rows())
        if (hit.fingerprint == content_fingerprint(q(body)))
            return hit.db_frequency;
    return 0;
}

// Twenty cards, each a hit for "plenty", one of them a hit for "lonely" too.
void fill(TestStore& store) {
    QList<ExtractedCard> cards;
    for (int body_no = 0; body_no < 19; ++body_no) {
        const QByteArray body = "plenty " + QByteArray::number(body_no);
        cards.append(make_card({.tag = "T", .body = body.constData(), .emphasized = "x"}));
    }
    cards.append(make_card({.tag = "T", .body = "plenty lonely", .emphasized = "x"}));
    store.add_document(q("first.docx"), cards);
}

std::string store_file(TestStore& store) {
    return store.db().db_path().toStdString();
}

// Counts kept for a store that is written while they are held: used while the
// file is unchanged, never used once a commit changed it.
TEST(FollowedFrequencyTest, KeptWhileUnchangedAndNeverStale) {
    TestStore store;
    fill(store);
    const StoreFrequencies kept(store_file(store));
    EXPECT_EQ(frequency_of(store, kept, "plenty", "plenty 3"), 1);
    EXPECT_EQ(frequency_of(store, kept, "plenty", "plenty 4"), 1);
    EXPECT_EQ(kept.reads(), 1) << "the second search read the counts again";

    // A narrow search after a commit counts its own hits in the store and
    // leaves the kept counts for a broad one to read again.
    store.add_document(q("second.docx"),
                       {make_card({.tag = "T", .body = "plenty lonely", .emphasized = "x"})});
    EXPECT_EQ(frequency_of(store, kept, "lonely", "plenty lonely"), 2);
    EXPECT_EQ(kept.reads(), 1);
    store.add_document(q("third.docx"),
                       {make_card({.tag = "T", .body = "plenty 3", .emphasized = "x"})});
    EXPECT_EQ(frequency_of(store, kept, "plenty", "plenty 3"), 2);
    EXPECT_EQ(frequency_of(store, kept, "plenty", "plenty lonely"), 2);
    EXPECT_EQ(kept.reads(), 2);

    // Read ahead of the search: the search takes them as they are.
    store.add_document(q("fourth.docx"),
                       {make_card({.tag = "T", .body = "plenty 3", .emphasized = "x"})});
    kept.prepare(store.db());
    EXPECT_EQ(kept.reads(), 3);
    EXPECT_EQ(frequency_of(store, kept, "plenty", "plenty 3"), 3);
    EXPECT_EQ(kept.reads(), 3);
}

// The version changes with each commit and with a file put in the store's
// place; a file whose commits it cannot see has none, and its counts are
// never kept.
TEST(FollowedFrequencyTest, VersionSeesEveryCommit) {
    TestStore store;
    fill(store);
    const std::string file = store_file(store);
    const std::optional<StoreVersion> before = read_store_version(file);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(read_store_version(file), before);
    store.add_document(q("second.docx"), {make_card({.tag = "T", .body = "b", .emphasized = "x"})});
    const std::optional<StoreVersion> after = read_store_version(file);
    ASSERT_TRUE(after.has_value());
    EXPECT_NE(after->change_counter, before->change_counter);

    const std::string copy = file + ".copy";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(file), QString::fromStdString(copy)));
    const std::optional<StoreVersion> copied = read_store_version(copy);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->change_counter, after->change_counter);
    EXPECT_NE(copied, after) << "another file with the same commit count";

    EXPECT_FALSE(read_store_version(file + ".missing").has_value());
    {
        SQLite::Database wal(copy, SQLite::OPEN_READWRITE);
        wal.exec("PRAGMA journal_mode = WAL");
    }
    EXPECT_FALSE(read_store_version(copy).has_value());
    const StoreFrequencies unseen(copy);
    unseen.prepare(store.db());
    EXPECT_EQ(unseen.reads(), 0);
}

} // namespace
} // namespace tolvaris
