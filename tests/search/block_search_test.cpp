#include "search/card_search.h"

#include "test_store.h"

#include "qt_print.h"

#include <gtest/gtest.h>

using namespace tolvaris;
using tolvaris::testing::CardSpec;
using tolvaris::testing::make_card;
using tolvaris::testing::TestStore;

namespace {

QString q(const char* text) {
    return QString::fromUtf8(text);
}

QStringList tags(const QList<HitRow>& hits) {
    QStringList out;
    for (const HitRow& hit : hits)
        out.append(hit.h4_raw);
    return out;
}

class BlockSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Ids follow insertion order: a.docx first, then b.docx.
        store_.add_document(
            q("a.docx"),
            {make_card({.tag = "A1", .h1 = "Zeta pocket", .h3 = "Tax cuts bad"}),
             make_card({.tag = "A2", .h1 = "Zeta pocket", .h3 = "Tax credits"}),
             make_card({.tag = "A3 tax cut", .h1 = "Zeta pocket", .h3 = "Other"}),
             make_card({.tag = "A4", .h1 = "Economy", .h2 = "Growth hat", .h3 = "Alpha"})});
        store_.add_document(
            q("b.docx"),
            {make_card({.tag = "B1", .h1 = "Economy", .h2 = "Growth hat", .h3 = ""}),
             make_card({.tag = "B2", .h1 = "Economy", .h3 = "Beta"}),
             make_card({.tag = "B3", .h1 = "", .h2 = "", .h3 = "Syntax rules"})},
            q("camp"));
    }
    TestStore store_;
};

// Block search for heading words as the search box gives them.
QList<HitRow> blocks(const DocumentDatabase& db, const QString& words, bool case_sensitive = false,
                     const QStringList& collections = {}) {
    SearchRequest request;
    request.scope = SearchScope::blocks;
    request.heading_words = words;
    request.case_sensitive = case_sensitive;
    request.collections = collections;
    return search_blocks(db, request);
}

struct BlockCase {
    const char* text;
    bool case_sensitive;
    QStringList expected;
};

std::ostream& operator<<(std::ostream& os, const BlockCase& c) {
    return os << c.text;
}

class BlockSearchTable : public BlockSearchTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockSearchTable, HeadingsHoldingEveryWord) {
    const BlockCase& c = GetParam();
    EXPECT_EQ(tags(blocks(store_.db(), q(c.text), c.case_sensitive)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Words, BlockSearchTable,
    ::testing::Values(BlockCase{"tax; cut", false, {q("A1")}},
                      // Substrings, not whole words: "tax" is in "Syntax".
                      BlockCase{"tax", false, {q("B3"), q("A2"), q("A1")}},
                      BlockCase{"tax", true, {q("B3")}}, // "Syntax" only, not "Tax cuts bad"
                      BlockCase{"Tax", true, {q("A2"), q("A1")}},
                      // A word in a tag matches no block.
                      BlockCase{"A3", false, {}},
                      // A matching pocket brings every card below it, in the order pocket,
                      // block, id; the hat takes no part in the order.
                      BlockCase{"economy", false, {q("B1"), q("A4"), q("B2")}},
                      BlockCase{"growth", false, {q("B1"), q("A4")}}, BlockCase{"", false, {}},
                      BlockCase{" ; ;", false, {}}, BlockCase{"nothing", false, {}}));

TEST_F(BlockSearchTest, RowsCarryTheWordsAndNoFolding) {
    const QList<HitRow> hits = blocks(store_.db(), q("tax  cuts;bad"));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].matched_terms, (QStringList{q("tax"), q("cuts"), q("bad")}));
    EXPECT_EQ(hits[0].match_count, 3);
    EXPECT_EQ(hits[0].db_frequency, 1);
    EXPECT_EQ(hits[0].duplicate_count, 1);
    EXPECT_EQ(hits[0].file_name, q("a.docx"));
    EXPECT_EQ(hits[0].h3, q("Tax cuts bad"));
}

// A server has only the query text: its terms are the words, phrases split.
TEST_F(BlockSearchTest, WithoutHeadingWordsTheQueryTermsAreTheWords) {
    SearchRequest request;
    request.scope = SearchScope::blocks;
    request.query = join_search_box_text(q("tax cuts; bad"));
    EXPECT_EQ(tags(search_scope(store_.db(), request)), QStringList{q("A1")});
    request.query = q("tax OR bad");
    EXPECT_EQ(tags(search_scope(store_.db(), request)), QStringList{q("A1")})
        << "OR is no heading word";
}

TEST_F(BlockSearchTest, CollectionsRestrictTheCards) {
    EXPECT_EQ(tags(blocks(store_.db(), q("economy"), false, {q("(default)")})),
              QStringList{q("A4")});
    EXPECT_EQ(tags(blocks(store_.db(), q("economy"), false, {q("camp")})),
              (QStringList{q("B1"), q("B2")}));
}

TEST(BlockSearchLimit, BroadWordReturnsExactlyTheLimit) {
    TestStore store;
    // More distinct headings than the reader seeks one by one before it scans
    // the rest, more than a statement takes parameters, and more cards than
    // the limit. "Zulu" sorts after every "Block" heading, so only the scan
    // of the rest can find it.
    QList<ExtractedCard> cards;
    QList<QByteArray> headings;
    for (int card_no = 0; card_no < 2500; ++card_no)
        headings.append("Block heading " + QByteArray::number(card_no));
    headings.append("Zulu heading");
    for (const QByteArray& heading : headings)
        cards.append(make_card({.tag = "T", .h3 = heading.constData()}));
    store.add_document(q("a.docx"), cards);
    const QList<HitRow> hits = blocks(store.db(), q("heading"));
    ASSERT_EQ(hits.size(), kBlockSearchLimit);
    EXPECT_EQ(hits.first().h3, q("Block heading 0"));
    EXPECT_EQ(hits.at(1).h3, q("Block heading 1"));
    EXPECT_EQ(hits.at(2).h3, q("Block heading 10")); // text order of the heading
    const QList<HitRow> last = blocks(store.db(), q("zulu"));
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last.first().h3, q("Zulu heading"));
}

} // namespace
