#pragma once

// The local card store: one SQLite file, tolvaris_cache.db, inside the folder
// of .docx documents it indexes. The object holds no open connection: every
// operation opens its own (busy time-out 5 s), commits its changes together and
// closes it before returning, so one object may be used from any thread.
// Store errors are thrown as SQLite::Exception (a std::runtime_error); the
// constructor turns them into StoreOpenError, and update_file throws a plain
// std::runtime_error when the document cannot be read.

#include "model/card.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
class Statement;
class Transaction;
} // namespace SQLite

namespace tolvaris {

// Thrown by the constructor when tolvaris_cache.db exists but cannot be opened
// as a store (not a database, locked past the time-out). The file is untouched.
class StoreOpenError : public std::runtime_error {
public:
    // Damaged: SQLite cannot read the file as a database (moving it aside and
    // building a new store is the way out). Foreign: another program's
    // database. Missing: no store, or an empty file.
    enum class Reason { Other, Damaged, Locked, Foreign, Missing };

    explicit StoreOpenError(const std::string& message, Reason reason = Reason::Other)
        : std::runtime_error(message), reason_(reason) {}
    [[nodiscard]] Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// Thrown by the cache-file operations when a file cannot be used: a cache
// file that is not a database, is damaged or holds something other than a
// card store, an import that clashes with a stored document, an export
// target that cannot be written. Nothing has been changed when it is thrown.
class CacheFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a cache file holds, as its summary shows it before an import.
struct CacheInfo {
    QString collection_name; // empty when the file names none
    int doc_count = 0;
    int card_count = 0;
    bool operator==(const CacheInfo&) const = default;
};

// Called by an import with the documents of the file read so far and their
// number in all.
using ImportProgress = std::function<void(int documents_read, int documents_total)>;

struct ImportResult {
    int documents = 0; // documents added (skipped ones not counted)
    int cards = 0;
    QString collection_name; // the collection they were added to
    bool operator==(const ImportResult&) const = default;
};

struct StaleFiles {
    QStringList to_convert; // found files that are new or changed, in the order given
    QStringList to_drop;    // stored paths that were not found
};

struct StoredCardText {
    QString file_path;
    QString h4_raw;
    QString section_markdown;
};

struct CollectionInfo {
    QString name; // "(default)" for the empty collection name
    int documents = 0;
    int cards = 0;
    bool operator==(const CollectionInfo&) const = default;
};

// The findings of the store's two integrity checks: SQLite's quick check of
// the file and the full-text index's own check against the cards table.
struct StoreIntegrity {
    QString database;  // "ok", or what the quick check found
    QString full_text; // "ok", or why the full-text index is damaged
    // The index check waits for the write lock; when another program held it
    // past the time-out the index was not checked, which is no damage.
    bool full_text_busy = false;
    [[nodiscard]] bool database_ok() const { return database == QLatin1String("ok"); }
    [[nodiscard]] bool full_text_ok() const {
        return full_text_busy || full_text == QLatin1String("ok");
    }
};

// Turns off SQLite's global memory statistics, whose one mutex every
// allocation takes: a search counts on connections of its own while it reads
// the candidates, and the server searches on many threads, and this was the
// most contended lock of both. Every store connection calls it first; it
// takes effect only before SQLite's first use in the process.
void configure_sqlite_for_threads();

// Why a document of the folder is not in the store: it was read but gave no
// cards (a normal outcome), it could not be read, or its name could not be
// used at all (not valid UTF-8), so it could not even be opened.
enum class FailureKind { no_cards, unreadable, unusable_name };

// A document that was converted but gave no cards, or failed, as the store
// remembers it until the file changes.
struct FailedDocument {
    QString file_path; // for an unusable name, the path as printed (bytes escaped)
    QString failed_at; // local time, "yyyy-MM-dd HH:mm:ss"
    QString reason;    // in words: "permission denied", "no cards (no level-4 headings)", ...
    FailureKind kind = FailureKind::unreadable;
    bool operator==(const FailedDocument&) const = default;
};

// One card with every value the store writes for it computed: the texts in
// UTF-8, the fingerprint and word count of its body. Preparing is pure work
// on the card alone, so an index update does it on its conversion workers and
// the thread that writes the store only binds the values.
struct PreparedCard {
    std::string h1;
    std::string h2;
    std::string h3;
    std::string h4_raw;
    std::string h4_md;
    bool is_analytic = false;
    std::string citation;
    std::string citation_md;
    std::optional<int> citation_year;
    std::string body_text;
    std::string emphasized_text;
    std::string section_md;
    std::string fingerprint;
    int word_count = 0;
    int read_words = 0;
};

[[nodiscard]] PreparedCard prepare_card(const ExtractedCard& card);
[[nodiscard]] std::vector<PreparedCard> prepare_cards(const QList<ExtractedCard>& cards);

// Counts of stored cards that lack what a well-cut card has.
struct LibraryHealth {
    int cards = 0;
    int without_citation = 0;
    int without_emphasis = 0;
    int without_year = 0;
};

class DocumentDatabase {
public:
    static constexpr const char* DB_FILENAME = "tolvaris_cache.db";
    static constexpr int SCHEMA_VERSION = 3;

    // Opens the store of `directory`, creating the file if absent or empty and
    // bringing an older layout up to date (tables, column migrations, indexes,
    // FTS table, triggers, year re-parse), all in one transaction. A store
    // that is already current is only read: no write lock is taken. A file
    // holding another program's database is never written (StoreOpenError).
    explicit DocumentDatabase(const QString& directory);

    // Opens the existing store of `directory` for a reader (search, status,
    // card lookup): like the constructor, but never creates a store, nor
    // writes into an empty file. Throws StoreOpenError when there is no store,
    // the file is empty, damaged, or another program's database.
    [[nodiscard]] static DocumentDatabase open_existing(const QString& directory);

    // Opens the existing store of `directory` without writing to it: no file
    // is created, no layout brought up to date, no year re-parsed. For
    // readers that must leave the store as it is, such as a server over a
    // read-only library. Throws StoreOpenError when the file is missing, is
    // no card store, or has another schema version.
    [[nodiscard]] static DocumentDatabase open_read_only(const QString& directory);

    // True when `directory` holds a tolvaris_cache.db (never creates one).
    [[nodiscard]] static bool exists_in(const QString& directory);

    [[nodiscard]] const QString& search_dir() const { return search_dir_; }
    [[nodiscard]] const QString& db_path() const { return db_path_; }

    // A new connection to db_path with the store's settings (busy time-out 5 s,
    // rollback journal, foreign keys off). Searches use this; the caller owns
    // it and closes it by destroying it before returning.
    [[nodiscard]] std::unique_ptr<SQLite::Database> open_connection(bool writable = false) const;
    // The same, read only, for one thread at a time: without SQLite's lock
    // around every call, which a search reading hundreds of thousands of rows
    // would otherwise take millions of times.
    [[nodiscard]] std::unique_ptr<SQLite::Database> open_search_connection() const;

    void rebuild_fts_index();

    // Runs SQLite's quick check and the full-text integrity check. Both read
    // the whole store; the latter is a write statement to SQLite and holds the
    // write lock while it runs (readers go on). Never throws for a damaged
    // file: the findings say it.
    [[nodiscard]] StoreIntegrity check_integrity();
    // Rebuilds the full-text index from the cards when its check finds it
    // damaged; true when it did. Store errors of the rebuild are thrown.
    bool repair_full_text_index();

    // The full-text check reads the whole store, so an index update runs it
    // only when asked: a reader found the index damaged, a check found it so,
    // or a write to the store failed. The request, with its reason, is kept
    // in the store until an update has run the check. Asking writes to the
    // store, so a store opened read only (or one that cannot be written now)
    // is not asked; never throws.
    void request_full_text_check(const QString& reason) const;
    // The reason given when a check was asked for; nullopt when none was.
    [[nodiscard]] std::optional<QString> full_text_check_request() const;
    // Runs an asked-for check: rebuilds a damaged index and withdraws the
    // request; true when it rebuilt. A check the store was too busy for stays
    // asked for. Nothing to do, and nothing read, when none was asked for.
    bool run_requested_full_text_check();
    // The error text when the full-text index cannot answer `fts_expression`
    // (a damaged index), nullopt when it answers. A reader's cheap check,
    // made when a search found nothing.
    [[nodiscard]] std::optional<QString> probe_full_text(const QString& fts_expression) const;

    // Renames the store file of `directory` to "tolvaris_cache.db.damaged-"
    // plus the local time (yyyyMMdd-HHmmss), so a new store can be built; the
    // old file is kept. Returns the new path; throws std::runtime_error when
    // the rename fails.
    static QString move_aside(const QString& directory);
    [[nodiscard]] int get_cached_count();
    [[nodiscard]] int get_card_count();

    // A value of the metadata table (schema_version, year_logic_version, ...),
    // or nullopt when the key is absent.
    [[nodiscard]] std::optional<QString> get_metadata(const QString& key);
    // Writes one metadata value (the converter that built the store, ...).
    void set_metadata(const QString& key, const QString& value);

    // Document synchronisation. A stored path that is a bare file name (a
    // document imported from a cache file) is never listed to drop: imported
    // collections leave the store only through delete_collection.
    [[nodiscard]] StaleFiles get_stale_files(const QStringList& found_files);
    // Replaces the document's rows in one transaction; when the file cannot
    // be read or a write fails, nothing is committed and the old rows stay.
    void update_file(const QString& file_path, const QList<ExtractedCard>& cards,
                     const QString& collection = QString());
    void delete_files(const QStringList& file_paths);

    // Documents that gave no cards or failed. A recorded document is left out
    // of get_stale_files while its modification time stays the one recorded,
    // and is retried once it changes; storing or deleting it forgets it.
    // record_failure does nothing when the file's time cannot be read.
    void record_failure(const QString& file_path, const QString& reason, FailureKind kind);
    // Makes the recorded unusable names exactly `shown_paths` (each a path as
    // printed, its undecodable bytes escaped), all with `reason`; writes only
    // when they differ from those recorded.
    void record_unusable_names(const QStringList& shown_paths, const QString& reason);
    [[nodiscard]] QList<FailedDocument> list_failures();
    // The recorded documents that could not be read.
    [[nodiscard]] QSet<QString> unreadable_failures();
    [[nodiscard]] LibraryHealth library_health();
    [[nodiscard]] QString get_section_markdown(qint64 card_id);
    // The card's document, plain tag and section markdown; absent when no
    // card has that id. Lets a caller check that an id still names the card
    // it found: ids of a re-indexed document are not given again, and every
    // store numbers its cards from 1.
    [[nodiscard]] std::optional<StoredCardText> get_card_text(qint64 card_id);

    // Collections.
    [[nodiscard]] QList<CollectionInfo> list_collections();
    void delete_collection(const QString& name);

    // Portable cache files (cache_files.cpp). export_cache writes a compact
    // copy of this store to `output_path`: document paths reduced to file
    // names, every collection set to `collection_name` when one is given, no
    // full-text index. It replaces the target only once the copy is complete
    // and returns what the copy holds. `check`, when given, is called now and
    // then while the copy is made; an exception from it stops the export,
    // leaves no file at the target and propagates.
    CacheInfo export_cache(const QString& output_path, const QString& collection_name = QString(),
                           const std::function<void()>& check = {});
    // Writes a consistent copy of this store, full-text index included, as
    // `folder`/tolvaris_cache.db: copied beside it under a temporary name,
    // checked, written to the disk and renamed over any store there, so a
    // server reading that folder sees the old store or the new one whole.
    // Returns the counts of the copy; CacheFileError when it cannot be made.
    CacheInfo publish_to(const QString& folder);
    // The collection name and counts of a cache file, without importing it.
    // Every row is checked as import_cache checks it, so a file it refuses
    // is refused here too, with the same CacheFileError.
    [[nodiscard]] static CacheInfo read_cache_info(const QString& cache_path);
    // read_cache_info, with empty and zero for what cannot be read. Never
    // throws.
    [[nodiscard]] static CacheInfo get_cache_info(const QString& cache_path);
    // Adds the documents and cards of a cache file to this store under the
    // override collection name, or the file's own when none is given; with
    // `replace`, the collection's existing documents go first. Documents whose
    // file name the collection already holds are skipped. No document or
    // collection name with control or bidirectional characters is taken
    // (CacheFileError). One transaction: a refused or failed import changes
    // nothing. The file is read without creating anything beside it.
    // `progress`, when given, is called after each document of the file is
    // read, with how many are read and how many the file holds, and now and
    // then while the full-text index is rebuilt at the end; an exception from
    // it stops the import, which then changes nothing, and propagates.
    ImportResult import_cache(const QString& cache_path,
                              const std::optional<QString>& collection_override = std::nullopt,
                              bool replace = false, const ImportProgress& progress = {});

    // One-time upgrade of stores written by older versions. needs_backfill
    // is true while some card (not an analytic) lacks a fingerprint that its
    // body gives, or a citation that its section gives; cards that have
    // neither to give are complete.
    [[nodiscard]] bool needs_backfill();
    int backfill_fingerprints();
    int backfill_citations();
    // True when some card has no read-aloud word count yet (stored before
    // the count existed). False on a store error.
    [[nodiscard]] bool needs_read_words();
    // Counts the read-aloud words of every card that has none, in slices
    // that are each committed: an interrupted fill keeps what it did and the
    // next one goes on from there. Returns the number of cards counted.
    int backfill_read_words();

private:
    struct NoInit {};
    DocumentDatabase(const QString& directory, NoInit);
    void _init_db();
    // The full-text check's finding ("ok" or the error) and whether the
    // store was too busy to check.
    std::pair<QString, bool> check_full_text();
    // Recorded failures: path -> the modification time it failed with.
    [[nodiscard]] QHash<QString, double> failure_times();
    // Adds the columns older layouts lack; true when the full-text index
    // must be rebuilt for them.
    static bool _migrate_schema(SQLite::Database& db, int stored_version);
    static void reparse_years(SQLite::Database& db);
    static void write_reparsed_years(SQLite::Database& db);

    QString search_dir_;
    QString db_path_;
    bool read_only_ = false; // opened by open_read_only: never written
};

// Writes documents into the store several to a transaction, for the index
// update: each commit costs journal syncs and a rewrite of the index pages it
// touched, far more than the rows of one document. Every document goes in
// whole or not at all; a commit keeps every document written before it, so a
// killed process loses only the documents after the last commit. Holds one
// connection and, between the first write and the commit, the write lock
// (readers go on meanwhile). Not for use from two threads at once.
class DocumentWriter {
public:
    explicit DocumentWriter(const DocumentDatabase& db);
    // Rolls back what was written since the last commit.
    ~DocumentWriter();
    DocumentWriter(const DocumentWriter&) = delete;
    DocumentWriter& operator=(const DocumentWriter&) = delete;

    // Replaces the rows of the document at `file_path` (its cards, its row with
    // `modified` as the time it was read, a failure recorded for it) in the
    // open transaction, beginning one when none is open. When a write fails
    // the document's rows are left as they were before the call, the
    // documents before it stay pending, and the store error is thrown.
    void replace_document(const QString& file_path, double modified,
                          const std::vector<PreparedCard>& cards,
                          const QString& collection = QString());
    // Remembers that the document failed, with the modification time it had.
    void record_failure(const QString& file_path, double modified, const QString& reason,
                        FailureKind kind);
    // Commits the documents written since the last commit; nothing to do
    // when there are none.
    void commit();

    // Documents written and bytes of card text bound since the last commit.
    [[nodiscard]] int pending_documents() const { return pending_documents_; }
    [[nodiscard]] qint64 pending_bytes() const { return pending_bytes_; }
    // Whether this writer indexes the cards itself, a batch at a time at the
    // commit, rather than through the store's triggers card by card. It does
    // wherever the store's triggers are exactly the ones the layout creates.
    [[nodiscard]] bool maintains_full_text() const { return maintains_full_text_; }

private:
    void begin();
    // The prepared INSERT of `rows` cards, kept for the writer's life.
    SQLite::Statement& insert_statement(int rows);

    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<SQLite::Transaction> transaction_;
    std::unique_ptr<SQLite::Statement> delete_cards_;
    std::unique_ptr<SQLite::Statement> delete_document_;
    std::unique_ptr<SQLite::Statement> insert_document_;
    std::unique_ptr<SQLite::Statement> forget_failure_;
    std::unique_ptr<SQLite::Statement> insert_failure_;
    std::unique_ptr<SQLite::Statement> full_insert_;  // of cards_per_insert_ rows
    std::unique_ptr<SQLite::Statement> other_insert_; // of a size not kept, the last one
    std::vector<std::unique_ptr<SQLite::Statement>> insert_statements_; // by row count
    std::unique_ptr<SQLite::Statement> unindex_cards_; // only when maintains_full_text_
    bool maintains_full_text_ = false;
    qint64 indexed_up_to_ = 0; // the highest card id in the index when the batch began
    int cards_per_insert_ = 1;
    int pending_documents_ = 0;
    qint64 pending_bytes_ = 0;
};

// A file's modification time in seconds since the epoch, with its fraction,
// as the store records it in documents.last_modified; nullopt when the file
// cannot be read. Stale detection compares these values exactly.
[[nodiscard]] std::optional<double> file_modification_time(const QString& file_path);

// The citation markdown of a card, read back from its section markdown: the
// first block after the tag heading that holds "**", else the first block.
[[nodiscard]] QString citation_md_from_section(const QString& section_markdown);

} // namespace tolvaris
