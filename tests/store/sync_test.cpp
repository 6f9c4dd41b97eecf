// Keeping the store equal to the folder: stale detection, replacing and
// removing a document's cards, section markdown, collections.

#include "store_fixture.h"

#include <gmock/gmock.h>

namespace tolvaris::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

using SyncTest = StoreTest;
using namespace std::chrono_literals;

// Covers each state a document can be in: unchanged, older, newer, deleted, not yet stored, and
// imported without a file in the folder.
TEST_F(SyncTest, StaleFilesComparesTimesExactlyAndSparesImportedDocuments) {
    DocumentDatabase db(dir());
    const QString same = write_doc(QStringLiteral("same.docx"));
    const QString older = write_doc(QStringLiteral("sub/older.docx"));
    const QString newer = write_doc(QStringLiteral("newer.docx"));
    const QString gone = write_doc(QStringLiteral("gone.docx"));
    for (const QString& path : {same, older, newer, gone})
        db.update_file(path, {make_card(QStringLiteral("T"), QStringLiteral("b"))});
    // A document imported from a cache file lives under its bare name.
    raw().exec("INSERT INTO documents VALUES ('imported.docx', 'imported.docx', 1.0, 'briefs');"
               "INSERT INTO cards (file_path, collection) VALUES ('imported.docx', 'briefs')");
    // The shifts come after storing, so the stored times are the original ones. One millisecond in
    // each direction shows that any difference counts, with no tolerance and no "newer than" test.
    shift_mtime(older, -1ms); // a restored backup counts as a change too
    shift_mtime(newer, 1ms);
    QFile::remove(gone);
    const QString added = write_doc(QStringLiteral("added.docx"));

    const StaleFiles stale = db.get_stale_files({newer, same, added, older});
    // The result keeps the order of the list passed in, with the unchanged file left out.
    EXPECT_EQ(stale.to_convert, (QStringList{newer, added, older}));
    // Both gone.docx and imported.docx are stored but absent from the list. Only the first, stored
    // under a full path, may be dropped; losing the second would destroy cards that no file in the
    // folder can restore.
    EXPECT_EQ(stale.to_drop, QStringList{gone});

    db.delete_files(stale.to_drop);
    // Five documents were stored, the imported one included, and one was dropped. The added file
    // does not count, since get_stale_files only reports it.
    EXPECT_EQ(db.get_cached_count(), 4);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM cards WHERE file_path = '" + gone.toStdString() + "'"),
              "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM cards WHERE file_path = 'imported.docx'"), "1");
}

TEST_F(SyncTest, StoredCardCarriesEveryFieldPlusFingerprintCountAndCollection) {
    DocumentDatabase db(dir());
    const QString doc = write_doc(QStringLiteral("sub/Smith.docx"));
    ExtractedCard card = make_card(QStringLiteral("Tag"), QStringLiteral("One  two\nthree"),
                                   QStringLiteral("**Smith 19** (prof)"));
    card.h2 = QStringLiteral("Hat");
    card.h4_md = QStringLiteral("**Tag**");
    card.is_analytic = true;
    card.citation_year = 2019;
    card.emphasized_text = QStringLiteral("two");
    ExtractedCard bare; // every field absent
    db.update_file(doc, {card, bare}, QStringLiteral("briefs"));

    EXPECT_EQ(scalar("SELECT file_name || '|' || collection || '|' || (last_modified > 0)"
                     " FROM documents"),
              "Smith.docx|briefs|1");
    EXPECT_EQ(scalar("SELECT (file_path = '" + doc.toStdString() +
                     "') || '|' || h1_header || '|' || h2_header || '|' || h3_header || '|' ||"
                     " h4_header_raw || '|' || h4_header_md || '|' || is_analytic || '|' ||"
                     " citation_text || '|' || citation_md || '|' || citation_year || '|' ||"
                     " body_text || '|' || emphasized_text || '|' || fingerprint || '|' ||"
                     " collection || '|' || word_count FROM cards WHERE id = 1"),
              "1|Pocket|Hat|Block|Tag|**Tag**|1|Smith 19 (prof)|**Smith 19** (prof)|2019|"
              "One  two\nthree|two|" +
                  content_fingerprint(card.body_text).toStdString() + "|briefs|3");
    EXPECT_EQ(db.get_section_markdown(1), card.section_md);
    EXPECT_EQ(scalar("SELECT h4_header_raw || '|' || is_analytic || '|' ||"
                     " COALESCE(citation_year, 'null') || '|' || fingerprint || '|' || word_count"
                     " FROM cards WHERE id = 2"),
              "|0|null||0");
}

// Storing a document again deletes its cards and inserts new ones, so a card id is valid only
// until the next update of its document.
TEST_F(SyncTest, StoringAgainReplacesTheCardsUnderNewIds) {
    DocumentDatabase db(dir());
    const QString doc = write_doc(QStringLiteral("a.docx"));
    db.update_file(doc, {make_card(QStringLiteral("T1"), QStringLiteral("old words")),
                         make_card(QStringLiteral("T2"), QStringLiteral("old again"))});
    db.update_file(doc, {make_card(QStringLiteral("T3"), QStringLiteral("new words"))});

    EXPECT_EQ(db.get_cached_count(), 1);
    EXPECT_THAT(strings("SELECT id FROM cards"), ElementsAre("3"));
    // An id that no longer exists gives an empty string, not an error.
    EXPECT_EQ(db.get_section_markdown(1), QString()); // an id of the first store
    EXPECT_THAT(fts_ids("old"), IsEmpty());
    EXPECT_THAT(fts_ids("new"), ElementsAre("3"));

    // An emptied document keeps its row; ids are never handed out again.
    db.update_file(doc, {});
    EXPECT_EQ(db.get_cached_count(), 1);
    EXPECT_EQ(db.get_card_count(), 0);
    db.update_file(doc, {make_card(QStringLiteral("T4"), QStringLiteral("b"))});
    // The cards table was empty just before this, so plain rowids would start again at 1. The id 4
    // shows that the count survives, and an old id can never point to a different card.
    EXPECT_THAT(strings("SELECT id FROM cards"), ElementsAre("4"));
    expect_fts_intact();
}

// Cards are written in multi-row batches; around the batch size every card must
// still land once, in document order, with its own words in the full-text index.
class BatchSizeTest : public StoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(BatchSizeTest, EveryCardIsStoredOnceInDocumentOrder) {
    const int card_total = GetParam();
    DocumentDatabase db(dir());
    const QString doc = write_doc(QStringLiteral("big.docx"));
    QList<ExtractedCard> cards;
    for (int card_idx = 0; card_idx < card_total; ++card_idx) {
        ExtractedCard card = make_card(QStringLiteral("Tag %1").arg(card_idx),
                                       QStringLiteral("body word%1 shared").arg(card_idx));
        // Cards with and without a year alternate, so one batch mixes NULL and real values. A
        // value bound to the wrong row or column would show up in the checks below.
        if (card_idx % 2 == 0)
            card.citation_year = 2000 + card_idx % 20;
        cards.append(card);
    }
    // The second round stores the same cards over the first. The total must not double, and
    // ordering by the new ids must still give document order.
    for (int round = 0; round < 2; ++round) {
        db.update_file(doc, cards);
        // Has to stop the test on a mismatch, because the loop below indexes tags up to
        // card_total.
        ASSERT_EQ(db.get_card_count(), card_total);
        const std::vector<std::string> tags =
            strings("SELECT h4_header_raw FROM cards ORDER BY id");
        for (int card_idx = 0; card_idx < card_total; ++card_idx)
            ASSERT_EQ(tags[static_cast<size_t>(card_idx)], "Tag " + std::to_string(card_idx));
        EXPECT_EQ(fts_ids("shared").size(), static_cast<size_t>(card_total));
        if (card_total > 0) {
            const std::string last = "word" + std::to_string(card_total - 1);
            // The index matches whole words, so "word1" does not find "word10", and the last
            // card's word belongs to that card alone.
            EXPECT_EQ(fts_ids(last).size(), 1u);
            // Cards at odd positions have no year, which is half the total rounded down: 199 cards
            // have 99 of them, and 201 have 100.
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM cards WHERE citation_year IS NULL"),
                      std::to_string(card_total / 2));
            EXPECT_EQ(scalar("SELECT citation_year FROM cards ORDER BY id LIMIT 1"), "2000");
        }
        expect_fts_intact();
    }
}

// Besides none and one, the counts lie just below, at and just above 200, and 450 makes two groups
// of 200 with 50 left over.
INSTANTIATE_TEST_SUITE_P(AroundTheBatch, BatchSizeTest,
                         ::testing::Values(0, 1, 199, 200, 201, 450));

// A card tagged "bad" cannot be stored once another card of that tag is
// there. A trigger refuses it (a store with a trigger beyond its own is
// written through the triggers), or a unique index does (the writer keeps the
// full-text index itself); either way the failed document must leave the
// store and its index as they were.
struct Refusal {
    const char* name;
    const char* sql;
    bool writer_indexes;
};

class RefusedWriteTest : public StoreTest, public ::testing::WithParamInterface<Refusal> {
protected:
    void refuse_bad_cards() {
        raw().exec(GetParam().sql);
        const DocumentDatabase db(dir());
        EXPECT_EQ(DocumentWriter(db).maintains_full_text(), GetParam().writer_indexes);
    }
};

// The cards that trip either refusal.
QList<ExtractedCard> refused_cards(const QString& body) {
    return {make_card(QStringLiteral("ok"), body), make_card(QStringLiteral("bad"), body),
            make_card(QStringLiteral("bad"), body)};
}

TEST_P(RefusedWriteTest, FailedStoreLeavesThePreviousCardsExactlyAsTheyWere) {
    DocumentDatabase db(dir());
    const QString doc = write_doc(QStringLiteral("a.docx"));
    db.update_file(doc, {make_card(QStringLiteral("T1"), QStringLiteral("kept body")),
                         make_card(QStringLiteral("T2"), QStringLiteral("kept too"))});
    const std::string snapshot_sql =
        "SELECT group_concat(id || ':' || h4_header_raw || ':' || body_text || ':' || fingerprint,"
        " ';') FROM cards";
    const std::string cards_before = scalar(snapshot_sql);
    const std::string doc_before = scalar("SELECT last_modified FROM documents");

    // A card of the new version cannot be written.
    refuse_bad_cards();
    shift_mtime(doc, 5ms);
    EXPECT_THROW(db.update_file(doc, refused_cards(QStringLiteral("new"))), std::exception);
    EXPECT_EQ(scalar(snapshot_sql), cards_before);
    EXPECT_EQ(scalar("SELECT last_modified FROM documents"), doc_before);

    // The file vanished before its time could be read.
    QFile::remove(doc);
    EXPECT_THROW(db.update_file(doc, {make_card(QStringLiteral("ok"), QStringLiteral("new"))}),
                 std::runtime_error);
    EXPECT_EQ(scalar(snapshot_sql), cards_before);
    EXPECT_THAT(fts_ids("kept"), ElementsAre("1", "2"));
    expect_fts_intact();
}

// Several documents share a transaction: a document that cannot be written
// is left as it was, the ones before it are still committed, and nothing of
// the batch is visible to readers or kept by a crash before the commit.
TEST_P(RefusedWriteTest, WriterCommitsSeveralDocumentsTogetherAndDropsOnlyTheOneThatFailed) {
    DocumentDatabase db(dir());
    const QString a = write_doc(QStringLiteral("a.docx"));
    const QString b = write_doc(QStringLiteral("b.docx"));
    const QString c = write_doc(QStringLiteral("c.docx"));
    db.update_file(b, {make_card(QStringLiteral("old b"), QStringLiteral("old body"))});
    refuse_bad_cards();
    {
        DocumentWriter writer(db);
        writer.replace_document(
            a, 1.0, prepare_cards({make_card(QStringLiteral("A"), QStringLiteral("alpha"))}));
        EXPECT_THROW(
            writer.replace_document(b, 2.0, prepare_cards(refused_cards(QStringLiteral("new b")))),
            std::exception);
        writer.record_failure(c, 3.0, QStringLiteral("no cards (no level-4 headings)"),
                              FailureKind::no_cards);
        EXPECT_EQ(writer.pending_documents(), 2);
        // Uncommitted: a reader still sees the store as it was.
        EXPECT_EQ(db.get_cached_count(), 1);
        writer.commit();
        EXPECT_EQ(writer.pending_documents(), 0);
        writer.replace_document(
            c, 4.0, prepare_cards({make_card(QStringLiteral("C"), QStringLiteral("gamma"))}));
        // Destroyed without a commit: c's cards are rolled back.
    }
    EXPECT_THAT(strings("SELECT file_name || ':' || (last_modified IN (1.0, 2.0))"
                        " FROM documents ORDER BY 1"),
                ElementsAre("a.docx:1", "b.docx:0"));
    EXPECT_THAT(strings("SELECT h4_header_raw FROM cards ORDER BY id"), ElementsAre("old b", "A"));
    EXPECT_THAT(strings("SELECT reason FROM failed_documents"),
                ElementsAre("no cards (no level-4 headings)"));
    EXPECT_THAT(fts_ids("alpha"), ElementsAre("2"));
    EXPECT_THAT(fts_ids("gamma"), IsEmpty());
    expect_fts_intact();
}

INSTANTIATE_TEST_SUITE_P(
    ByTriggerOrIndex, RefusedWriteTest,
    ::testing::Values(
        Refusal{"Trigger",
                "CREATE TRIGGER refuse BEFORE INSERT ON cards"
                " WHEN new.h4_header_raw = 'bad' BEGIN SELECT RAISE(ABORT, 'refused');"
                " END",
                false},
        Refusal{"UniqueIndex",
                "CREATE UNIQUE INDEX refuse ON cards(h4_header_raw)"
                " WHERE h4_header_raw = 'bad'",
                true}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A document replaced in a later batch, and twice within one batch: the
// index holds only the words of its last version, whether the writer keeps
// it itself or a trigger of the store's own (here one more, which does
// nothing) makes it write through the triggers.
class ReplacedInBatchesTest : public StoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReplacedInBatchesTest, IndexHoldsOnlyTheLastVersion) {
    DocumentDatabase db(dir());
    if (!GetParam())
        raw().exec("CREATE TRIGGER extra AFTER INSERT ON documents BEGIN SELECT 1; END");
    const QString a = write_doc(QStringLiteral("a.docx"));
    const QString b = write_doc(QStringLiteral("b.docx"));
    DocumentWriter writer(db);
    ASSERT_EQ(writer.maintains_full_text(), GetParam());
    const auto version = [](const char* word) {
        return prepare_cards({make_card(QStringLiteral("Tag"), QString::fromLatin1(word)),
                              make_card(QStringLiteral("Tag"), QStringLiteral("common"))});
    };
    writer.replace_document(a, 1.0, version("first"));
    writer.replace_document(b, 1.0, version("bee"));
    writer.commit();
    writer.replace_document(a, 2.0, version("second"));
    writer.replace_document(a, 3.0, version("third"));
    // Uncommitted: readers still find the first version.
    EXPECT_THAT(fts_ids("first"), ElementsAre("1"));
    writer.commit();
    EXPECT_THAT(fts_ids("first"), IsEmpty());
    EXPECT_THAT(fts_ids("second"), IsEmpty());
    EXPECT_THAT(fts_ids("third"), ElementsAre("7"));
    EXPECT_THAT(fts_ids("bee"), ElementsAre("3"));
    EXPECT_THAT(fts_ids("common"), ElementsAre("4", "8"));
    expect_fts_intact();
}

INSTANTIATE_TEST_SUITE_P(WriterIndexesOrTriggers, ReplacedInBatchesTest, ::testing::Bool());

// A commit that finds a reader in its way fails after the busy time-out and
// keeps its transaction; tried again once the reader is gone, it commits the
// batch with each card indexed once.
TEST_F(SyncTest, CommitTriedAgainAfterABusyStoreIndexesTheBatchOnce) {
    DocumentDatabase db(dir());
    DocumentWriter writer(db);
    ASSERT_TRUE(writer.maintains_full_text());
    writer.replace_document(
        write_doc(QStringLiteral("a.docx")), 1.0,
        prepare_cards({make_card(QStringLiteral("A"), QStringLiteral("once"))}));
    {
        SQLite::Database reader = raw();
        reader.exec("BEGIN");
        EXPECT_EQ(reader.execAndGet("SELECT COUNT(*) FROM cards").getInt(), 0);
        EXPECT_THROW(writer.commit(), SQLite::Exception);
        reader.exec("COMMIT");
    }
    writer.commit();
    EXPECT_THAT(fts_ids("once"), ElementsAre("1"));
    expect_fts_intact();
}

TEST_F(SyncTest, DeleteFilesRemovesDocumentsWithTheirCards) {
    DocumentDatabase db(dir());
    const QString a = write_doc(QStringLiteral("a.docx"));
    const QString b = write_doc(QStringLiteral("b.docx"));
    db.update_file(a, {make_card(QStringLiteral("A"), QStringLiteral("apple"))});
    db.update_file(b, {make_card(QStringLiteral("B"), QStringLiteral("banana"))});
    // A path that was never stored is passed over without an error and does not stop the others
    // from being deleted.
    db.delete_files({a, QStringLiteral("never-stored.docx")});
    EXPECT_THAT(strings("SELECT file_path FROM documents"), ElementsAre(b.toStdString()));
    EXPECT_THAT(strings("SELECT h4_header_raw FROM cards"), ElementsAre("B"));
    EXPECT_THAT(fts_ids("apple"), IsEmpty());
    expect_fts_intact();

    // An empty list does not even open the store.
    QFile::remove(db_file());
    EXPECT_NO_THROW(db.delete_files({}));
    EXPECT_FALSE(QFile::exists(db_file()));
}

TEST_F(SyncTest, CollectionsAreListedSortedAndDeletedWithTheirCards) {
    DocumentDatabase db(dir());
    const auto card = make_card(QStringLiteral("T"), QStringLiteral("text"));
    // The same card twice in one document is stored twice. With the one in b.docx, that makes the
    // 2 documents and 3 cards expected for "(default)".
    db.update_file(write_doc(QStringLiteral("a.docx")), {card, card});
    db.update_file(write_doc(QStringLiteral("b.docx")), {card});
    // Names are values, never SQL text.
    const QString odd = QStringLiteral("x'); DROP TABLE cards; --");
    db.update_file(write_doc(QStringLiteral("O'Brien.docx")), {card, card, card}, odd);
    db.update_file(write_doc(QStringLiteral("c.docx")), {card}, QStringLiteral("briefs"));
    // A document without cards still makes its collection appear, with a card count of 0.
    raw().exec("INSERT INTO documents VALUES ('empty.docx', 'empty.docx', 1, 'aff')");

    EXPECT_THAT(db.list_collections(),
                ElementsAre(CollectionInfo{QStringLiteral("(default)"), 2, 3},
                            CollectionInfo{QStringLiteral("aff"), 1, 0},
                            CollectionInfo{QStringLiteral("briefs"), 1, 1},
                            CollectionInfo{odd, 1, 3}));

    // The label shown for documents stored without a collection name is also what
    // delete_collection accepts for them.
    db.delete_collection(QStringLiteral("(default)"));
    db.delete_collection(odd);
    EXPECT_THAT(db.list_collections(),
                UnorderedElementsAre(CollectionInfo{QStringLiteral("aff"), 1, 0},
                                     CollectionInfo{QStringLiteral("briefs"), 1, 1}));
    // Seven cards were stored, and the two deletions took three each. The one left belongs to
    // c.docx, which also shows that the quoted SQL in the odd name was never run.
    EXPECT_EQ(db.get_card_count(), 1);
    expect_fts_intact();
}

} // namespace
} // namespace tolvaris::testing
