#pragma once

// What a server serves: the library ROOT, scanned once at start. Each
// top-level folder of ROOT is a collection; each folder below it (at any
// depth) that holds a tolvaris_cache.db is a database, named by its path
// relative to the collection ("Backfiles [NDT]/Aff") and addressed by its
// path relative to ROOT ("NDT/Backfiles [NDT]/Aff", its rel_path). A
// collection.json in a collection's folder may give {"sort_order": N}.
// Stores are opened read only and never written.
//
// Documents are reported by their path relative to ROOT, so the server's
// own folder layout stays its own, and only such a path, of a .docx that
// one of the served stores holds, can be downloaded.

#include "store/document_database.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvaris::server {

struct ServedDatabase {
    std::string collection;
    std::string name;                // relative to the collection, "/"-separated
    std::string rel_path;            // relative to ROOT, "/"-separated
    std::filesystem::path directory; // absolute, canonical
    // The folder as the store may have recorded it in its document paths:
    // canonical, and as reached from ROOT as given.
    std::vector<QString> stored_prefixes;
    std::shared_ptr<const DocumentDatabase> store;
    int doc_count = 0;
    int card_count = 0;
};

struct ServedCollection {
    std::string name;
    std::optional<int> sort_order;
    std::vector<const ServedDatabase*> databases; // by name
};

class LibraryCatalog {
public:
    // Scans ROOT. A folder whose store cannot be opened is left out with a
    // console line; a missing ROOT throws std::runtime_error.
    explicit LibraryCatalog(const std::filesystem::path& root);

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] const std::vector<ServedCollection>& collections() const { return collections_; }
    [[nodiscard]] const ServedDatabase* find_database(const std::string& rel_path) const;
    [[nodiscard]] size_t database_count() const { return databases_.size(); }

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
