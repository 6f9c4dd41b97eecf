#pragma once

// Card search and block search over a local store. Both open their own
// connection, read only, and close it before returning; they run on the
// search worker thread. Store errors while reading headings or counting
// frequencies are thrown (SQLite::Exception); a candidate or card query the
// store refuses gives an empty list.

#include "model/card.h"
#include "model/search_request.h"
#include "search/card_hits.h"
#include "search/search_query.h"
#include "search/store_frequency.h"
#include "store/document_database.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace tolvaris {

// Cards matching the request's query. FTS5 candidates in bm25 order are
// verified by whole-word matching over the tag, citation and body (tag and
// emphasized text when `emphasized_only`); cards without emphasized text are
// never hits. With `hide_duplicates`, hits with one fingerprint fold into the
// best-ranked one. `collections` restricts to those collections; empty means
// all. Hits come back by match count, highest first, ties in rank order, each
// with the store-wide count of its fingerprint. The hit rows carry no body
// text: it is read to be matched and nothing shows it. The request's scope,
// sort, file filter and server fields are the caller's to apply.
[[nodiscard]] QList<HitRow> search_cards(const DocumentDatabase& db, const SearchRequest& request);

// The same hits, held compactly (see CardHits): for callers that go through
// many hits one at a time, such as the command-line tool. With
// `frequencies`, the store's kept fingerprint counts (for a store nobody
// writes while they are kept), the hits' store frequencies come from there.
[[nodiscard]] CardHits find_card_hits(const DocumentDatabase& db, const SearchRequest& request,
                                      const StoreFrequencies* frequencies = nullptr);

// How card search splits a broad search: once it has read `probe_rows`
// candidates with most of the store still ahead, the card ids ahead go into
// at most `parts` ranges of at least `cards_per_part` ids, each read and
// verified on a connection and a thread of its own. The hits are the same
// however they are split.
struct SearchParts {
    int parts = 1;
    std::int64_t cards_per_part = 0;
    std::int64_t probe_rows = 0;
};

// What find_card_hits uses: one part per processor core but one, up to 16,
// each of at least 25,000 cards, judged after 2,000 candidates.
[[nodiscard]] SearchParts default_search_parts();

// find_card_hits with the candidates split as `parts` says.
[[nodiscard]] CardHits find_card_hits_in_parts(const DocumentDatabase& db,
                                               const SearchRequest& request, SearchParts parts,
                                               const StoreFrequencies* frequencies = nullptr);

// The same search with the plain AND of every term's tokens as candidates
// (to_fts_expression): it fetches every card that holds a phrase's words
// anywhere and leaves the rest to verification, so it finds exactly what
// search_cards finds, more slowly. Tests and benchmarks set the two side by
// side.
[[nodiscard]] QList<HitRow> search_cards_by_tokens(const DocumentDatabase& db,
                                                   const SearchRequest& request);

// Cards under every level-1 to level-3 heading that contains all the
// request's heading words (split at white space and ";"; the query's terms
// when there are none) as substrings, in outline order (level-1 heading,
// level-3 heading, id), at most 1000. `case_sensitive` and `collections`
// apply as in card search.
[[nodiscard]] QList<HitRow> search_blocks(const DocumentDatabase& db, const SearchRequest& request);

// Block search or card search, as the request's scope says.
[[nodiscard]] QList<HitRow> search_scope(const DocumentDatabase& db, const SearchRequest& request);

inline constexpr int kBlockSearchLimit = 1000;
// Values bound in one frequency statement; keeps each far below the store's
// limit on statement parameters.
inline constexpr int kFrequencyBatchSize = 500;

// The candidate query of card search in rank order (bm25, then id): the
// expression is parameter 1, then one parameter per collection name. The
// search itself runs it without the ORDER BY (it ranks only the verified
// hits), without the join of the documents (it looks each document's name up
// once) and with bm25's replica, whose figures its parts share; benchmarks
// time this form as the cost of the index and the joins alone.
[[nodiscard]] QString card_candidate_sql(int collection_count);

// Collection names as stored: "(default)" becomes the empty name.
[[nodiscard]] QStringList stored_collection_names(const QStringList& collections);

} // namespace tolvaris
