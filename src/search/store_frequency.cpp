// How often each hit's content occurs in the whole store.

#include "search/store_frequency.h"

#include "model/diagnostics.h"
#include "search/card_search.h"
#include "search/search_row.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvaris {

namespace {

// Seeking one fingerprint costs about as much as scanning this many index
// entries; past that share of the store a single ordered scan is cheaper.
constexpr std::int64_t kSeekCostInEntries = 8;

using Repeated = RepeatedFingerprint;

// Only fingerprints held by more than one card come back: a hit's own
// fingerprint is in the store, so one not among them occurs exactly once.
void read_repeated(SQLite::Statement& stmt, std::vector<Repeated>& out) {
    while (stmt.executeStep())
        out.push_back({stmt.getColumn(0).getString(), stmt.getColumn(1).getInt()});
}

std::unique_ptr<SQLite::Statement> batch_statement(SQLite::Database& conn, qsizetype size) {
    const QString sql =
        QStringLiteral("SELECT fingerprint, COUNT(*) FROM cards WHERE fingerprint IN (") +
        placeholders(static_cast<int>(size)) +
        QStringLiteral(") GROUP BY fingerprint HAVING COUNT(*) > 1");
    return std::make_unique<SQLite::Statement>(conn, sql.toStdString());
}

void count_in_batches(SQLite::Database& conn, const std::vector<std::string_view>& fingerprints,
                      std::vector<Repeated>& out) {
    const auto total = static_cast<qsizetype>(fingerprints.size());
    // Every full batch reuses one prepared statement; only the last differs.
    std::unique_ptr<SQLite::Statement> full;
    for (qsizetype start = 0; start < total; start += kFrequencyBatchSize) {
        const qsizetype size = std::min<qsizetype>(kFrequencyBatchSize, total - start);
        std::unique_ptr<SQLite::Statement> partial;
        if (size == kFrequencyBatchSize && !full)
            full = batch_statement(conn, size);
        else if (size < kFrequencyBatchSize)
            partial = batch_statement(conn, size);
        SQLite::Statement& stmt = partial ? *partial : *full;
        stmt.reset();
        for (qsizetype idx = 0; idx < size; ++idx)
            stmt.bind(static_cast<int>(idx + 1),
                      std::string(fingerprints[static_cast<size_t>(start + idx)]));
        read_repeated(stmt, out);
    }
}

void count_by_scan(SQLite::Database& conn, std::vector<Repeated>& out) {
    // Runs of equal values are counted here while reading the fingerprint
    // index in order: that is about three times quicker than letting the
    // store group and count them, and only repeated values become strings.
    SQLite::Statement stmt(conn, "SELECT fingerprint FROM cards WHERE fingerprint > ''"
                                 " ORDER BY fingerprint");
    std::string run;
    int run_type = 0;
    int run_count = 0;
    const auto close_run = [&] {
        if (run_count > 1)
            out.push_back({run, run_count});
    };
    while (stmt.executeStep()) {
        const SQLite::Column column = stmt.getColumn(0);
        // Text and blob values with equal bytes are different values.
        const int type = column.getType();
        const auto* bytes = static_cast<const char*>(column.getBlob());
        const auto size = static_cast<size_t>(column.getBytes());
        if (run_count > 0 && type == run_type && run.size() == size &&
            run.compare(0, size, bytes, size) == 0) {
            ++run_count;
            continue;
        }
        close_run();
        run.assign(bytes, size);
        run_type = type;
        run_count = 1;
    }
    close_run();
}

bool scan_is_cheaper(SQLite::Database& conn, size_t distinct) {
    // Ids are never reused, so the largest id bounds the number of cards.
    const std::int64_t max_id =
        conn.execAndGet("SELECT COALESCE(MAX(id), 0) FROM cards").getInt64();
    return static_cast<std::int64_t>(distinct) * kSeekCostInEntries > max_id;
}

// Sets each key's hit to its fingerprint's count in `repeated` (byte order),
// 1 when absent. A few keys seek their entries; many walk beside them.
void assign_counts(const std::vector<FingerprintKey>& sorted,
                   const std::vector<Repeated>& repeated) {
    const bool seek = sorted.size() * kSeekCostInEntries < repeated.size();
    auto next = repeated.cbegin();
    for (const FingerprintKey& key : sorted) {
        if (seek)
            next = std::lower_bound(next, repeated.cend(), key.text,
                                    [](const Repeated& entry, std::string_view text) {
                                        return entry.fingerprint < text;
                                    });
        while (next != repeated.cend() && std::string_view(next->fingerprint) < key.text)
            ++next;
        key.hit->db_frequency =
            next != repeated.cend() && std::string_view(next->fingerprint) == key.text ? next->count
                                                                                       : 1;
    }
}

} // namespace

void fill_db_frequency(SQLite::Database& conn, const std::vector<FingerprintKey>& sorted) {
    if (sorted.empty())
        return;
    ScopeTimer timer("db_frequency lookup");
    std::vector<std::string_view> distinct;
    for (size_t pos = 0; pos < sorted.size(); ++pos)
        if (pos == 0 || sorted[pos - 1].text != sorted[pos].text)
            distinct.push_back(sorted[pos].text);

    std::vector<Repeated> repeated;
    if (scan_is_cheaper(conn, distinct.size()))
        count_by_scan(conn, repeated);
    else
        count_in_batches(conn, distinct, repeated);
    // The batches come back in no particular order; the keys are in byte order.
    std::sort(repeated.begin(), repeated.end(),
              [](const Repeated& a, const Repeated& b) { return a.fingerprint < b.fingerprint; });
    assign_counts(sorted, repeated);
}

FingerprintCounts::FingerprintCounts(SQLite::Database& conn) {
    ScopeTimer timer("fingerprint counts read");
    count_by_scan(conn, repeated_);
    // The index puts text before any other value; the hits' keys are in byte order.
    const auto by_bytes = [](const Repeated& a, const Repeated& b) {
        return a.fingerprint < b.fingerprint;
    };
    if (!std::is_sorted(repeated_.begin(), repeated_.end(), by_bytes))
        std::stable_sort(repeated_.begin(), repeated_.end(), by_bytes);
}

int FingerprintCounts::count(std::string_view fingerprint) const {
    const auto found = std::lower_bound(
        repeated_.cbegin(), repeated_.cend(), fingerprint,
        [](const Repeated& entry, std::string_view text) { return entry.fingerprint < text; });
    return found != repeated_.cend() && found->fingerprint == fingerprint ? found->count : 1;
}

void FingerprintCounts::fill(const std::vector<FingerprintKey>& sorted) const {
    assign_counts(sorted, repeated_);
}

const FingerprintCounts& StoreFrequencies::counts(SQLite::Database& conn) const {
    std::call_once(read_, [this, &conn] { counts_ = std::make_unique<FingerprintCounts>(conn); });
    return *counts_;
}

void StoreFrequencies::prepare(const DocumentDatabase& store) const {
    std::call_once(read_, [this, &store] {
        const std::unique_ptr<SQLite::Database> conn = store.open_search_connection();
        counts_ = std::make_unique<FingerprintCounts>(*conn);
    });
}

} // namespace tolvaris
