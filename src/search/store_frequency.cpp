// How often each hit's content occurs in the whole store.

#include "search/store_frequency.h"

#include "model/diagnostics.h"
#include "search/card_search.h"
#include "search/part_pool.h"
#include "search/search_row.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

std::vector<std::string_view> distinct_texts(const std::vector<FingerprintKey>& sorted) {
    std::vector<std::string_view> distinct;
    for (size_t pos = 0; pos < sorted.size(); ++pos)
        if (pos == 0 || sorted[pos - 1].text != sorted[pos].text)
            distinct.push_back(sorted[pos].text);
    return distinct;
}

} // namespace

void fill_db_frequency(SQLite::Database& conn, const std::vector<FingerprintKey>& sorted) {
    if (sorted.empty())
        return;
    ScopeTimer timer("db_frequency lookup");
    const std::vector<std::string_view> distinct = distinct_texts(sorted);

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

std::optional<StoreVersion> read_store_version(const std::string& path) {
    // The header's first 100 bytes: the write and read versions (2 in
    // write-ahead-log mode) at 18 and 19, the change counter at 24.
    constexpr size_t kHeaderSize = 100;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::array<unsigned char, kHeaderSize> header{};
    const bool read = ::fstat(fd, &info) == 0 && ::pread(fd, header.data(), header.size(), 0) ==
                                                     static_cast<ssize_t>(header.size());
    ::close(fd);
    if (!read || header[18] != 1 || header[19] != 1)
        return std::nullopt;
    StoreVersion version;
    version.device = static_cast<std::uint64_t>(info.st_dev);
    version.inode = static_cast<std::uint64_t>(info.st_ino);
    version.size = static_cast<std::uint64_t>(info.st_size);
    version.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                          static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    for (size_t idx = 24; idx < 28; ++idx)
        version.change_counter = (version.change_counter << 8U) | header[idx];
    return version;
}

StoreFrequencies::StoreFrequencies(std::string followed_file)
    : followed_(std::move(followed_file)) {}

StoreFrequencies::Kept
StoreFrequencies::current(const std::function<SQLite::Database&()>& connection,
                          Missing missing) const {
    const bool followed = !followed_.empty();
    std::unique_lock lock(mutex_);
    for (;;) {
        // Read before the counts, so that a commit in between only makes
        // the next search read them again.
        const std::optional<StoreVersion> version =
            followed ? read_store_version(followed_) : std::nullopt;
        if (followed && !version)
            return nullptr; // commits that cannot be seen: count per search
        if (counts_ && (!followed || counts_version_ == version))
            return counts_;
        if (missing == Missing::kGiveUp)
            return nullptr;
        if (reading_) {
            if (missing == Missing::kReadUnlessReading)
                return nullptr;
            read_done_.wait(lock);
            continue;
        }
        reading_ = true;
        lock.unlock();
        Kept fresh;
        try {
            fresh = std::make_shared<const FingerprintCounts>(connection());
        } catch (...) {
            lock.lock();
            reading_ = false;
            read_done_.notify_all();
            throw;
        }
        lock.lock();
        reading_ = false;
        counts_ = fresh;
        counts_version_ = version;
        ++reads_;
        read_done_.notify_all();
        return fresh;
    }
}

void StoreFrequencies::fill(SQLite::Database& conn,
                            const std::vector<FingerprintKey>& sorted) const {
    if (sorted.empty())
        return;
    const auto given = [&conn]() -> SQLite::Database& { return conn; };
    Kept counts = current(given, Missing::kGiveUp);
    // Reading all the counts costs one scan of the fingerprint index, what
    // counting a broad search's own costs; a narrow one's are cheaper to count.
    if (!counts && scan_is_cheaper(conn, distinct_texts(sorted).size()))
        counts = current(given, Missing::kWaitOrRead);
    if (counts)
        counts->fill(sorted);
    else
        fill_db_frequency(conn, sorted);
}

void StoreFrequencies::prepare(const DocumentDatabase& store) const {
    std::unique_ptr<SQLite::Database> conn;
    (void)current(
        [&]() -> SQLite::Database& {
            conn = store.open_search_connection();
            return *conn;
        },
        Missing::kReadUnlessReading);
}

int StoreFrequencies::reads() const {
    const std::lock_guard lock(mutex_);
    return reads_;
}

namespace {

// Reads a store's fingerprint counts on the search threads when one is free.
class PrepareFrequencies final : public PoolJob {
public:
    PrepareFrequencies(std::shared_ptr<const DocumentDatabase> store,
                       std::shared_ptr<const StoreFrequencies> frequencies)
        : store_(std::move(store)), frequencies_(std::move(frequencies)) {}

private:
    void run() override {
        try {
            frequencies_->prepare(*store_);
        } catch (const std::exception&) {
            // The next broad search reads them, and reports what fails.
        }
    }
    void discard() override {}

    std::shared_ptr<const DocumentDatabase> store_;
    std::shared_ptr<const StoreFrequencies> frequencies_;
};

} // namespace

void prepare_in_background(std::shared_ptr<const DocumentDatabase> store,
                           std::shared_ptr<const StoreFrequencies> frequencies) {
    post_to_part_pool(
        std::make_shared<PrepareFrequencies>(std::move(store), std::move(frequencies)));
}

} // namespace tolvaris
