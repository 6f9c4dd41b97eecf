// How often each hit's content occurs in the whole store.

#include "search/card_search.h"
#include "search/search_row.h"
#include "search/search_timing.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace tolvaris {

namespace {

// Seeking one fingerprint costs about as much as scanning this many index
// entries; past that share of the store a single ordered scan is cheaper.
constexpr std::int64_t kSeekCostInEntries = 8;

// A fingerprint as written by the store (16 lower-case hex digits) packed into
// 64 bits, so the scan can compare without building a string per entry.
template <typename Char> std::optional<std::uint64_t> pack(const Char* digits, qsizetype size) {
    if (size != 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (qsizetype pos = 0; pos < size; ++pos) {
        const auto ch = static_cast<char32_t>(digits[pos]);
        std::uint64_t nibble = 0;
        if (ch >= U'0' && ch <= U'9')
            nibble = ch - U'0';
        else if (ch >= U'a' && ch <= U'f')
            nibble = ch - U'a' + 10;
        else
            return std::nullopt;
        value = value << 4 | nibble;
    }
    return value;
}

std::optional<std::uint64_t> pack(const QString& fingerprint) {
    return pack(fingerprint.utf16(), fingerprint.size());
}

using FrequencyMap = std::unordered_map<QString, int, FastStringHash>;

void count_in_batches(SQLite::Database& conn, const QStringList& fingerprints,
                      FrequencyMap& frequency) {
    for (qsizetype start = 0; start < fingerprints.size(); start += kFrequencyBatchSize) {
        const QStringList batch = fingerprints.mid(start, kFrequencyBatchSize);
        const QString sql =
            QStringLiteral("SELECT fingerprint, COUNT(*) FROM cards WHERE fingerprint IN (") +
            placeholders(static_cast<int>(batch.size())) + QStringLiteral(") GROUP BY fingerprint");
        SQLite::Statement stmt(conn, sql.toStdString());
        for (qsizetype idx = 0; idx < batch.size(); ++idx)
            stmt.bind(static_cast<int>(idx + 1), batch.at(idx).toStdString());
        while (stmt.executeStep())
            frequency[column_text(stmt.getColumn(0))] = stmt.getColumn(1).getInt();
    }
}

// One pass over the fingerprint index, keeping the counts of the wanted ones.
std::unordered_map<std::uint64_t, int> count_by_scan(SQLite::Database& conn,
                                                     const QStringList& fingerprints) {
    std::unordered_map<std::uint64_t, int> wanted;
    wanted.reserve(static_cast<size_t>(fingerprints.size()));
    for (const QString& fingerprint : fingerprints)
        wanted.emplace(*pack(fingerprint), 1);
    // Grouping reads the fingerprint index in order, without sorting. Every
    // wanted fingerprint belongs to a hit, so one missing from the repeated
    // ones occurs exactly once.
    SQLite::Statement stmt(conn, "SELECT fingerprint, COUNT(*) FROM cards WHERE fingerprint > ''"
                                 " GROUP BY fingerprint HAVING COUNT(*) > 1");
    while (stmt.executeStep()) {
        const SQLite::Column column = stmt.getColumn(0);
        const std::optional<std::uint64_t> key = pack(column.getText(), column.getBytes());
        if (!key)
            continue;
        const auto found = wanted.find(*key);
        if (found != wanted.end())
            found->second = stmt.getColumn(1).getInt();
    }
    return wanted;
}

bool scan_is_cheaper(SQLite::Database& conn, const QStringList& fingerprints) {
    for (const QString& fingerprint : fingerprints)
        if (!pack(fingerprint))
            return false;
    // Ids are never reused, so the largest id bounds the number of cards.
    const std::int64_t max_id =
        conn.execAndGet("SELECT COALESCE(MAX(id), 0) FROM cards").getInt64();
    return static_cast<std::int64_t>(fingerprints.size()) * kSeekCostInEntries > max_id;
}

} // namespace

void fill_db_frequency(SQLite::Database& conn, std::vector<HitRow>& hits) {
    QStringList fingerprints;
    FrequencyMap frequency;
    frequency.reserve(hits.size());
    for (const HitRow& hit : hits)
        if (!hit.fingerprint.isEmpty() && frequency.try_emplace(hit.fingerprint, 1).second)
            fingerprints.append(hit.fingerprint);
    if (fingerprints.isEmpty())
        return;
    SearchTimer timer("db_frequency lookup");
    if (scan_is_cheaper(conn, fingerprints)) {
        const std::unordered_map<std::uint64_t, int> counts = count_by_scan(conn, fingerprints);
        for (HitRow& hit : hits)
            if (!hit.fingerprint.isEmpty())
                hit.db_frequency = counts.at(*pack(hit.fingerprint));
        return;
    }
    // In index order, each batch reads a run of neighbouring index pages
    // instead of pages all over the index.
    fingerprints.sort();
    count_in_batches(conn, fingerprints, frequency);
    for (HitRow& hit : hits)
        if (!hit.fingerprint.isEmpty())
            hit.db_frequency = frequency.at(hit.fingerprint);
}

} // namespace tolvaris
