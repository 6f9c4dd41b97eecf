#pragma once

// What the window and the command-line tool do with a search's hit rows: turn
// them into SearchResult records, order them by the Sort By mode, and narrow
// them to documents whose file names hold given words. All pure functions over
// lists; the window calls them on the UI thread.

#include "model/card.h"
#include "model/search_request.h"
#include "search/card_hits.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <vector>

namespace tolvaris {

// Hit rows, in search order, as SearchResult records. Within one document,
// cards with the same plain tag give one result: the first in search order.
[[nodiscard]] QList<SearchResult> hit_rows_to_results(const QList<HitRow>& rows);
// The same, taking the rows over: their texts move into the results.
[[nodiscard]] QList<SearchResult> hit_rows_to_results(QList<HitRow>&& rows);

// One hit row as a SearchResult, without the folding.
[[nodiscard]] SearchResult hit_row_to_result(HitRow&& row);

// The folder part of a stored document path; "." for a bare file name. Both
// "/" and "\" separate folders, since stores written on Windows keep
// backslashes.
[[nodiscard]] QString directory_of(const QString& file_path);

// "Relv", "Freq", "Date" -> the mode; any other label gives Relevance.
[[nodiscard]] SortMode sort_mode_from_label(const QString& label);

// Stable sort, every key highest first; equal keys keep their current order.
//   Relevance: match_count, then db_frequency
//   Frequency: db_frequency, then match_count
//   Date:      results with a year first, newest year first, then match_count
void sort_results_inplace(QList<SearchResult>& results, SortMode mode);

// The keys sort_results_inplace compares under `mode`, highest first, from a
// result's numbers: a result without a year ranks below every year.
struct ResultSortKey {
    int first = 0;
    int second = 0;
    int third = 0;
    [[nodiscard]] bool operator>(const ResultSortKey& other) const {
        return std::tie(first, second, third) > std::tie(other.first, other.second, other.third);
    }
};
[[nodiscard]] ResultSortKey result_sort_key(int match_count, int db_frequency,
                                            std::optional<int> citation_year, SortMode mode);

// The filter box's text as a list of lower-cased words: trimmed (equal to
// `hint_text` counts as empty), ";" read as a space, split at white space.
[[nodiscard]] QStringList file_filter_words(const QString& filter_text,
                                            const QString& hint_text = QString());

// The results whose file name, lower-cased, contains every word, in their
// current order, sorted by `mode`. No words: the list unchanged.
[[nodiscard]] QList<SearchResult> apply_file_filter(const QList<SearchResult>& results,
                                                    const QString& filter_text, SortMode mode,
                                                    const QString& hint_text = QString());

// The positions into `hits` that hit_rows_to_results keeps, in search order:
// within one document, cards with the same plain tag give the first one.
[[nodiscard]] std::vector<qsizetype> card_result_positions(const CardHits& hits);

// What hit_rows_to_results, sort_results_inplace and apply_file_filter make of
// card search hits, as positions into `hits` in the order to show them, so
// a caller can build and drop one SearchResult at a time.
[[nodiscard]] std::vector<qsizetype> card_result_order(const CardHits& hits, SortMode mode,
                                                       const QString& filter_text,
                                                       const QString& hint_text = QString());

} // namespace tolvaris
