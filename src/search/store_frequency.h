#pragma once

// The store-wide counts of card fingerprints, kept between searches. Card
// search then looks each hit's fingerprint up here instead of counting it in
// the store on every search, which on a broad search of a large store reads
// much of the fingerprint index again. A served store is not written while
// it is served; a store that is (the window's) has its counts kept with the
// version of the file they were read at and read again when it changed.

#include "store/document_database.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace tolvaris {

struct FingerprintKey;

// A fingerprint more than one card holds, and how many do.
struct RepeatedFingerprint {
    std::string fingerprint;
    int count = 0;
};

class FingerprintCounts {
public:
    // Reads the counts from the store's fingerprint index now.
    explicit FingerprintCounts(SQLite::Database& conn);

    // The number of cards holding `fingerprint`: 1 for one no other card holds.
    [[nodiscard]] int count(std::string_view fingerprint) const;
    // Sets the db_frequency of every hit of `sorted` (in key order) from the counts.
    void fill(const std::vector<FingerprintKey>& sorted) const;

private:
    std::vector<RepeatedFingerprint> repeated_; // in byte order
};

// Which store file, at which commit. The header's change counter goes up
// with every commit in the rollback-journal mode the store uses; the file's
// identity, size and time tell a file put in its place.
struct StoreVersion {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0;
    std::uint32_t change_counter = 0;
    bool operator==(const StoreVersion&) const = default;
};

// The version of the store file at `path` now; none when it cannot be read
// or is in write-ahead-log mode, whose commits leave the header as it was.
[[nodiscard]] std::optional<StoreVersion> read_store_version(const std::string& path);

// A store's counts, read by the first broad search that needs them (the
// others wait for that one) or ahead of it by prepare(), and kept.
class StoreFrequencies {
public:
    // For a store nobody writes while the counts are held: read once.
    StoreFrequencies() = default;
    // For the store file at `followed_file`, which may be written at any
    // time: its version is read before each use and the counts are used only
    // while it is the one they were read at.
    explicit StoreFrequencies(std::string followed_file);

    // Sets the db_frequency of every hit of `sorted` (in key order): from the
    // kept counts when current; a broad search reads them anew on `conn` (a
    // connection to the store), a narrow one counts its own in the store.
    // A store error is thrown and the next call tries again.
    void fill(SQLite::Database& conn, const std::vector<FingerprintKey>& sorted) const;
    // Reads the counts now unless they are current or being read (to have
    // them before the next search).
    void prepare(const DocumentDatabase& store) const;
    // How many times the counts were read from the store.
    [[nodiscard]] int reads() const;
    [[nodiscard]] const std::string& followed_file() const { return followed_; }

private:
    using Kept = std::shared_ptr<const FingerprintCounts>;
    enum class Missing { kGiveUp, kWaitOrRead, kReadUnlessReading };
    // The counts, current for the file; null when they are not and
    // `missing` gives up. `connection` gives one to read them on.
    Kept current(const std::function<SQLite::Database&()>& connection, Missing missing) const;

    std::string followed_; // empty: the store is not written
    mutable std::mutex mutex_;
    mutable std::condition_variable read_done_;
    mutable bool reading_ = false;
    mutable Kept counts_;
    mutable std::optional<StoreVersion> counts_version_;
    mutable int reads_ = 0;
};

// Reads `frequencies` on the shared search threads when one is free, so the
// next broad search need not.
void prepare_in_background(std::shared_ptr<const DocumentDatabase> store,
                           std::shared_ptr<const StoreFrequencies> frequencies);

} // namespace tolvaris
