/*
 * Turns a folder tree into a fixed set of served stores, then answers lookups against it while the
 * store files may change underneath. The constructor walks the tree once, and scan_collection
 * keeps a store when check() accepts it; after that the lists no longer change, so pointers into
 * them stay valid as long as the catalog. What does change is the mutable state in ServedDatabase,
 * which check() reads and replaces under that store's own mutex. resolve_document runs from cheap
 * to costly: the text of the path, the owning store, the store's state, a row in its documents
 * table, and last the file on disk.
 */
#include "server/library_catalog.h"

#include "model/diagnostics.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>

namespace tolvaris::server {

namespace fs = std::filesystem;

namespace {

QString to_qstring(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// A missing file, a value that is not an object and a sort_order that is not an integer (2.5 or
// "2") give nullopt without a message; a console line appears when reading or parsing throws.
std::optional<int> read_sort_order(const fs::path& folder) {
    const fs::path file = folder / "collection.json";
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    try {
        std::ifstream in(file);
        const nlohmann::json value = nlohmann::json::parse(in);
        if (value.is_object() && value.contains("sort_order") &&
            value["sort_order"].is_number_integer())
            return value["sort_order"].get<int>();
    } catch (const std::exception&) {
        console_line(QStringLiteral("[LIBRARY] ") + to_qstring(file) +
                     QStringLiteral(" is not valid JSON; ignored"));
    }
    return std::nullopt;
}

// Ignores case, so "Case.DOCX" passes. The cast to unsigned char matters: std::tolower is
// undefined for the negative values a plain char can hold in UTF-8 names.
bool ends_with_docx(const std::string& path) {
    if (path.size() < 5)
        return false;
    std::string tail = path.substr(path.size() - 5);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return tail == ".docx";
}

// "/"-separated, no empty, "." or ".." component, no back-slash or NUL.
bool plain_relative_path(const std::string& path) {
    if (path.empty() || path.size() > 4096 || path.front() == '/')
        return false;
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
        return false;
    size_t start = 0;
    // The bound is <= so that a trailing slash is caught: for "a/" the second round starts at 2,
    // the end of the string, finds an empty part and refuses. After a last part that is fine,
    // start becomes size + 1 and the loop ends.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// Compares whole components, not characters, so /data/lib2/x is not within /data/lib. The root
// itself is not within itself. Both paths must be canonical already, since a ".." or a symlink is
// not resolved here.
bool lies_within(const fs::path& path, const fs::path& root) {
    auto path_it = path.begin();
    for (auto root_it = root.begin(); root_it != root.end(); ++root_it, ++path_it)
        if (path_it == path.end() || *path_it != *root_it)
            return false;
    return path_it != path.end();
}

// The store recorded full paths under whichever spelling of the folder was in use when it was
// indexed, so each known prefix is joined to the rest and looked up as an exact match.
bool store_holds_document(const ServedDatabase& db, const DocumentDatabase& store,
                          const std::string& rest) {
    const auto connection = store.open_connection();
    SQLite::Statement stmt(*connection, "SELECT 1 FROM documents WHERE file_path = ?");
    for (const QString& prefix : db.stored_prefixes) {
        stmt.bind(1,
                  QString(prefix + QLatin1Char('/') + QString::fromStdString(rest)).toStdString());
        if (stmt.executeStep())
            return true;
        // SQLite refuses a new binding on a statement that has been stepped but not reset.
        stmt.reset();
    }
    return false;
}

using FileIdentity = ServedDatabase::FileIdentity;

// A cheap fingerprint of the store file; nullopt when it cannot be statted. Device and inode catch
// a file swapped in by rename even if its size and time match the old one. The wal fields stay 0
// when there is no log.
std::optional<FileIdentity> identify(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    FileIdentity identity;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = static_cast<unsigned long long>(info.st_size);
    identity.modified_ns = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    // A write-ahead log changes while the store file itself does not.
    const fs::path wal = file.string() + "-wal";
    if (::stat(wal.c_str(), &info) == 0) {
        identity.wal_size = static_cast<unsigned long long>(info.st_size);
        identity.wal_modified_ns = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    }
    return identity;
}

// Big-endian, as SQLite writes its header: the bytes 0x10 0x00 give 4096. The caller must supply
// width readable bytes, at most 4 for a 32-bit result.
unsigned be_number(const unsigned char* bytes, int width) {
    unsigned value = 0;
    for (int idx = 0; idx < width; ++idx)
        value = (value << 8) | bytes[idx];
    return value;
}

// Why the file is not a whole SQLite database, or nullopt when its header
// and size agree. A file being copied into place is shorter than its
// header says until the copy ends.
std::optional<std::string> incomplete(const fs::path& file, unsigned long long size) {
    unsigned char header[100] = {};
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header), sizeof header))
        return "the file is empty or incomplete";
    // Sixteen bytes are compared because the literal's closing NUL is part of the magic string.
    if (std::memcmp(header, "SQLite format 3", 16) != 0)
        return "the file is not a card store";
    // The field has two bytes and cannot hold 65536, so the format writes that size as 1. The
    // 64-bit type also keeps page_size * pages below from overflowing.
    unsigned long long page_size = be_number(header + 16, 2);
    if (page_size == 1)
        page_size = 65536;
    const unsigned change_counter = be_number(header + 24, 4);
    const unsigned pages = be_number(header + 28, 4);
    const unsigned valid_for = be_number(header + 92, 4);
    // The page count counts only when the two counters agree; a writer that does not maintain it
    // leaves them different. With 4096-byte pages and a count of 1000, a file under 4096000 bytes
    // is refused, while a larger one passes.
    if (pages > 0 && valid_for == change_counter && size < page_size * pages)
        return "the file is incomplete (still being written?)";
    return std::nullopt;
}

// Opens the store and reads its counts, turning an exception into the problem text. The size comes
// from the caller's stat, so the header is judged against the same look at the file that check()
// remembers.
StoreStatus open_check(const ServedDatabase& db, unsigned long long size) {
    StoreStatus status;
    const fs::path file = db.directory / DocumentDatabase::DB_FILENAME;
    if (std::optional<std::string> problem = incomplete(file, size)) {
        status.problem = *problem;
        return status;
    }
    try {
        auto store = std::make_shared<DocumentDatabase>(
            DocumentDatabase::open_read_only(to_qstring(db.directory)));
        status.doc_count = store->get_cached_count();
        status.card_count = store->get_card_count();
        auto frequencies = std::make_shared<const StoreFrequencies>();
        prepare_in_background(store, frequencies);
        status.store = std::move(store);
        status.frequencies = std::move(frequencies);
        // Set last: if opening or counting throws, ok stays false and no store is handed out.
        status.ok = true;
    } catch (const std::exception& failure) {
        status.problem = failure.what();
    }
    return status;
}

} // namespace

StoreStatus LibraryCatalog::check(const ServedDatabase& db) const {
    // A failed check is tried again after this, even when the file looks the same.
    constexpr std::chrono::seconds kRetryFailed{1};
    // Held through the whole check, so concurrent requests for one store wait for a single
    // reopening instead of each doing their own. Other stores are not held up.
    const std::lock_guard lock(db.watch_mutex);
    // The identity is taken before the store is opened. If the file changes during the check, the
    // remembered identity is the older one, and the next call sees a difference and checks again.
    const auto now = std::chrono::steady_clock::now();
    const std::optional<FileIdentity> identity =
        identify(db.directory / DocumentDatabase::DB_FILENAME);
    // True on the scan's initial look at a store, so that startup does not announce it as changed.
    const bool first = !db.seen && db.status.problem.empty() && !db.status.ok;
    // A good result lasts until the identity differs. A failed one is reused for under a second:
    // after a failure at 0 s, a call at 0.4 s gets the same answer and one at 1.2 s opens the file
    // again. A missing file has no identity and is looked for on each call.
    if (identity && db.seen && *db.seen == *identity &&
        (db.status.ok || now - db.checked_at < kRetryFailed))
        return db.status;
    StoreStatus next;
    if (identity)
        next = open_check(db, identity->size);
    else
        next.problem = "the store file is missing";
    const QString name = QString::fromStdString(db.rel_path);
    // Logged when the problem text differs from the last one, so retries of the same failure do
    // not repeat the line.
    if (!next.ok && next.problem != db.status.problem)
        console_line(QStringLiteral("[LIBRARY] ") + name + QStringLiteral(" cannot be served: ") +
                     QString::fromStdString(next.problem));
    else if (next.ok && !first &&
             (!db.status.ok || next.doc_count != db.status.doc_count ||
              next.card_count != db.status.card_count))
        console_line(QStringLiteral("[LIBRARY] ") + name +
                     QStringLiteral(" is served as changed: ") + QString::number(next.doc_count) +
                     QStringLiteral(" documents, ") + QString::number(next.card_count) +
                     QStringLiteral(" cards"));
    if (!next.ok) {
        // The catalog keeps showing what the store last held.
        next.doc_count = db.status.doc_count;
        next.card_count = db.status.card_count;
    }
    db.seen = identity;
    db.checked_at = now;
    // Callers hold copies with shared ownership, so a request still reading the previous store
    // keeps it open after this replacement.
    db.status = next;
    return next;
}

LibraryCatalog::LibraryCatalog(const fs::path& root) {
    // Comes before the scan opens any store, because SQLite accepts a process-wide threading mode
    // only until it is initialised.
    configure_sqlite_for_threads();
    std::error_code error;
    given_root_ = fs::absolute(root, error).lexically_normal();
    // Normalising leaves an empty last component for "/srv/lib/" or "."; dropping it makes the
    // path name the folder itself.
    if (!given_root_.empty() && given_root_.filename().empty())
        given_root_ = given_root_.parent_path();
    root_ = fs::canonical(root, error);
    if (error || !fs::is_directory(root_))
        throw std::runtime_error("Library folder not found: " + root.string());
    if (fs::is_regular_file(root_ / DocumentDatabase::DB_FILENAME))
        console_line(QStringLiteral("[LIBRARY] ") +
                     to_qstring(root_ / DocumentDatabase::DB_FILENAME) +
                     QStringLiteral(" is not served: a library holds a folder per collection, "
                                    "each with its stores (ROOT/Collection/tolvaris_cache.db or "
                                    "ROOT/Collection/Folder/tolvaris_cache.db)"));
    std::vector<fs::directory_entry> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_)) {
        const std::string name = entry.path().filename().string();
        // Symlinked collections would lead out of ROOT; hidden folders are not collections.
        if (name.starts_with('.') || entry.is_symlink() || !entry.is_directory())
            continue;
        folders.push_back(entry);
    }
    // Directory iteration has no defined order; sorting makes the order of collections the same on
    // each start.
    std::sort(folders.begin(), folders.end());
    for (const fs::directory_entry& folder : folders)
        scan_collection(folder.path(), folder.path().filename().string());
}

void LibraryCatalog::scan_collection(const fs::path& folder, const std::string& name) {
    ServedCollection collection;
    collection.name = name;
    collection.sort_order = read_sort_order(folder);
    std::vector<ServedDatabase*> found;
    std::error_code error;
    // The collection's folder itself (what updating ROOT/Collection gives),
    // then every folder below it; directory symlinks are not followed, so
    // every database lies inside ROOT.
    std::vector<fs::path> candidates{folder};
    // The error_code forms end the walk on a failure and keep the folders found so far.
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink() && it->is_directory() &&
            !it->path().filename().string().starts_with('.'))
            candidates.push_back(it->path());
    }
    for (const fs::path& directory : candidates) {
        if (!fs::is_regular_file(directory / DocumentDatabase::DB_FILENAME))
            continue;
        auto db = std::make_unique<ServedDatabase>();
        db->collection = name;
        // A store in the collection's own folder goes by the collection's name.
        db->name =
            directory == folder ? name : directory.lexically_relative(folder).generic_string();
        db->rel_path = directory.lexically_relative(root_).generic_string();
        db->directory = directory;
        db->stored_prefixes.push_back(to_qstring(db->directory));
        // If ROOT was given as /lib, a symlink to /data/lib, the prefixes are /data/lib/NDT/Aff
        // and /lib/NDT/Aff. Without the second, documents indexed through the link would not be
        // recognised.
        const QString given = to_qstring(given_root_ / directory.lexically_relative(root_));
        if (given != db->stored_prefixes.front())
            db->stored_prefixes.push_back(given);
        // A store that cannot be read at start is left out (check() says why);
        // one that fails later is refused until it passes again.
        if (!check(*db).ok)
            continue;
        // The raw pointer is taken before the move; the object stays at its heap address, which
        // collections and callers rely on.
        found.push_back(db.get());
        databases_.push_back(std::move(db));
    }
    std::sort(found.begin(), found.end(),
              [](const ServedDatabase* a, const ServedDatabase* b) { return a->name < b->name; });
    collection.databases.assign(found.begin(), found.end());
    // A collection is listed even when none of its stores could be read.
    collections_.push_back(std::move(collection));
}

const ServedDatabase* LibraryCatalog::find_database(const std::string& rel_path) const {
    for (const auto& db : databases_)
        if (db->rel_path == rel_path)
            return db.get();
    return nullptr;
}

QString LibraryCatalog::reply_path(const ServedDatabase& db, const QString& stored_path) const {
    for (const QString& prefix : db.stored_prefixes) {
        // The slash test keeps the prefix /data/lib/NDT/Aff from matching a document in
        // /data/lib/NDT/Aff2. mid() keeps that slash, so /data/lib/NDT/Aff/x.docx becomes
        // NDT/Aff/x.docx.
        if (stored_path.size() > prefix.size() && stored_path.startsWith(prefix) &&
            stored_path.at(prefix.size()) == QLatin1Char('/'))
            return QString::fromStdString(db.rel_path) + stored_path.mid(prefix.size());
    }
    return stored_path;
}

std::optional<fs::path> LibraryCatalog::resolve_document(const std::string& requested) const {
    if (!plain_relative_path(requested) || !ends_with_docx(requested))
        return std::nullopt;
    // The database whose rel_path is the longest leading part of the path.
    const ServedDatabase* owner = nullptr;
    for (const auto& db : databases_) {
        const std::string& prefix = db->rel_path;
        // Stores can nest: with NDT and NDT/Aff both served, NDT/Aff/x.docx belongs to the second,
        // and the rest is x.docx. The size test ensures that something follows the slash.
        if (requested.size() > prefix.size() + 1 && requested.starts_with(prefix) &&
            requested[prefix.size()] == '/' && (!owner || prefix.size() > owner->rel_path.size()))
            owner = db.get();
    }
    if (!owner)
        return std::nullopt;
    const std::string rest = requested.substr(owner->rel_path.size() + 1);
    try {
        // This local copy keeps the store alive during the query, even if another thread's check
        // replaces it. A store failing its check refuses its documents too.
        const StoreStatus status = check(*owner);
        if (!status.ok || !store_holds_document(*owner, *status.store, rest))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::error_code error;
    // Resolves symlinks and fails if the file is gone, though the store may still list it. The
    // result is tested against ROOT, not the store's folder, so a link to a file elsewhere inside
    // ROOT is followed and one leading outside is refused.
    const fs::path real = fs::canonical(owner->directory / rest, error);
    if (error || !lies_within(real, root_) || !fs::is_regular_file(real, error))
        return std::nullopt;
    return real;
}

} // namespace tolvaris::server
