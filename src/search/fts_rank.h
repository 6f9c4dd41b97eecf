#pragma once

// A bm25 rank over part of an FTS5 expression (internal to the search
// library).

#include <SQLiteCpp/Database.h>

#include <QString>
#include <QStringList>

#include <cstdint>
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

// For each token, the rows of cards_fts holding it within `column_filter`
// (an FTS5 column filter such as "{a b} : ", or empty for every column):
// the document counts bm25 takes from the index for an expression of these
// tokens.
[[nodiscard]] std::vector<std::int64_t> rows_holding_tokens(SQLite::Database& conn,
                                                            const QStringList& tokens,
                                                            const QString& column_filter);

// Adds to `conn` the FTS5 function tokens_bm25(table): the score bm25(table)
// would give a row for the AND of `rank`'s tokens within its columns, bit
// for bit, whatever expression the row was found by. It counts the tokens by
// running the table's tokenizer over the row's text, so the index need not
// find them. Returns false when the SQLite library offers no FTS5 interface.
[[nodiscard]] bool register_tokens_bm25(SQLite::Database& conn, TokenRank rank);

} // namespace tolvaris
