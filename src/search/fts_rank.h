#pragma once

// A bm25 rank over part of an FTS5 expression (internal to the search
// library).

#include <SQLiteCpp/Database.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace tolvaris {

// The name of the function register_first_phrases_bm25 adds.
inline constexpr const char* kFirstPhrasesBm25 = "first_phrases_bm25";

// Adds to `conn` the FTS5 function first_phrases_bm25(table, count): the
// score bm25(table) would give if the expression held only its first `count`
// phrases, with equal column weights. Card search matches a narrowed
// expression but ranks by its plain part, so both rank alike. Returns false
// when the SQLite library offers no FTS5 interface.
[[nodiscard]] bool register_first_phrases_bm25(SQLite::Database& conn);

// What tokens_bm25 ranks by: the tokens of an AND of quoted tokens, the FTS5
// columns they count in (every column when empty) and, per token, how many
// rows of the table hold it there.
struct TokenRank {
    QStringList tokens;
    std::vector<int> columns;
    std::vector<std::int64_t> rows_holding;
};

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

struct TokenCounts {
    // Per token, the rows holding it: bm25's document counts.
    std::vector<std::int64_t> rows_holding;
    // With a span to look for, ascending: the rows where one of the term's
    // tokens (not its first) starts a tail column and the token before it
    // stands in a head column.
    std::vector<std::int64_t> span_rows;
};

// Counts, for each token, the rows of cards_fts holding it within
// `column_filter` (an FTS5 column filter such as "{a b} : ", or empty for
// every column), as bm25 counts the phrases of an expression of these tokens,
// and collects the rows `span` asks for (none when its length is 0).
// Empty when the SQLite library offers no FTS5 interface; store errors are
// thrown.
[[nodiscard]] std::optional<TokenCounts> count_token_rows(SQLite::Database& conn,
                                                          const QStringList& tokens,
                                                          const QString& column_filter,
                                                          const FieldSpan& span);

// Adds to `conn` the FTS5 function tokens_bm25(table): the score bm25(table)
// would give a row for the AND of `rank`'s tokens within its columns, bit
// for bit, whatever expression the row was found by. It counts the tokens by
// running the table's tokenizer over the row's text, so the index need not
// find them. Returns false when the SQLite library offers no FTS5 interface.
[[nodiscard]] bool register_tokens_bm25(SQLite::Database& conn, TokenRank rank);

} // namespace tolvaris
