#pragma once

// A bm25 rank over part of an FTS5 expression (internal to the search
// library).

#include <SQLiteCpp/Database.h>

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tolvaris {

// The name of the function register_first_phrases_bm25 adds.
inline constexpr const char* kFirstPhrasesBm25 = "first_phrases_bm25";

// Adds to `conn` the FTS5 function first_phrases_bm25(table, count): the
// score bm25(table) would give if the expression held only its first `count`
// phrases, with equal column weights. Card search matches a narrowed
// expression but ranks by its plain part, so both rank alike. With a third
// argument, a map "0 0 1" of phrase numbers, the score is bm25's for an
// expression whose phrases are the map's in its order: an expression that
// names a repeated token once ranks as the one with the repeats. Returns
// false when the SQLite library offers no FTS5 interface.
[[nodiscard]] bool register_first_phrases_bm25(SQLite::Database& conn);

// The table's and the phrases' figures a rank computes at its first row,
// shared by the connections that read the parts of one search with one
// expression: computing them walks every phrase's whole list of rows, which
// on a large store costs each connection as much as a part of its reading.
class SharedRankFigures;

// register_first_phrases_bm25, with the figures taken from `shared` once a
// connection has computed them (it must outlive the connection's queries).
[[nodiscard]] bool register_first_phrases_bm25(SQLite::Database& conn, SharedRankFigures* shared);

// A fresh share for the connections of one search.
[[nodiscard]] std::shared_ptr<SharedRankFigures> make_shared_rank_figures();

// What tokens_bm25 ranks by: the tokens of an AND of quoted tokens and the
// FTS5 columns they count in (every column when empty).
struct TokenRank {
    QStringList tokens;
    std::vector<int> columns;
};

// The table's row count and its rows' average length in tokens, as bm25
// reads them at the first row of a query.
struct TableFigures {
    std::int64_t rows = 0;
    double average_tokens = 0;
};

// tokens_bm25 gives each row this many doubles for `tokens` ranked tokens:
// the row's length in tokens, then the count of each token in the row.
constexpr size_t token_figure_count(size_t tokens) {
    return tokens + 1;
}

// The name of the function register_tokens_bm25 adds.
inline constexpr const char* kTokensBm25 = "tokens_bm25";

// Where a term may run on from one field into the next: its tokens
// [start, start + length) among the counted ones, the columns of the fields
// it may start in and of those it may run on into.
struct FieldSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    std::vector<int> heads;
    std::vector<int> tails;
};

// One token's pass over the index: the rows holding it and, where the span
// asks, those where it stands in a head column or starts a tail column
// (each ascending).
struct TokenPlaces {
    std::int64_t rows_holding = 0;
    std::vector<std::int64_t> head_rows;
    std::vector<std::int64_t> tail_rows;
};

// Counts the rows of cards_fts holding tokens[index] within `column_filter`
// (an FTS5 column filter such as "{a b} : ", or empty for every column), as
// bm25 counts a phrase of an expression of these tokens, and collects the
// rows `span` asks of it (none when the span's length is 0). Each token is a
// pass of its own, so the tokens can be counted side by side, each on a
// connection of its own. Empty when the SQLite library offers no FTS5
// interface; store errors are thrown.
[[nodiscard]] std::optional<TokenPlaces>
count_token_places(SQLite::Database& conn, const QStringList& tokens, qsizetype index,
                   const QString& column_filter, const FieldSpan& span);

struct TokenCounts {
    // Per token, the rows holding it: bm25's document counts.
    std::vector<std::int64_t> rows_holding;
    // With a span to look for, ascending: the rows where one of the term's
    // tokens (not its first) starts a tail column and the token before it
    // stands in an earlier head column.
    std::vector<std::int64_t> span_rows;
};

// The counts of all tokens from their passes, in the tokens' order.
[[nodiscard]] TokenCounts join_token_places(const std::vector<TokenPlaces>& places,
                                            const FieldSpan& span);

// Every token's pass on one connection, joined.
[[nodiscard]] std::optional<TokenCounts> count_token_rows(SQLite::Database& conn,
                                                          const QStringList& tokens,
                                                          const QString& column_filter,
                                                          const FieldSpan& span);

// Adds to `conn` the FTS5 function tokens_bm25(table): per row, as a blob of
// token_figure_count doubles, the figures bm25(table) would score the row by
// for the AND of `rank`'s tokens within its columns, whatever expression the
// row was found by. It counts the tokens by running the table's tokenizer
// over the row's text, so the index need not find them, and it needs no
// document counts: TokenScores turns the figures into the score once they
// are known, so they can be counted while the candidates are read. The
// table's figures are filled in at the first row. Null when the SQLite
// library offers no FTS5 interface.
[[nodiscard]] std::shared_ptr<const TableFigures> register_tokens_bm25(SQLite::Database& conn,
                                                                       TokenRank rank);

// bm25(table) of a row for the AND of the ranked tokens, bit for bit, from
// the figures tokens_bm25 gave it and, per token, the rows holding it
// (count_token_rows's rows_holding).
class TokenScores {
public:
    TokenScores(const TableFigures& table, const std::vector<std::int64_t>& rows_holding);
    [[nodiscard]] double score(const double* figures) const;

private:
    std::vector<double> idf_;
    double average_tokens_ = 0;
};

} // namespace tolvaris
