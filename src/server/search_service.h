#pragma once

// The server's searches and card reads over its read-only stores, in the
// shape of the wire: slim card rows (no body, no section markdown) that name
// their database in "_db_path".

#include "model/search_request.h"
#include "server/library_catalog.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <string>
#include <vector>

namespace tolvaris::server {

using Json = nlohmann::ordered_json;

// One search as a request asks for it: the request's query, scope, options,
// sort and max_results, over the served databases its db_paths name.
struct SearchJob {
    SearchRequest request;
    std::vector<const ServedDatabase*> databases;
};

// Runs the engine's card or block search over every database of the job, in
// parallel, and returns at most max_results rows: ordered by the request's
// sort (stable, highest first; the databases' own order breaks ties), so the
// cut keeps the best rows. Block search looks for every term of the query as
// a heading word. A store that fails is skipped with a console line. The rows
// come back as the text of a JSON list.
[[nodiscard]] std::string run_search(const LibraryCatalog& catalog, const SearchJob& job);

struct CardRequest {
    std::string db;
    qint64 id = 0;
};

// {"db", "id", "section_markdown"} for every requested card a served store
// holds, in request order; unknown databases and ids are left out.
[[nodiscard]] Json read_cards(const LibraryCatalog& catalog, const std::vector<CardRequest>& cards);

} // namespace tolvaris::server
