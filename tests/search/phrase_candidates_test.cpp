// A term of several words is fetched through the index as a phrase (within a
// field, or running on from one field into the next), where the plain
// expression fetches every card holding its words. Both must find exactly
// the same hits in the same order: checked here over random stores whose
// fields are short, so terms often straddle the tag, citation, body and
// emphasized text, and whose words repeat, so hits tie on their match counts
// and the rank decides.

#include "search/card_search.h"
#include "search/fts_rank.h"

#include "test_store.h"

#include "qt_print.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>

using namespace tolvaris;
using tolvaris::testing::TestStore;

namespace {

const char* const kWords[] = {"nuclear", "war", "Nuclear", "WAR", "big", "co",   "op",
                              "U.S.",    "s",   "état",    "a",   "tax", "war's"};
const char* const kSeparators[] = {" ", " ", " ", " ", " ", " ", "  ", "-", ", ", "'", "_", ". "};

class RandomText {
public:
    explicit RandomText(unsigned seed) : engine_(seed) {}

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(engine_); }

    QString word() { return QString::fromUtf8(kWords[below(static_cast<int>(std::size(kWords)))]); }

    // `max_words` words or fewer, joined by mostly single spaces.
    QString text(int max_words, const char* const* separators, int separator_count) {
        QString out;
        const int count = below(max_words + 1);
        for (int word_idx = 0; word_idx < count; ++word_idx) {
            if (word_idx > 0)
                out += QString::fromUtf8(separators[below(separator_count)]);
            out += word();
        }
        return out;
    }
    QString field(int max_words) {
        return text(max_words, kSeparators, static_cast<int>(std::size(kSeparators)));
    }

    ExtractedCard card() {
        ExtractedCard card;
        card.h4_raw = field(4);
        card.h4_md = card.h4_raw;
        card.citation = field(3);
        card.citation_md = card.citation;
        card.body_text = field(8);
        // Mostly a piece of the body, as extraction collects it, sometimes
        // text of its own; now and then none, and the card is never a hit.
        card.emphasized_text = below(3) == 0 ? field(3) : card.body_text.left(below(30));
        card.section_md = QStringLiteral("#### ") + card.h4_md;
        return card;
    }

    // Search-box text with at least one term of several words.
    QString box_text() {
        static const char* const kJoins[] = {" ", " ", " ", "-", "'", "  "};
        const QString phrase = text(2, kJoins, static_cast<int>(std::size(kJoins))) +
                               QString::fromUtf8(kJoins[below(3)]) + word() + QLatin1Char(' ') +
                               word();
        switch (below(5)) {
        case 0:
            return phrase + QStringLiteral("; ") + word();
        case 1:
            return QLatin1Char('"') + phrase + QStringLiteral("\" OR ") + word();
        case 2:
            return phrase + QStringLiteral(";OR;") + word() + QLatin1Char(' ') + word();
        default:
            return phrase;
        }
    }

private:
    std::mt19937 engine_;
};

struct Hit {
    qint64 id;
    int match_count;
    QStringList matched_terms;
    int duplicate_count;
    QStringList duplicate_files;
    int db_frequency;
    bool operator==(const Hit&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Hit& hit) {
    return os << "{id " << hit.id << ", matches " << hit.match_count << ", duplicates "
              << hit.duplicate_count << ", frequency " << hit.db_frequency << "}";
}

std::vector<Hit> hits_of(const QList<HitRow>& rows) {
    std::vector<Hit> hits;
    for (const HitRow& row : rows)
        hits.push_back({row.id, row.match_count, row.matched_terms, row.duplicate_count,
                        row.duplicate_files, row.db_frequency});
    return hits;
}

// One document of 200 random cards.
void add_random_document(TestStore& store, RandomText& random) {
    QList<ExtractedCard> cards;
    for (int card_idx = 0; card_idx < 200; ++card_idx)
        cards.append(random.card());
    store.add_document(QStringLiteral("doc.docx"), cards);
}

// Each matching row's `score` (an FTS5 rank expression), by row id; `range`
// narrows the rows ("AND rowid <= 9").
std::map<qint64, double> scores_by_row(SQLite::Database& conn, const std::string& score,
                                       const std::string& match, const char* range = "") {
    std::map<qint64, double> found;
    SQLite::Statement stmt(conn, "SELECT rowid, " + score +
                                     " FROM cards_fts WHERE cards_fts MATCH ?" + range);
    stmt.bind(1, match);
    while (stmt.executeStep())
        found[stmt.getColumn(0).getInt64()] = stmt.getColumn(1).getDouble();
    return found;
}

class PhraseCandidatesTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(PhraseCandidatesTest, SameHitsAsThePlainExpression) {
    RandomText random(GetParam());
    TestStore store;
    for (int doc_idx = 0; doc_idx < 6; ++doc_idx) {
        QList<ExtractedCard> cards;
        for (int card_idx = 0; card_idx < 60; ++card_idx)
            cards.append(random.card());
        // Repeat some cards across documents, so folding and frequencies count.
        if (doc_idx > 0)
            cards.append(cards.mid(0, 5));
        store.add_document(QStringLiteral("doc %1.docx").arg(doc_idx), cards);
    }
    size_t hit_total = 0;
    for (int query_idx = 0; query_idx < 60; ++query_idx) {
        const QString box_text = random.box_text();
        const SearchQuery query(join_search_box_text(box_text));
        const bool case_sensitive = random.below(4) == 0;
        for (const bool emphasized_only : {false, true}) {
            for (const bool hide_duplicates : {false, true}) {
                SearchRequest request;
                request.query = query.raw();
                request.case_sensitive = case_sensitive;
                request.emphasized_only = emphasized_only;
                request.hide_duplicates = hide_duplicates;
                const std::vector<Hit> expected =
                    hits_of(search_cards_by_tokens(store.db(), request));
                const std::vector<Hit> found = hits_of(search_cards(store.db(), request));
                ASSERT_EQ(found, expected)
                    << box_text << (emphasized_only ? " emphasized only" : " all text")
                    << (hide_duplicates ? ", duplicates hidden" : "")
                    << (case_sensitive ? ", case-sensitive" : "") << "\n"
                    << query.to_candidate_expression(emphasized_only).match;
                // Split after a few candidates into ranges of a few ids, as a
                // broad search on a large store is.
                const std::vector<Hit> split = hits_of(
                    find_card_hits_in_parts(store.db(), request, SearchParts{3, 1, 4}).rows());
                ASSERT_EQ(split, expected) << box_text << " read in parts";
                hit_total += found.size();
            }
        }
    }
    // The comparison means something only if the queries find cards.
    EXPECT_GT(hit_total, 200u);
}

INSTANTIATE_TEST_SUITE_P(RandomStores, PhraseCandidatesTest,
                         ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// The narrowed expression for a phrase. One group holds the phrase only
// within a field: its tokens are counted for the rank anyway, which shows
// where it may run on into the next field. With several groups the plain
// expression stays in front, for its phrases to rank by, and the phrase may
// also be split across neighbouring fields, the rest at the start of the
// later one.
TEST(CandidateExpression, PhraseWithinOrAcrossFields) {
    const SearchQuery query(join_search_box_text(QStringLiteral("nuclear war; tax")));
    const CandidateExpression emphasized = query.to_candidate_expression(true);
    EXPECT_EQ(
        emphasized.ranked_tokens,
        QStringList({QStringLiteral("nuclear"), QStringLiteral("war"), QStringLiteral("tax")}));
    EXPECT_EQ(emphasized.ranked_phrases, 0);
    EXPECT_EQ(emphasized.split_start, 0);
    EXPECT_EQ(emphasized.split_length, 2);
    EXPECT_EQ(emphasized.match,
              QStringLiteral("({h4_header_raw emphasized_text} : (\"nuclear\" + \"war\") AND "
                             "{h4_header_raw emphasized_text} : \"tax\")"));
    // Over the whole text a phrase within one field may stand in any column.
    EXPECT_EQ(query.to_candidate_expression(false).match,
              QStringLiteral("((\"nuclear\" + \"war\") AND \"tax\")"));
    const SearchQuery either(QStringLiteral("\"nuclear war\" OR peace"));
    const CandidateExpression groups = either.to_candidate_expression(false);
    EXPECT_TRUE(groups.ranked_tokens.isEmpty());
    EXPECT_EQ(groups.ranked_phrases, 3);
    EXPECT_EQ(groups.split_length, 0);
    EXPECT_EQ(groups.match,
              QStringLiteral("((\"nuclear\" AND \"war\") OR \"peace\") AND ((((\"nuclear\" + "
                             "\"war\") OR ({h4_header_raw citation_text} : (\"nuclear\") AND "
                             "{citation_text body_text} : (^ \"war\")))) OR (\"peace\"))"));
    // No term of several tokens: the plain expression, ranked by plain bm25.
    const SearchQuery words(join_search_box_text(QStringLiteral("nuclear; war")));
    const CandidateExpression plain = words.to_candidate_expression(false);
    EXPECT_EQ(plain.match, words.to_fts_expression(false));
    EXPECT_EQ(plain.ranked_phrases, 0);
    EXPECT_TRUE(plain.ranked_tokens.isEmpty());
}

// The rank card search computes by counting a group's tokens itself is
// bm25 of the plain expression, bit for bit, on every row both find: with
// repeated words, accents the index folds, tokens of one word ("co-op") and
// a word given twice.
TEST_P(PhraseCandidatesTest, TokenRankIsBm25OfThePlainExpression) {
    RandomText random(GetParam());
    TestStore store;
    add_random_document(store, random);
    const std::unique_ptr<SQLite::Database> conn = store.db().open_connection();
    const QString boxes[] = {QStringLiteral("nuclear war"), QStringLiteral("etat war; tax"),
                             QStringLiteral("co-op a"), QStringLiteral("war war"),
                             random.box_text()};
    size_t compared = 0;
    for (const QString& box : boxes) {
        const SearchQuery query(join_search_box_text(box));
        for (const bool emphasized_only : {false, true}) {
            const CandidateExpression candidates = query.to_candidate_expression(emphasized_only);
            if (candidates.ranked_tokens.isEmpty())
                continue;
            const QString filter =
                emphasized_only ? QStringLiteral("{h4_header_raw emphasized_text} : ") : QString();
            TokenRank rank{candidates.ranked_tokens, {}};
            if (emphasized_only)
                rank.columns = {0, 3};
            const std::optional<TokenCounts> counts =
                count_token_rows(*conn, rank.tokens, filter, FieldSpan());
            ASSERT_TRUE(counts.has_value());
            const size_t figure_count = token_figure_count(static_cast<size_t>(rank.tokens.size()));
            const std::shared_ptr<const TableFigures> table =
                register_tokens_bm25(*conn, std::move(rank));
            ASSERT_TRUE(table);
            std::map<qint64, double> expected = scores_by_row(
                *conn, "bm25(cards_fts)", query.to_fts_expression(emphasized_only).toStdString());
            SQLite::Statement ranked(*conn, "SELECT rowid, tokens_bm25(cards_fts) FROM cards_fts"
                                            " WHERE cards_fts MATCH ?");
            ranked.bind(1, candidates.match.toStdString());
            std::vector<std::pair<qint64, std::vector<double>>> rows;
            while (ranked.executeStep()) {
                const SQLite::Column figures = ranked.getColumn(1);
                ASSERT_EQ(static_cast<size_t>(figures.getBytes()), figure_count * sizeof(double));
                std::vector<double> copy(figure_count);
                std::memcpy(copy.data(), figures.getBlob(), figure_count * sizeof(double));
                rows.emplace_back(ranked.getColumn(0).getInt64(), std::move(copy));
            }
            const TokenScores scores(*table, counts->rows_holding);
            for (const auto& [id, figures] : rows) {
                ASSERT_EQ(expected.count(id), 1u) << box << ": row " << id;
                // Bit-equal: the order of equal match counts rests on it.
                EXPECT_EQ(scores.score(figures.data()), expected[id]) << box << ": row " << id;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 20u);
}

// A token repeated within a group is looked up once: FTS5 pairs every phrase
// of an expression with every other at each row it ranks, so 500 repeats
// took seconds. The rank is still bm25's for the expression with the
// repeats, to the bit, and the hits are the same.
TEST_P(PhraseCandidatesTest, RepeatedTokensAreLookedUpOnceAndRankAsWithTheRepeats) {
    RandomText random(GetParam());
    TestStore store;
    add_random_document(store, random);
    const std::unique_ptr<SQLite::Database> conn = store.db().open_connection();
    ASSERT_TRUE(register_first_phrases_bm25(*conn));
    QStringList long_phrase;
    for (int word_idx = 0; word_idx < 40; ++word_idx)
        long_phrase.append(QStringLiteral("war"));
    size_t compared = 0;
    for (const QString& box :
         {QStringLiteral("war war"), QStringLiteral("war nuclear war;a"),
          QStringLiteral("nuclear war war;war nuclear"), long_phrase.join(QLatin1Char(' '))}) {
        const SearchQuery query(join_search_box_text(box));
        for (const bool emphasized_only : {false, true}) {
            const CandidateExpression candidates = query.plain_candidates(emphasized_only);
            ASSERT_FALSE(candidates.phrase_map.isEmpty()) << box;
            EXPECT_LT(candidates.match.count(QLatin1String("\"war\"")),
                      query.to_fts_expression(emphasized_only).count(QLatin1String("\"war\"")))
                << box;
            std::map<qint64, double> expected = scores_by_row(
                *conn, "bm25(cards_fts)", query.to_fts_expression(emphasized_only).toStdString());
            const auto phrases = candidates.phrase_map.count(QLatin1Char(' ')) + 1;
            SQLite::Statement ranked(*conn, std::string("SELECT rowid, ") + kFirstPhrasesBm25 +
                                                "(cards_fts, ?, ?) FROM cards_fts"
                                                " WHERE cards_fts MATCH ?");
            ranked.bind(1, static_cast<int>(phrases));
            ranked.bind(2, candidates.phrase_map.toStdString());
            ranked.bind(3, candidates.match.toStdString());
            std::map<qint64, double> found;
            while (ranked.executeStep())
                found[ranked.getColumn(0).getInt64()] = ranked.getColumn(1).getDouble();
            EXPECT_EQ(found, expected) << box;
            compared += found.size();
        }
    }
    EXPECT_GT(compared, 20u);
}

// The plain expression ranks by the bm25 replica over all its phrases, so
// that the parts of a search compute the table's and phrases' figures once:
// a part that takes them from the share, and reads only a range of rows,
// still scores every row as bm25 does, to the bit.
TEST_P(PhraseCandidatesTest, SharedPlainRankIsBm25InEveryPart) {
    RandomText random(GetParam());
    TestStore store;
    add_random_document(store, random);
    const std::unique_ptr<SQLite::Database> first = store.db().open_connection();
    const std::unique_ptr<SQLite::Database> second = store.db().open_connection();
    const std::string every_phrase = std::to_string(std::numeric_limits<int>::max());
    size_t compared = 0;
    for (const QString& box : {QStringLiteral("war"), QStringLiteral("nuclear; war"),
                               QStringLiteral("tax;OR;war"), random.box_text()}) {
        const SearchQuery query(join_search_box_text(box));
        for (const bool emphasized_only : {false, true}) {
            const std::string match = query.to_fts_expression(emphasized_only).toStdString();
            const auto scores = [&match](SQLite::Database& conn, const std::string& score,
                                         const char* range) {
                return scores_by_row(conn, score, match, range);
            };
            const std::map<qint64, double> expected = scores(*first, "bm25(cards_fts)", "");
            const std::string replica =
                std::string(kFirstPhrasesBm25) + "(cards_fts, " + every_phrase + ")";
            // Each box's share is fresh: its figures are the box's expression's.
            const std::shared_ptr<SharedRankFigures> box_share = make_shared_rank_figures();
            ASSERT_TRUE(register_first_phrases_bm25(*first, box_share.get()));
            ASSERT_TRUE(register_first_phrases_bm25(*second, box_share.get()));
            const std::map<qint64, double> whole = scores(*first, replica, "");
            EXPECT_EQ(whole, expected) << box;
            std::map<qint64, double> part = scores(*second, replica, " AND rowid > 100");
            for (const auto& [id, score] : part) {
                ASSERT_EQ(expected.count(id), 1u) << box << ": row " << id;
                EXPECT_EQ(score, expected.at(id)) << box << ": row " << id;
            }
            compared += part.size();
        }
    }
    EXPECT_GT(compared, 20u);
}

// A phrase of hundreds of one word finds the card holding that many in a
// row, not the one holding a few less.
TEST(RepeatedWordPhrase, FindsOnlyTheCardWithTheWholeRun) {
    const auto run = [](int words) {
        QStringList the;
        for (int word_idx = 0; word_idx < words; ++word_idx)
            the.append(QStringLiteral("the"));
        return the.join(QLatin1Char(' '));
    };
    TestStore store;
    QList<ExtractedCard> cards;
    for (const int words : {600, 499, 1}) {
        ExtractedCard card;
        card.h4_raw = card.h4_md = QStringLiteral("Run of %1").arg(words);
        card.body_text = QStringLiteral("start ") + run(words) + QStringLiteral(" end");
        card.emphasized_text = QStringLiteral("start"); // a card without any is no hit
        card.section_md =
            QStringLiteral("#### ") + card.h4_md + QStringLiteral("\n\n") + card.body_text;
        cards.append(card);
    }
    store.add_document(QStringLiteral("runs.docx"), cards);
    SearchRequest request;
    request.query = join_search_box_text(run(500));
    request.emphasized_only = false; // the run is in the body
    const QList<HitRow> hits = search_cards(store.db(), request);
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.first().h4_raw, QStringLiteral("Run of 600"));
}

} // namespace
