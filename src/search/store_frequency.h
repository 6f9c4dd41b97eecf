#pragma once

// The store-wide counts of card fingerprints, kept for a store that nobody
// writes while they are held (a served store: the server opens a new one
// when the file changes). Card search then looks each hit's fingerprint up
// here instead of counting it in the store on every search, which on a
// broad search of a large store reads much of the fingerprint index again.

#include "store/document_database.h"

#include <memory>
#include <mutex>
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

// A store's counts, read by the first search that asks for them (the others
// wait for that one) and kept from then on.
class StoreFrequencies {
public:
    // The counts, read on `conn` (a connection to the store) when they are
    // not yet; a store error is thrown and the next call tries again.
    [[nodiscard]] const FingerprintCounts& counts(SQLite::Database& conn) const;
    // Reads them now unless they are read already (to have them before the first search).
    void prepare(const DocumentDatabase& store) const;

private:
    mutable std::once_flag read_;
    mutable std::unique_ptr<FingerprintCounts> counts_;
};

} // namespace tolvaris
