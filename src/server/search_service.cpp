#include "server/search_service.h"

#include "model/diagnostics.h"
#include "search/card_hits.h"
#include "search/card_search.h"
#include "search/part_pool.h"
#include "search/search_query.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

namespace tolvaris::server {

namespace {

// One database's hits: a card search keeps them compact, and only the rows
// that survive the cut to max_results are ever built; a block search answers
// rows already.
struct DbHits {
    const ServedDatabase* db = nullptr;
    CardHits cards;
    QList<HitRow> block_rows;
    bool blocks = false;

    [[nodiscard]] qsizetype size() const { return blocks ? block_rows.size() : cards.size(); }
    [[nodiscard]] HitRow row(qsizetype pos) const {
        return blocks ? block_rows.at(pos) : cards.row(pos);
    }
};

// A hit by where it sits, with the figures the orders compare.
struct RowRef {
    const DbHits* source;
    qsizetype pos;
    int match_count;
    int db_frequency;
    std::optional<int> citation_year;
    size_t seq = 0; // place among all hits before ordering
};

RowRef row_ref(const DbHits& source, qsizetype pos, size_t seq) {
    if (source.blocks) {
        const HitRow& row = source.block_rows.at(pos);
        return {&source, pos, row.match_count, row.db_frequency, row.citation_year, seq};
    }
    const CardHits::Hit& hit = source.cards.hit(pos);
    return {&source, pos, hit.match_count, hit.db_frequency, hit.citation_year, seq};
}

// Rows are written as text directly: a search may answer 5000 of them, and
// building a JSON tree first cost as much again as the searches themselves.
void append_string(std::string& out, const QString& text) {
    static const char kHex[] = "0123456789abcdef";
    const QByteArray bytes = text.toUtf8();
    out.push_back('"');
    // Runs of bytes that need no escape are copied whole.
    const char* run = bytes.constData();
    const char* const end = run + bytes.size();
    for (const char* pos = run; pos != end; ++pos) {
        const auto byte = static_cast<unsigned char>(*pos);
        if (byte >= 0x20 && *pos != '"' && *pos != '\\')
            continue;
        out.append(run, pos);
        if (byte >= 0x20) {
            out.push_back('\\');
            out.push_back(*pos);
        } else {
            out.append("\\u00");
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
        run = pos + 1;
    }
    out.append(run, end);
    out.push_back('"');
}

// The key is appended as it stands, so it must already hold its quotes, its colon and any leading
// comma; only the text is escaped.
void append_member(std::string& out, const char* key, const QString& text) {
    out.append(key);
    append_string(out, text);
}

void append_row(std::string& out, const LibraryCatalog& catalog, const ServedDatabase& db,
                const HitRow& row) {
    out.append("{\"id\":").append(std::to_string(row.id));
    append_member(out, ",\"file_path\":", catalog.reply_path(db, row.file_path));
    append_member(out, ",\"file_name\":", row.file_name);
    append_member(out, ",\"h1_header\":", row.h1);
    append_member(out, ",\"h2_header\":", row.h2);
    append_member(out, ",\"h3_header\":", row.h3);
    append_member(out, ",\"h4_header_raw\":", row.h4_raw);
    append_member(out, ",\"h4_header_md\":", row.h4_md);
    append_member(out, ",\"citation_text\":", row.citation);
    append_member(out, ",\"citation_md\":", row.citation_md);
    out.append(",\"citation_year\":")
        .append(row.citation_year ? std::to_string(*row.citation_year) : std::string("null"));
    out.append(",\"read_words\":")
        .append(row.read_words ? std::to_string(*row.read_words) : std::string("null"));
    append_member(out, ",\"fingerprint\":", row.fingerprint);
    append_member(out, ",\"collection\":", row.collection);
    out.append(",\"matched_terms\":[");
    for (qsizetype idx = 0; idx < row.matched_terms.size(); ++idx) {
        if (idx > 0)
            out.push_back(',');
        append_string(out, row.matched_terms.at(idx));
    }
    out.append("],\"match_count\":").append(std::to_string(row.match_count));
    out.append(",\"db_frequency\":").append(std::to_string(row.db_frequency));
    append_member(out, ",\"_db_path\":", QString::fromStdString(db.rel_path));
    out.push_back('}');
}

// The store of `db` and what is kept of it, when it passes its check now;
// else StoreUnavailable.
StoreStatus readable_status(const LibraryCatalog& catalog, const ServedDatabase& db) {
    StoreStatus status = catalog.check(db);
    if (!status.ok)
        throw StoreUnavailable(db.rel_path);
    return status;
}

std::shared_ptr<const DocumentDatabase> readable_store(const LibraryCatalog& catalog,
                                                       const ServedDatabase& db) {
    return readable_status(catalog, db).store;
}

// Orders `refs` (equal keys keep their places) and keeps the first `keep`:
// only those are sorted in full, however many hits the stores gave.
void order_rows(std::vector<RowRef>& refs, SortMode order, size_t keep) {
    auto by = [&refs, keep](auto key) {
        const auto before = [&key](const RowRef& a, const RowRef& b) {
            const auto key_a = key(a);
            const auto key_b = key(b);
            return key_a != key_b ? key_a > key_b : a.seq < b.seq;
        };
        if (keep < refs.size()) {
            std::partial_sort(refs.begin(), refs.begin() + static_cast<std::ptrdiff_t>(keep),
                              refs.end(), before);
            refs.resize(keep);
        } else {
            std::sort(refs.begin(), refs.end(), before);
        }
    };
    switch (order) {
    case SortMode::Relevance:
        by([](const RowRef& r) { return r.match_count; });
        break;
    case SortMode::Frequency:
        by([](const RowRef& r) { return std::pair(r.db_frequency, r.match_count); });
        break;
    case SortMode::Date:
        by([](const RowRef& r) {
            return std::tuple(r.citation_year.has_value(), r.citation_year.value_or(0),
                              r.match_count);
        });
        break;
    }
}

// The first `keep` card hits of all databases by match count, equal counts
// in database order and then in each database's order: what order_rows
// gives under relevance. Each database's hits come ordered so already, so
// they are merged, and only as far as the rows kept.
std::vector<RowRef> leading_by_match_count(const std::vector<DbHits>& hits, size_t keep) {
    std::vector<qsizetype> next(hits.size(), 0);
    std::vector<RowRef> refs;
    while (refs.size() < keep) {
        const DbHits* best = nullptr;
        size_t best_idx = 0;
        for (size_t idx = 0; idx < hits.size(); ++idx) {
            if (next[idx] >= hits[idx].cards.size())
                continue;
            const int count = hits[idx].cards.hit(next[idx]).match_count;
            if (!best || count > best->cards.hit(next[best_idx]).match_count) {
                best = &hits[idx];
                best_idx = idx;
            }
        }
        if (!best)
            break;
        refs.push_back(row_ref(*best, next[best_idx]++, refs.size()));
    }
    return refs;
}

} // namespace

std::string run_search(const LibraryCatalog& catalog, const SearchJob& job) {
    const ScopeTimer total_timer("server search total");
    std::vector<DbHits> hits(job.databases.size());
    std::vector<StoreStatus> stores;
    for (const ServedDatabase* db : job.databases)
        stores.push_back(readable_status(catalog, *db));
    // Each database is searched as a part on the shared pool; this thread
    // searches the first itself and runs any part no pool thread took yet.
    auto search_one = [&](size_t idx) {
        hits[idx].db = job.databases[idx];
        try {
            if (job.request.blocks()) {
                hits[idx].blocks = true;
                hits[idx].block_rows = search_blocks(*stores[idx].store, job.request);
            } else {
                hits[idx].cards =
                    find_card_hits(*stores[idx].store, job.request, stores[idx].frequencies.get());
            }
        } catch (const std::exception& error) {
            console_line(QStringLiteral("[SEARCH ERROR] ") +
                         QString::fromStdString(job.databases[idx]->rel_path) +
                         QStringLiteral(": ") + QString::fromUtf8(error.what()));
            return false;
        }
        return true;
    };
    std::vector<PooledTask<bool>> others;
    for (size_t idx = 1; idx < hits.size(); ++idx)
        others.emplace_back([&search_one, idx] { return search_one(idx); });
    std::vector<char> searched(hits.size(), 0);
    if (!hits.empty())
        searched[0] = search_one(0) ? 1 : 0;
    for (size_t idx = 1; idx < hits.size(); ++idx)
        searched[idx] = others[idx - 1].get() ? 1 : 0;
    for (size_t idx = 0; idx < hits.size(); ++idx)
        if (!searched[idx])
            throw StoreUnavailable(job.databases[idx]->rel_path);

    const auto keep = static_cast<size_t>(std::max(job.request.max_results, 0));
    const bool all_cards = std::none_of(hits.begin(), hits.end(),
                                        [](const DbHits& db_hits) { return db_hits.blocks; });
    std::vector<RowRef> refs;
    if (job.request.sort == SortMode::Relevance && all_cards) {
        refs = leading_by_match_count(hits, keep);
    } else {
        for (const DbHits& db_hits : hits)
            for (qsizetype pos = 0; pos < db_hits.size(); ++pos)
                refs.push_back(row_ref(db_hits, pos, refs.size()));
        // Block rows all carry the same match count: relevance keeps their outline order.
        order_rows(refs, job.request.sort, keep);
    }
    const ScopeTimer rows_timer("server search rows");
    std::string rows = "[";
    rows.reserve(refs.size() * 700);
    for (size_t idx = 0; idx < refs.size(); ++idx) {
        if (idx > 0)
            rows.push_back(',');
        append_row(rows, catalog, *refs[idx].source->db, refs[idx].source->row(refs[idx].pos));
    }
    rows.push_back(']');
    destroy_on_part_pool(std::move(hits));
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
        const std::shared_ptr<const DocumentDatabase> store = readable_store(catalog, *db);
        try {
            const auto connection = store->open_connection();
            SQLite::Statement stmt(*connection, "SELECT section_markdown FROM cards WHERE id = ?");
            for (const qint64 id : ids) {
                stmt.bind(1, static_cast<int64_t>(id));
                if (stmt.executeStep())
                    texts[{db_path, id}] = stmt.getColumn(0).getString();
                stmt.reset();
            }
        } catch (const std::exception& error) {
            console_line(QStringLiteral("[CARDS ERROR] ") + QString::fromStdString(db_path) +
                         QStringLiteral(": ") + QString::fromUtf8(error.what()));
            throw StoreUnavailable(db_path);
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
