// How a search result is printed, the same for a local store and a library
// server: one JSON object with every field, or a few labelled text lines.

#pragma once

#include "cli/cli_common.h"
#include "model/card.h"
#include "model/read_time.h"

#include <QString>
#include <QStringList>

namespace tolvaris::cli {

[[nodiscard]] Json string_list_json(const QStringList& list);

// Every field of the result, in the record's order, then "read_words" and
// "read_seconds" at `words_per_minute` (both null when the count is unknown).
[[nodiscard]] Json result_json(const SearchResult& result,
                               int words_per_minute = kDefaultWordsPerMinute);

// What the "Read:" line says: "0:43 (180 words at 250 wpm)", or "-" when the
// count is unknown.
[[nodiscard]] QString read_time_line(const std::optional<int>& read_words, int words_per_minute);

// The bold pieces of the citation, as the results list shows it; the whole
// citation when nothing in it is bold.
[[nodiscard]] QString short_citation(const SearchResult& result);

// "[3] Doc.docx  {where}" and the headings, tag, cite, year, read time, terms
// and counts lines below it; `where` is left out when empty.
[[nodiscard]] QString result_text(int position, const SearchResult& result, const QString& where,
                                  int words_per_minute = kDefaultWordsPerMinute);

} // namespace tolvaris::cli
