#pragma once

// What a server serves: the library ROOT, scanned once at start. Each
// top-level folder of ROOT is a collection; each folder below it (at any
// depth) that holds a tolvaris_cache.db is a database, named by its path
// relative to the collection ("Backfiles [NDT]/Aff") and addressed by its
// path relative to ROOT ("NDT/Backfiles [NDT]/Aff", its rel_path). A
// collection.json in a collection's folder may give {"sort_order": N}.
// Stores are opened read only and never written.
//
// The stores may be re-indexed or replaced while the server runs: each use
// looks at the store file (a stat), and a file that changed since the last
// look is checked again before it is read (complete, a card store, its
// counts readable). A store that fails the check is not answered from until
// it passes: a file still being copied into place is never read as if whole.
//
// Documents are reported by their path relative to ROOT, so the server's
// own folder layout stays its own, and only such a path, of a .docx that
// one of the served stores holds, can be downloaded.

#include "search/store_frequency.h"
#include "store/document_database.h"

#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolvaris::server {

// What the last look at a store found.
struct StoreStatus {
    bool ok = false;
    std::string problem;                           // why it cannot be read, when not ok
    std::shared_ptr<const DocumentDatabase> store; // set when ok
    // The store's fingerprint counts, kept while this store is served.
    std::shared_ptr<const StoreFrequencies> frequencies; // set when ok
    int doc_count = 0;
    int card_count = 0;
};

struct ServedDatabase {
    std::string collection;
    std::string name;                // relative to the collection, "/"-separated
    std::string rel_path;            // relative to ROOT, "/"-separated
    std::filesystem::path directory; // absolute, canonical
    // The folder as the store may have recorded it in its document paths:
    // canonical, and as reached from ROOT as given.
    std::vector<QString> stored_prefixes;

    // The store file as last seen, and what its check found; guarded by watch_mutex.
    struct FileIdentity {
        unsigned long long device = 0, inode = 0, size = 0, wal_size = 0;
        long long modified_ns = 0, wal_modified_ns = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    mutable std::mutex watch_mutex;
    mutable std::optional<FileIdentity> seen;
    mutable std::chrono::steady_clock::time_point checked_at;
    mutable StoreStatus status;
};

struct ServedCollection {
    std::string name;
    std::optional<int> sort_order;
    std::vector<const ServedDatabase*> databases; // by name
};

class LibraryCatalog {
public:
    // Scans ROOT. A store that fails its check at start is left out with a
    // console line; a missing ROOT throws std::runtime_error.
    explicit LibraryCatalog(const std::filesystem::path& root);

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] const std::vector<ServedCollection>& collections() const { return collections_; }
    [[nodiscard]] const ServedDatabase* find_database(const std::string& rel_path) const;
    [[nodiscard]] size_t database_count() const { return databases_.size(); }

    // The store's state now: a stat of its file, and the check again when
    // the file changed since the last look (with a console line when the
    // answer changes). Thread-safe.
    [[nodiscard]] StoreStatus check(const ServedDatabase& db) const;

    // A stored document path of `db` as replies show it: relative to ROOT
    // when the document lies in the database's folder (as the store recorded
    // it), else as stored (a bare file name of an imported cache).
    [[nodiscard]] QString reply_path(const ServedDatabase& db, const QString& stored_path) const;

    // The file to send for a requested document path, or nullopt when it is
    // not a .docx stored by a served database: absolute paths, "..", empty
    // or "." components, back-slashes, NUL bytes and symlinks that lead out
    // of ROOT are all refused.
    [[nodiscard]] std::optional<std::filesystem::path>
    resolve_document(const std::string& requested) const;

private:
    void scan_collection(const std::filesystem::path& folder, const std::string& name);

    std::filesystem::path given_root_; // absolute, as given
    std::filesystem::path root_;       // canonical
    std::vector<std::unique_ptr<ServedDatabase>> databases_;
    std::vector<ServedCollection> collections_;
};

} // namespace tolvaris::server
