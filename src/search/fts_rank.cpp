#include "search/fts_rank.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tolvaris {

namespace {

// Figures the whole table shares, computed at the first row of a query.
struct RankData {
    int phrases = 0;
    double average_tokens = 0;
    std::vector<double> idf;
    std::vector<double> frequency; // per phrase, for the current row
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* user_data) {
    ++*static_cast<sqlite3_int64*>(user_data);
    return SQLITE_OK;
}

// The same figures and the same arithmetic, in the same order, as SQLite's
// own bm25, so equal inputs give bit-equal scores.
int rank_data(const Fts5ExtensionApi* api, Fts5Context* fts, int wanted, RankData** out) {
    auto* data = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
    if (data) {
        *out = data;
        return SQLITE_OK;
    }
    auto owned = std::make_unique<RankData>();
    owned->phrases = std::clamp(wanted, 0, api->xPhraseCount(fts));
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK)
        rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc != SQLITE_OK)
        return rc;
    owned->average_tokens = static_cast<double>(tokens) / static_cast<double>(rows);
    for (int phrase = 0; phrase < owned->phrases; ++phrase) {
        sqlite3_int64 hits = 0;
        rc = api->xQueryPhrase(fts, phrase, &hits, count_row);
        if (rc != SQLITE_OK)
            return rc;
        double idf = std::log((static_cast<double>(rows) - static_cast<double>(hits) + 0.5) /
                              (static_cast<double>(hits) + 0.5));
        if (idf <= 0.0)
            idf = 1e-6;
        owned->idf.push_back(idf);
    }
    owned->frequency.assign(static_cast<size_t>(owned->phrases), 0.0);
    data = owned.release();
    rc = api->xSetAuxdata(fts, data, [](void* ptr) { delete static_cast<RankData*>(ptr); });
    if (rc != SQLITE_OK)
        return rc; // xSetAuxdata has already freed it
    *out = data;
    return SQLITE_OK;
}

void first_phrases_bm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                        int value_count, sqlite3_value** values) {
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    const int wanted = value_count > 0 ? sqlite3_value_int(values[0]) : 0;
    RankData* data = nullptr;
    int rc = rank_data(api, fts, wanted, &data);
    int instances = 0;
    if (rc == SQLITE_OK) {
        std::fill(data->frequency.begin(), data->frequency.end(), 0.0);
        rc = api->xInstCount(fts, &instances);
    }
    for (int inst = 0; rc == SQLITE_OK && inst < instances; ++inst) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, inst, &phrase, &column, &offset);
        if (rc == SQLITE_OK && phrase < data->phrases)
            data->frequency[static_cast<size_t>(phrase)] += 1.0;
    }
    double row_tokens = 0.0;
    if (rc == SQLITE_OK) {
        int size = 0;
        rc = api->xColumnSize(fts, -1, &size);
        row_tokens = static_cast<double>(size);
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    double score = 0.0;
    for (int phrase = 0; phrase < data->phrases; ++phrase) {
        const double freq = data->frequency[static_cast<size_t>(phrase)];
        score +=
            data->idf[static_cast<size_t>(phrase)] *
            ((freq * (k1 + 1.0)) / (freq + k1 * (1 - b + b * row_tokens / data->average_tokens)));
    }
    sqlite3_result_double(ctx, -1.0 * score);
}

fts5_api* fts5_interface(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return api;
}

} // namespace

bool register_first_phrases_bm25(SQLite::Database& conn) {
    fts5_api* api = fts5_interface(conn.getHandle());
    if (!api || api->iVersion < 2)
        return false;
    return api->xCreateFunction(api, kFirstPhrasesBm25, nullptr, first_phrases_bm25, nullptr) ==
           SQLITE_OK;
}

} // namespace tolvaris
