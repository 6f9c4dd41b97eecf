/*
 * Builds a small card store in each test, searches it and checks which cards are hits, in what
 * order and with what counts and fields. The search helper takes text as typed in the search box,
 * joins it into a query and passes it to search_cards; the tags helper reduces the rows to their
 * tags for comparison. A card without emphasized text is never a hit, so many cards carry a plain
 * "x" there just to be findable. The later suites run two routes side by side, kept against
 * counted frequencies and card_result_order against the sorted and filtered result list, and
 * demand equal answers.
 */
#include "search/card_search.h"
#include "search/search_results.h"

#include "test_store.h"

#include <QFile>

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

// Sets both flags outright on each request, so no test leans on the defaults of SearchRequest. The
// text goes through join_search_box_text, which is why callers can write several terms with
// semicolons, as in "Tax; tax".
QList<HitRow> search(TestStore& store, const char* box_text, bool emphasized_only = false,
                     bool hide_duplicates = false, const QStringList& collections = {},
                     bool case_sensitive = false) {
    SearchRequest request;
    request.query = join_search_box_text(q(box_text));
    request.emphasized_only = emphasized_only;
    request.hide_duplicates = hide_duplicates;
    request.collections = collections;
    request.case_sensitive = case_sensitive;
    return search_cards(store.db(), request);
}

// Keeps the order of the hits, so comparing with a list checks the order too. Tests that care only
// about which cards are found sort the result or compare its size.
QStringList tags(const QList<HitRow>& hits) {
    QStringList out;
    for (const HitRow& hit : hits)
        out.append(hit.h4_raw);
    return out;
}

class CardSearchTest : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so every test starts with its own store
    // and may drop tables or delete the file without touching the others.
    TestStore store_;
};

TEST_F(CardSearchTest, VerificationDecidesOverTheJoinedFields) {
    store_.add_document(
        q("a.docx"),
        {make_card({.tag = "Apart", .body = "nuclear power and a war of words", .emphasized = "x"}),
         make_card({.tag = "Across nuclear",
                    .body = "body",
                    .emphasized = "x",
                    .citation = "war Smith 19"}),
         make_card({.tag = "Together", .body = "no nuclear war ever", .emphasized = "nuclear"})});
    // "Apart" is an FTS candidate (both words) but no phrase; the tag and the
    // citation join with a space, so the phrase spans them.
    QStringList found = tags(search(store_, "nuclear war"));
    // Both hits hold the phrase once, so their order would rest on the rank. Sorting keeps this
    // test to the question of which cards are found.
    found.sort();
    EXPECT_EQ(found, (QStringList{q("Across nuclear"), q("Together")}));
}

// A library server opens stores read only, so one written before cards
// counted their read-aloud words keeps a cards table without that column.
TEST_F(CardSearchTest, ReadOnlyStoreWithoutReadWordsStillFindsItsCards) {
    store_.add_document(
        q("a.docx"),
        {make_card({.tag = "Grid", .body = "storage on the grid", .emphasized = "x"})});
    // SQLite refuses to drop a column that an index still uses, so the index has to go before the
    // column.
    store_.exec("DROP INDEX IF EXISTS idx_cards_uncounted");
    store_.exec("ALTER TABLE cards DROP COLUMN read_words");
    // Opened only after the column is gone, so this search meets a cards table without read_words.
    DocumentDatabase old_store = DocumentDatabase::open_read_only(store_.directory());
    SearchRequest request;
    request.query = join_search_box_text(q("storage"));
    request.emphasized_only = false;
    const QList<HitRow> hits = search_cards(old_store, request);
    ASSERT_EQ(tags(hits), QStringList{q("Grid")});
    // A count the store cannot supply comes back as no value, which a reader can tell apart from a
    // card with zero read-aloud words.
    EXPECT_FALSE(hits.first().read_words.has_value());
}

TEST_F(CardSearchTest, EmphasizedOnlySearchesTagAndEmphasis) {
    // "growth" stands in the plain body of One and in the tag of the other card. The
    // emphasized-only search must therefore drop One for "growth" but find it for "economy", which
    // is emphasized there.
    store_.add_document(
        q("a.docx"),
        {make_card({.tag = "One", .body = "growth of the economy", .emphasized = "economy"}),
         make_card({.tag = "Growth tag", .body = "plain", .emphasized = "plain"})});
    EXPECT_EQ(tags(search(store_, "growth", true)), QStringList{q("Growth tag")});
    EXPECT_EQ(tags(search(store_, "growth", false)).size(), 2);
    EXPECT_EQ(tags(search(store_, "economy", true)), QStringList{q("One")});
}

TEST_F(CardSearchTest, CardsWithoutEmphasisAreNeverHits) {
    // Each card holds "tax" in its body, and the second in its tag as well, so only the emphasized
    // text can decide. A space and a tab count as no emphasis.
    store_.add_document(q("a.docx"),
                        {make_card({.tag = "Empty", .body = "tax", .emphasized = ""}),
                         make_card({.tag = "Spaces tax", .body = "tax", .emphasized = " \t "}),
                         make_card({.tag = "Kept", .body = "tax", .emphasized = "tax"})});
    EXPECT_EQ(tags(search(store_, "tax", false)), QStringList{q("Kept")});
    EXPECT_EQ(tags(search(store_, "tax", true)), QStringList{q("Kept")});
}

TEST_F(CardSearchTest, DuplicatesFoldWithStoreFrequency) {
    const ExtractedCard same =
        make_card({.tag = "Dup", .body = "shared body", .emphasized = "shared"});
    store_.add_document(q("a.docx"), {same});
    store_.add_document(q("b.docx"), {same});
    // Same body, but never a hit (no emphasis) and in another collection:
    // it still counts towards the store frequency.
    store_.add_document(q("c.docx"), {make_card({.tag = "Dup", .body = "shared body"})}, q("camp"));

    const QList<HitRow> folded = search(store_, "shared", false, true);
    ASSERT_EQ(folded.size(), 1);
    // The count takes in the row itself: the cards of a.docx and b.docx are both hits and fold
    // into one row. The file list below names only the other file, and the store frequency of 3
    // also counts the card in c.docx.
    EXPECT_EQ(folded[0].duplicate_count, 2);
    EXPECT_EQ(folded[0].duplicate_files, QStringList{q("b.docx")});
    EXPECT_EQ(folded[0].db_frequency, 3);
    EXPECT_EQ(folded[0].file_name, q("a.docx"));

    // Without folding each hit stands for itself, so its duplicate count is 1 and its file list
    // empty. The store frequency stays 3, because it does not depend on how the hits are shown.
    const QList<HitRow> shown = search(store_, "shared", false, false);
    ASSERT_EQ(shown.size(), 2);
    for (const HitRow& hit : shown) {
        EXPECT_EQ(hit.duplicate_count, 1);
        EXPECT_TRUE(hit.duplicate_files.isEmpty());
        EXPECT_EQ(hit.db_frequency, 3);
    }
}

// Frequencies are counted either by batches of fingerprints or, when the
// hits cover much of the store, by one scan of the fingerprint index; the
// filler cards decide which, and both must count the same.
class FrequencyTest : public ::testing::TestWithParam<int> {};

TEST_P(FrequencyTest, CountsEveryCardOfTheStore) {
    TestStore store;
    // More distinct fingerprints than one frequency statement takes.
    QList<ExtractedCard> cards;
    for (int card_no = 0; card_no < 1203; ++card_no) {
        const QByteArray body = "common word number " + QByteArray::number(card_no);
        cards.append(make_card({.tag = "T", .body = body.constData(), .emphasized = "common"}));
    }
    store.add_document(q("many.docx"), cards);
    // The filler bodies lack the word "common", so they enlarge the store without adding hits.
    QList<ExtractedCard> filler;
    for (int card_no = 0; card_no < GetParam(); ++card_no) {
        const QByteArray body = "filler " + QByteArray::number(card_no);
        filler.append(make_card({.tag = "F", .body = body.constData(), .emphasized = "x"}));
    }
    // Repeats one body without emphasis and in another collection. It is no hit, so the search
    // still gives 1203 rows, but it raises the frequency of that fingerprint from 1 to 2.
    filler.append(make_card({.tag = "T", .body = "common word number 1100", .emphasized = ""}));
    store.add_document(q("copy.docx"), filler, q("camp"));

    const QList<HitRow> hits = search(store, "common");
    ASSERT_EQ(hits.size(), 1203);
    const QString repeated = content_fingerprint(q("common word number 1100"));
    for (const HitRow& hit : hits)
        EXPECT_EQ(hit.db_frequency, hit.fingerprint == repeated ? 2 : 1) << hit.id;
}

// With no filler 1203 of the 1204 cards are hits; with 12000 fillers it is 1203 of 13204, about 9
// percent.
INSTANTIATE_TEST_SUITE_P(ScanOrBatches, FrequencyTest, ::testing::Values(0, 12000));

// A served store keeps its fingerprint counts: a search that takes them
// must find every hit's frequency as counting in the store does, whether
// it has few hits among many repeated fingerprints or many hits.
TEST(KeptFrequencyTest, AgreesWithCountingInTheStore) {
    TestStore store;
    // Bodies 0-49 stand in three documents, 50-99 in two, 100-199 in one;
    // "lonely" is a hit in one and stands without emphasis (never a hit) in two.
    for (const int bodies : {200, 100, 50}) {
        QList<ExtractedCard> cards;
        for (int body_no = 0; body_no < bodies; ++body_no) {
            const QByteArray body = "plenty " + QByteArray::number(body_no);
            cards.append(make_card({.tag = "T", .body = body.constData(), .emphasized = "x"}));
        }
        // Only the first document, the one with 200 bodies, gives "lonely" an emphasis. The search
        // thus has one hit whose frequency is still 3.
        cards.append(
            make_card({.tag = "T", .body = "lonely", .emphasized = bodies == 200 ? "x" : ""}));
        store.add_document(q("doc %1.docx").arg(bodies), cards);
    }
    // One object serves both words, so the second search runs with counts that have been through a
    // search already. Only find_card_hits is given it; search_cards gets no kept counts.
    const StoreFrequencies kept;
    for (const char* word : {"lonely", "plenty"}) {
        SearchRequest request;
        request.query = q(word);
        request.emphasized_only = false;
        request.hide_duplicates = false;
        const QList<HitRow> counted = search_cards(store.db(), request);
        const QList<HitRow> looked_up = find_card_hits(store.db(), request, &kept).rows();
        // "plenty" has 200 + 100 + 50 = 350 hits, as duplicates are not hidden. The std::string
        // makes this a comparison of the text; two char pointers would be compared by address.
        ASSERT_EQ(counted.size(), word == std::string("lonely") ? 1 : 350) << word;
        ASSERT_EQ(looked_up.size(), counted.size()) << word;
        // Walks both lists by position, so the kept counts must leave the order of the hits
        // unchanged as well as their frequencies.
        for (qsizetype pos = 0; pos < counted.size(); ++pos) {
            EXPECT_EQ(looked_up[pos].id, counted[pos].id) << word;
            EXPECT_EQ(looked_up[pos].db_frequency, counted[pos].db_frequency) << word << pos;
        }
        // Guards against both routes agreeing on a wrong number. The first "plenty" hit is a body
        // that stands in all three documents, and "lonely" reaches 3 through its two copies that
        // are no hits.
        EXPECT_EQ(looked_up[0].db_frequency, 3) << word;
    }
}

TEST_F(CardSearchTest, OrderedByMatchCountThenRank) {
    // "Three" leads with three matches. "Short" and "Long" have one each, so the rank decides
    // between them, and bm25 favours the shorter text. The cards are added in another order than
    // the expected one, so insertion order cannot pass for it.
    store_.add_document(q("a.docx"),
                        {make_card({.tag = "Long",
                                    .body = "tax and a great many other words that dilute the"
                                            " rank of this card a great deal more",
                                    .emphasized = "x"}),
                         make_card({.tag = "Three", .body = "tax tax tax", .emphasized = "x"}),
                         make_card({.tag = "Short", .body = "tax", .emphasized = "x"})});
    const QList<HitRow> hits = search(store_, "tax");
    EXPECT_EQ(tags(hits), (QStringList{q("Three"), q("Short"), q("Long")}));
    // The match count covers every occurrence, while the matched terms name the term once.
    EXPECT_EQ(hits[0].match_count, 3);
    EXPECT_EQ(hits[0].matched_terms, QStringList{q("tax")});
}

TEST_F(CardSearchTest, HitRowFields) {
    ExtractedCard card = make_card({.tag = "Tag",
                                    .body = "Body about tax.",
                                    .emphasized = "tax",
                                    .citation = "Smith 19",
                                    .h1 = "P",
                                    .h2 = "H",
                                    .h3 = "B"});
    card.is_analytic = true;
    card.citation_year = 2019;
    store_.add_document(q("a.docx"), {card}, q("camp"));
    const QList<HitRow> hits = search(store_, "tax");
    ASSERT_EQ(hits.size(), 1);
    const HitRow& hit = hits[0];
    EXPECT_GT(hit.id, 0);
    EXPECT_EQ(hit.file_path, store_.path_of(q("a.docx")));
    EXPECT_EQ(hit.file_name, q("a.docx"));
    EXPECT_EQ(hit.h1, q("P"));
    EXPECT_EQ(hit.h2, q("H"));
    EXPECT_EQ(hit.h3, q("B"));
    EXPECT_EQ(hit.h4_raw, q("Tag"));
    EXPECT_EQ(hit.h4_md, q("Tag"));
    EXPECT_TRUE(hit.is_analytic);
    EXPECT_EQ(hit.citation, q("Smith 19"));
    EXPECT_EQ(hit.citation_md, q("Smith 19"));
    EXPECT_EQ(hit.citation_year, 2019);
    // Matched, but not kept: no result shows the body.
    EXPECT_TRUE(hit.body_text.isEmpty());
    EXPECT_EQ(hit.section_md, std::nullopt);
    // The fingerprint is that of the body text alone, without tag or citation, and the row carries
    // it although the body itself is left empty.
    EXPECT_EQ(hit.fingerprint, content_fingerprint(q("Body about tax.")));
    EXPECT_EQ(hit.collection, q("camp"));
}

TEST_F(CardSearchTest, CollectionsRestrictTheCandidates) {
    store_.add_document(q("a.docx"),
                        {make_card({.tag = "Default", .body = "tax", .emphasized = "x"})});
    store_.add_document(q("b.docx"), {make_card({.tag = "Camp", .body = "tax", .emphasized = "x"})},
                        q("camp"));
    store_.add_document(
        q("c.docx"), {make_card({.tag = "Other", .body = "tax", .emphasized = "x"})}, q("other"));
    // A document added without a collection is reached under the name "(default)".
    EXPECT_EQ(tags(search(store_, "tax", false, false, {q("(default)")})),
              QStringList{q("Default")});
    EXPECT_EQ(tags(search(store_, "tax", false, false, {q("camp"), q("(default)")})).size(), 2);
    // A name no document has gives no hits, whereas the empty list in the next check means no
    // restriction at all.
    EXPECT_EQ(tags(search(store_, "tax", false, false, {q("nowhere")})), QStringList{});
    EXPECT_EQ(tags(search(store_, "tax", false, false, {})).size(), 3);
}

TEST_F(CardSearchTest, CaseSensitiveVerification) {
    store_.add_document(q("a.docx"),
                        {make_card({.tag = "Upper", .body = "Tax", .emphasized = "x"}),
                         make_card({.tag = "Lower", .body = "tax", .emphasized = "x"})});
    // If both spellings were required, "Upper" would fail on "tax" and "Lower" on "Tax", and
    // nothing would be found. Only "Upper" is expected, so the two count as one term and the first
    // spelling is the one checked.
    EXPECT_EQ(tags(search(store_, "Tax; tax", false, false, {}, true)), QStringList{q("Upper")});
    EXPECT_EQ(tags(search(store_, "Tax", false, false, {}, false)).size(), 2);
}

TEST_F(CardSearchTest, EmptyExpressionNeverOpensTheStore) {
    store_.add_document(q("a.docx"), {make_card({.tag = "R&D", .body = "R&D", .emphasized = "x"})});
    // Asserted, because the test proves nothing if the file is still there.
    ASSERT_TRUE(QFile::remove(store_.db().db_path()));
    // Opening the missing file would throw; an empty expression returns first.
    EXPECT_TRUE(search(store_, "&").isEmpty());
    // The control: a term that does need the store fails on the missing file, so the empty result
    // above cannot have come from reading it.
    EXPECT_THROW((void)search(store_, "tax"), std::exception);
}

TEST_F(CardSearchTest, RefusedCandidateQueryGivesEmptyResult) {
    store_.add_document(q("a.docx"), {make_card({.tag = "T", .body = "tax", .emphasized = "x"})});
    // Without the full-text table the candidate statement itself fails. That must end in an empty
    // result, unlike the missing store file in the test before, which throws.
    store_.exec("DROP TABLE cards_fts");
    EXPECT_TRUE(search(store_, "tax").isEmpty());
}

TEST_F(CardSearchTest, CardsWithoutDocumentRowAreNoCandidates) {
    store_.add_document(q("a.docx"),
                        {make_card({.tag = "Gone", .body = "tax", .emphasized = "x"})});
    store_.add_document(q("b.docx"),
                        {make_card({.tag = "Here", .body = "tax", .emphasized = "x"})});
    // The statement names only the documents row. The card that belonged to it must not come back
    // as a hit with no file to show.
    store_.exec("DELETE FROM documents WHERE file_name = 'a.docx'");
    EXPECT_EQ(tags(search(store_, "tax")), QStringList{q("Here")});
}

TEST_F(CardSearchTest, ExpressionTokensMeetTheIndexTokens) {
    // Underscores split index tokens; private-use characters and combining
    // accents stay inside them. Each card is found only if the expression
    // cuts its tokens the same way.
    store_.add_document(
        q("a.docx"),
        {make_card({.tag = "Under", .body = "the foo_bar rule _ x", .emphasized = "x"}),
         make_card({.tag = "Symbol", .body = "a\uE000b", .emphasized = "x"}),
         make_card({.tag = "Accent", .body = "l'e\u0301tat", .emphasized = "x"})});
    EXPECT_EQ(tags(search(store_, "foo_bar")), QStringList{q("Under")});
    // The underscore gives no token to look up, so "x" alone brings the candidates, and all three
    // cards hold an "x". The check of the text then asks for an underscore, which only "Under"
    // has.
    EXPECT_EQ(tags(search(store_, "_; x")), QStringList{q("Under")});
    EXPECT_EQ(tags(search(store_, "a\uE000b")), QStringList{q("Symbol")});
    // The apostrophe in the card splits off the "l", so the accented word is a token of its own.
    // It is found only if the combining accent does not cut it in two.
    EXPECT_EQ(tags(search(store_, "e\u0301tat")), QStringList{q("Accent")});
}

// Search-box text that looks like FTS5 syntax gives a correct or an empty
// result, never an error.
struct SyntaxCase {
    const char* box;
    // Must be written in sorted order, since the test sorts the tags it found before comparing.
    QStringList expected;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its search text
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const SyntaxCase& c) {
    return os << c.box;
}

class FtsSyntaxTest : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(FtsSyntaxTest, UserTextIsNeverSyntax) {
    TestStore store;
    store.add_document(q("a.docx"),
                       {make_card({.tag = "Plain", .body = "tax cut", .emphasized = "x"}),
                        make_card({.tag = "Marks",
                                   .body = "NEAR(tax cut) a-b x:y w^z \"q\" AND OR o(p)q",
                                   .emphasized = "x"}),
                        make_card({.tag = "Star", .body = "taxes tax*cut", .emphasized = "x"})});
    QList<HitRow> hits;
    // The list is declared outside because the macro puts its statement in a scope of its own. The
    // assert stops the test on an exception, so the comparison below never judges a list that was
    // not filled.
    ASSERT_NO_THROW(hits = search(store, GetParam().box));
    QStringList found = tags(hits);
    found.sort();
    EXPECT_EQ(found, GetParam().expected);
}

// Signs alone find nothing, though the cards hold them, because they give no token. Signs next to
// a word are looked for as written: "tax*" is no prefix search and finds only the card with
// "tax*cut", and "body_text:tax" selects no column. A lone AND or OR is no term even though
// "Marks" holds both, while OR between terms joins them, so "tax" alone is enough for all three
// cards.
INSTANTIATE_TEST_SUITE_P(
    Terms, FtsSyntaxTest,
    ::testing::Values(SyntaxCase{"\"", {}}, SyntaxCase{"*", {}}, SyntaxCase{"-", {}},
                      SyntaxCase{":", {}}, SyntaxCase{"(", {}}, SyntaxCase{"^", {}},
                      SyntaxCase{"AND", {}}, SyntaxCase{"OR", {}},
                      SyntaxCase{"NEAR(", {q("Marks")}}, SyntaxCase{"NEAR(tax", {q("Marks")}},
                      SyntaxCase{"tax*", {q("Star")}}, SyntaxCase{"a-b", {q("Marks")}},
                      SyntaxCase{"x:y", {q("Marks")}}, SyntaxCase{"^z", {q("Marks")}},
                      SyntaxCase{"(p)", {q("Marks")}},
                      SyntaxCase{"\"q\"", {q("Marks")}}, // a phrase of the one word q
                      SyntaxCase{"body_text:tax", {}}, SyntaxCase{"tax; -cut", {}},
                      SyntaxCase{"tax;OR;nothing", {q("Marks"), q("Plain"), q("Star")}},
                      SyntaxCase{"{h4_header_raw}:Plain", {}}, SyntaxCase{"\"tax\" \"cut", {}}));

} // namespace

namespace {

// The command-line tool orders the compact hits itself; it must show what
// the window shows after converting, sorting and filtering the hit rows.
struct OrderCase {
    SortMode mode;
    const char* filter;
    bool hide_duplicates;
};

// Names a case in the test output by sort mode, filter in quotes and, if duplicates are hidden,
// the word "folded".
std::ostream& operator<<(std::ostream& os, const OrderCase& c) {
    return os << sort_mode_name(c.mode).toStdString() << " '" << c.filter << "'"
              << (c.hide_duplicates ? " folded" : "");
}

class CardResultOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CardResultOrderTest, SameAsTheResultList) {
    TestStore store;
    // A year of 0 leaves the citation year unset, which gives the date order a card without a date
    // to place.
    const auto card = [](const char* tag, const char* body, int year) {
        ExtractedCard made = make_card({.tag = tag, .body = body, .emphasized = "tax"});
        if (year > 0)
            made.citation_year = year;
        return made;
    };
    // The first two cards share a tag but differ in body and year, so neither the tag nor the file
    // can tell them apart; comparing card ids below does.
    const QList<ExtractedCard> shared{card("Same tag", "tax one", 2019),
                                      card("Same tag", "tax tax two", 2021),
                                      card("Other", "tax three tax tax", 0)};
    store.add_document(q("Aff - 1AC.docx"), shared);
    store.add_document(q("Aff - 2AC Blocks.docx"),
                       shared + QList<ExtractedCard>{card("Fourth", "tax four", 2019)});
    // The third copy of the body "tax one", with another year and in another collection. The store
    // then holds that body three times, two bodies twice and "tax four" once, so the frequency
    // order has different values to work with.
    store.add_document(q("Neg.docx"), {card("Same tag", "tax one", 2010)}, q("camp"));

    const OrderCase& c = GetParam();
    SearchRequest request;
    request.query = q("tax");
    request.emphasized_only = false;
    request.hide_duplicates = c.hide_duplicates;
    // The window's route, in its order: convert the rows, sort them all, then filter by file.
    QList<SearchResult> expected = hit_rows_to_results(search_cards(store.db(), request));
    sort_results_inplace(expected, c.mode);
    expected = apply_file_filter(expected, q(c.filter), c.mode);

    const CardHits hits = find_card_hits(store.db(), request);
    // Gives positions in the compact hits, already filtered and in display order, so each must go
    // through hits.result before it can be compared.
    const std::vector<qsizetype> order = card_result_order(hits, c.mode, q(c.filter));
    // Asserted before the loop, which uses the positions of one list to index the other.
    ASSERT_EQ(static_cast<qsizetype>(order.size()), expected.size());
    for (size_t pos = 0; pos < order.size(); ++pos) {
        const SearchResult found = hits.result(order[pos]);
        const SearchResult& want = expected.at(static_cast<qsizetype>(pos));
        EXPECT_EQ(found.card_id, want.card_id) << pos;
        // Equal ids alone would not show a folded row that lists other files, or one shown with
        // another directory or collection, so these are compared as well.
        EXPECT_EQ(found.duplicate_files, want.duplicate_files) << pos;
        EXPECT_EQ(found.db_frequency, want.db_frequency) << pos;
        EXPECT_EQ(found.directory, want.directory) << pos;
        EXPECT_EQ(found.collection, want.collection) << pos;
    }
}

// Of the three file names only "Aff - 2AC Blocks.docx" holds both "aff" and "2ac", ignoring case.
// That case also hides duplicates, so the file may stand only among the duplicates of a row. The
// filter "nothing" is in no file name and checks that both routes end up empty.
INSTANTIATE_TEST_SUITE_P(ModesAndFilters, CardResultOrderTest,
                         ::testing::Values(OrderCase{SortMode::Relevance, "", false},
                                           OrderCase{SortMode::Relevance, "", true},
                                           OrderCase{SortMode::Frequency, "", true},
                                           OrderCase{SortMode::Date, "", false},
                                           OrderCase{SortMode::Date, "aff; 2ac", true},
                                           OrderCase{SortMode::Relevance, "nothing", false}));

} // namespace
