#pragma once

// The server's searches and card reads over its read-only stores, in the
// shape of the wire: slim card rows (no body, no section markdown) that name
// their database in "_db_path".

#include "model/search_request.h"
#include "server/library_catalog.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <stdexcept>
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

// A store of the request cannot be read just now (being replaced, damaged):
// the request is refused rather than answered without it.
class StoreUnavailable : public std::runtime_error {
public:
    explicit StoreUnavailable(const std::string& rel_path)
        : std::runtime_error(rel_path), rel_path_(rel_path) {}
    [[nodiscard]] const std::string& rel_path() const { return rel_path_; }

private:
    std::string rel_path_;
};

// Runs the engine's card or block search over every database of the job, in
// parallel, and returns at most max_results rows: ordered by the request's
// sort (stable, highest first; the databases' own order breaks ties), so the
// cut keeps the best rows. Block search looks for every term of the query as
// a heading word. A store that fails its check or its search throws
// StoreUnavailable (with a console line): never an answer without it. The
// rows come back as the text of a JSON list.
[[nodiscard]] std::string run_search(const LibraryCatalog& catalog, const SearchJob& job);

struct CardRequest {
    std::string db;
    qint64 id = 0;
};

// {"db", "id", "section_markdown"} for every requested card a served store
// holds, in request order; unknown databases and ids are left out. Throws
// StoreUnavailable like run_search.
[[nodiscard]] Json read_cards(const LibraryCatalog& catalog, const std::vector<CardRequest>& cards);

} // namespace tolvaris::server
