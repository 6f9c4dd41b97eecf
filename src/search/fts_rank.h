#pragma once

// A bm25 rank over part of an FTS5 expression (internal to the search
// library).

#include <SQLiteCpp/Database.h>

namespace tolvaris {

// The name of the function register_first_phrases_bm25 adds.
inline constexpr const char* kFirstPhrasesBm25 = "first_phrases_bm25";

// Adds to `conn` the FTS5 function first_phrases_bm25(table, count): the
// score bm25(table) would give if the expression held only its first `count`
// phrases, with equal column weights. Card search matches a narrowed
// expression but ranks by its plain part, so both rank alike. Returns false
// when the SQLite library offers no FTS5 interface.
[[nodiscard]] bool register_first_phrases_bm25(SQLite::Database& conn);

} // namespace tolvaris
