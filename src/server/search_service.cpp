#include "server/search_service.h"

#include "search/card_search.h"
#include "search/search_query.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <tuple>

namespace tolvaris::server {

namespace {

struct DbHits {
    const ServedDatabase* db = nullptr;
    QList<HitRow> rows;
};

struct RowRef {
    const ServedDatabase* db;
    const HitRow* row;
};

std::string utf8(const QString& text) {
    return text.toStdString();
}

Json string_list(const QStringList& list) {
    Json out = Json::array();
    for (const QString& item : list)
        out.push_back(utf8(item));
    return out;
}

Json row_json(const LibraryCatalog& catalog, const RowRef& ref) {
    const HitRow& row = *ref.row;
    return Json{
        {"id", row.id},
        {"file_path", utf8(catalog.reply_path(*ref.db, row.file_path))},
        {"file_name", utf8(row.file_name)},
        {"h1_header", utf8(row.h1)},
        {"h2_header", utf8(row.h2)},
        {"h3_header", utf8(row.h3)},
        {"h4_header_raw", utf8(row.h4_raw)},
        {"h4_header_md", utf8(row.h4_md)},
        {"citation_text", utf8(row.citation)},
        {"citation_md", utf8(row.citation_md)},
        {"citation_year", row.citation_year ? Json(*row.citation_year) : Json(nullptr)},
        {"fingerprint", utf8(row.fingerprint)},
        {"collection", utf8(row.collection)},
        {"matched_terms", string_list(row.matched_terms)},
        {"match_count", row.match_count},
        {"db_frequency", row.db_frequency},
        {"_db_path", ref.db->rel_path},
    };
}

QList<HitRow> search_one(const ServedDatabase& db, const SearchJob& job) {
    // SearchQuery caches its matchers, so each thread parses its own.
    const SearchQuery query(job.query);
    if (job.blocks)
        return search_blocks(*db.store, query.all_terms().join(QLatin1Char(' ')),
                             job.case_sensitive);
    return search_cards(*db.store, query, job.case_sensitive, job.emph_only, {}, job.hide_dupes);
}

void order_rows(std::vector<RowRef>& refs, RowOrder order) {
    auto by = [&refs](auto key) {
        std::stable_sort(refs.begin(), refs.end(),
                         [&key](const RowRef& a, const RowRef& b) { return key(a) > key(b); });
    };
    switch (order) {
    case RowOrder::Relevance:
        by([](const RowRef& r) { return r.row->match_count; });
        break;
    case RowOrder::Frequency:
        by([](const RowRef& r) { return std::pair(r.row->db_frequency, r.row->match_count); });
        break;
    case RowOrder::Date:
        by([](const RowRef& r) {
            return std::tuple(r.row->citation_year.has_value(), r.row->citation_year.value_or(0),
                              r.row->match_count);
        });
        break;
    }
}

} // namespace

Json run_search(const LibraryCatalog& catalog, const SearchJob& job) {
    std::vector<DbHits> hits(job.databases.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t idx = next++; idx < hits.size(); idx = next++) {
            hits[idx].db = job.databases[idx];
            try {
                hits[idx].rows = search_one(*job.databases[idx], job);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "[SEARCH ERROR] %s: %s\n",
                             job.databases[idx]->rel_path.c_str(), error.what());
            }
        }
    };
    const size_t thread_count =
        std::min<size_t>(hits.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (size_t worker = 1; worker < thread_count; ++worker)
        workers.emplace_back(work);
    work();
    for (std::thread& worker : workers)
        worker.join();

    std::vector<RowRef> refs;
    for (const DbHits& db_hits : hits)
        for (const HitRow& row : db_hits.rows)
            refs.push_back({db_hits.db, &row});
    // Block rows all carry the same match count: relevance keeps their outline order.
    order_rows(refs, job.order);
    if (refs.size() > static_cast<size_t>(job.max_results))
        refs.resize(static_cast<size_t>(job.max_results));
    Json rows = Json::array();
    for (const RowRef& ref : refs)
        rows.push_back(row_json(catalog, ref));
    return rows;
}

Json read_cards(const LibraryCatalog& catalog, const std::vector<CardRequest>& cards) {
    std::map<std::pair<std::string, qint64>, std::string> texts;
    std::map<std::string, std::vector<qint64>> ids_by_db;
    for (const CardRequest& card : cards)
        ids_by_db[card.db].push_back(card.id);
    for (const auto& [db_path, ids] : ids_by_db) {
        const ServedDatabase* db = catalog.find_database(db_path);
        if (!db)
            continue;
        try {
            const auto connection = db->store->open_connection();
            SQLite::Statement stmt(*connection, "SELECT section_markdown FROM cards WHERE id = ?");
            for (const qint64 id : ids) {
                stmt.bind(1, static_cast<int64_t>(id));
                if (stmt.executeStep())
                    texts[{db_path, id}] = stmt.getColumn(0).getString();
                stmt.reset();
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "[CARDS ERROR] %s: %s\n", db_path.c_str(), error.what());
        }
    }
    Json results = Json::array();
    for (const CardRequest& card : cards) {
        const auto found = texts.find({card.db, card.id});
        if (found != texts.end())
            results.push_back(
                Json{{"db", card.db}, {"id", card.id}, {"section_markdown", found->second}});
    }
    return results;
}

} // namespace tolvaris::server
