#include "store/document_database.h"

#include "store/sql_util.h"

#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace tolvaris {

namespace {

using namespace store_sql;

constexpr int kBusyTimeoutMs = 5000;

const char* const kCreateMetadata =
    "CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT)";

const char* const kCreateDocuments = "CREATE TABLE IF NOT EXISTS documents ("
                                     " file_path TEXT PRIMARY KEY,"
                                     " file_name TEXT NOT NULL,"
                                     " last_modified REAL NOT NULL,"
                                     " collection TEXT DEFAULT '')";

const char* const kCreateCards =
    "CREATE TABLE IF NOT EXISTS cards ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " file_path TEXT NOT NULL,"
    " h1_header TEXT DEFAULT '',"
    " h2_header TEXT DEFAULT '',"
    " h3_header TEXT DEFAULT '',"
    " h4_header_raw TEXT DEFAULT '',"
    " h4_header_md TEXT DEFAULT '',"
    " is_analytic INTEGER DEFAULT 0,"
    " citation_text TEXT DEFAULT '',"
    " citation_md TEXT DEFAULT '',"
    " citation_year INTEGER,"
    " body_text TEXT DEFAULT '',"
    " emphasized_text TEXT DEFAULT '',"
    " section_markdown TEXT DEFAULT '',"
    " fingerprint TEXT DEFAULT '',"
    " collection TEXT DEFAULT '',"
    " word_count INTEGER DEFAULT 0,"
    " FOREIGN KEY (file_path) REFERENCES documents(file_path) ON DELETE CASCADE)";

// Created after the column migrations: several name columns a migration adds.
const char* const kCreateIndexes =
    "CREATE INDEX IF NOT EXISTS idx_cards_file ON cards(file_path);"
    "CREATE INDEX IF NOT EXISTS idx_cards_fingerprint ON cards(fingerprint);"
    "CREATE INDEX IF NOT EXISTS idx_cards_collection ON cards(collection);"
    "CREATE INDEX IF NOT EXISTS idx_cards_year ON cards(citation_year);"
    "CREATE INDEX IF NOT EXISTS idx_cards_h1 ON cards(h1_header);"
    "CREATE INDEX IF NOT EXISTS idx_cards_h2 ON cards(h2_header);"
    "CREATE INDEX IF NOT EXISTS idx_cards_h3 ON cards(h3_header);"
    "CREATE INDEX IF NOT EXISTS idx_docs_collection ON documents(collection);";

// Card search filters on the first and fourth column, so their order is fixed.
const char* const kCreateFts =
    "CREATE VIRTUAL TABLE IF NOT EXISTS cards_fts USING fts5("
    " h4_header_raw, citation_text, body_text, emphasized_text,"
    " content='cards', content_rowid='id', tokenize='unicode61 remove_diacritics 2')";

// The update trigger fires only for the four indexed columns: the year
// re-parse and the upgrades rewrite other columns of every card, and
// re-indexing unchanged text there would cost minutes on a large store.
const char* const kCreateTriggers =
    "CREATE TRIGGER IF NOT EXISTS cards_ai AFTER INSERT ON cards BEGIN"
    " INSERT INTO cards_fts(rowid, h4_header_raw, citation_text, body_text, emphasized_text)"
    " VALUES (new.id, new.h4_header_raw, new.citation_text, new.body_text,"
    " new.emphasized_text);"
    " END;"
    "CREATE TRIGGER IF NOT EXISTS cards_ad AFTER DELETE ON cards BEGIN"
    " INSERT INTO cards_fts(cards_fts, rowid, h4_header_raw, citation_text, body_text,"
    " emphasized_text) VALUES ('delete', old.id, old.h4_header_raw, old.citation_text,"
    " old.body_text, old.emphasized_text);"
    " END;"
    "CREATE TRIGGER IF NOT EXISTS cards_au AFTER UPDATE OF h4_header_raw, citation_text,"
    " body_text, emphasized_text ON cards BEGIN"
    " INSERT INTO cards_fts(cards_fts, rowid, h4_header_raw, citation_text, body_text,"
    " emphasized_text) VALUES ('delete', old.id, old.h4_header_raw, old.citation_text,"
    " old.body_text, old.emphasized_text);"
    " INSERT INTO cards_fts(rowid, h4_header_raw, citation_text, body_text, emphasized_text)"
    " VALUES (new.id, new.h4_header_raw, new.citation_text, new.body_text,"
    " new.emphasized_text);"
    " END;";

const char* const kRebuildFts = "INSERT INTO cards_fts(cards_fts) VALUES ('rebuild')";

struct ColumnMigration {
    const char* table;
    const char* column;
    const char* definition;
};

// Columns later versions added, in the order they were introduced.
const ColumnMigration kMigrations[] = {
    {"cards", "emphasized_text", "TEXT DEFAULT ''"}, {"cards", "fingerprint", "TEXT DEFAULT ''"},
    {"cards", "collection", "TEXT DEFAULT ''"},      {"cards", "word_count", "INTEGER DEFAULT 0"},
    {"cards", "citation_md", "TEXT DEFAULT ''"},     {"cards", "citation_year", "INTEGER"},
    {"documents", "collection", "TEXT DEFAULT ''"},  {"cards", "h2_header", "TEXT DEFAULT ''"},
};

bool has_column(SQLite::Database& db, const char* table, const char* column) {
    SQLite::Statement probe(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    probe.bind(1, table);
    probe.bind(2, column);
    return probe.executeStep();
}

bool has_table(SQLite::Database& db, const char* name) {
    SQLite::Statement probe(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    probe.bind(1, name);
    return probe.executeStep();
}

std::optional<QString> read_metadata(SQLite::Database& db, const QString& key) {
    SQLite::Statement query(db, "SELECT value FROM metadata WHERE key = ?");
    bind_text(query, 1, key);
    if (!query.executeStep())
        return std::nullopt;
    return column_text(query.getColumn(0));
}

void write_metadata(SQLite::Database& db, const QString& key, const QString& value) {
    SQLite::Statement write(db, "INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)");
    bind_text(write, 1, key);
    bind_text(write, 2, value);
    write.exec();
}

int count_rows(SQLite::Database& db, const char* sql) {
    SQLite::Statement query(db, sql);
    query.executeStep();
    return query.getColumn(0).getInt();
}

// Every connection of the store, the opening one included: busy time-out,
// SQLite's default rollback journal (the file alone holds every committed
// change, so copying it copies the store) and foreign keys left off.
std::unique_ptr<SQLite::Database> connect(const QString& path, int flags) {
    auto db = std::make_unique<SQLite::Database>(path.toStdString(), flags, kBusyTimeoutMs);
    // Cache export rewrites card paths before document paths, which an
    // enforced key would refuse; documents' cards are removed explicitly.
    db->exec("PRAGMA foreign_keys = OFF");
    return db;
}

// A failed rebuild leaves the index as it was; a later rebuild renews it.
void rebuild_quietly(SQLite::Database& db) {
    db.exec("SAVEPOINT fts_rebuild");
    try {
        db.exec(kRebuildFts);
        db.exec("RELEASE fts_rebuild");
    } catch (const SQLite::Exception&) {
        db.exec("ROLLBACK TO fts_rebuild");
        db.exec("RELEASE fts_rebuild");
    }
}

QString describe_open_failure(const QString& path, const SQLite::Exception& error) {
    const QString reason = QString::fromUtf8(error.what());
    switch (error.getErrorCode()) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return QStringLiteral("%1 is not a usable card store (%2); the file was left unchanged")
            .arg(QDir::toNativeSeparators(path), reason);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("%1 is locked by another program (%2); try again when it is done")
            .arg(QDir::toNativeSeparators(path), reason);
    default:
        return QStringLiteral("Cannot open the card store %1: %2")
            .arg(QDir::toNativeSeparators(path), reason);
    }
}

} // namespace

std::optional<double> file_modification_time(const QString& file_path) {
    std::error_code error;
    const std::filesystem::path path(file_path.toStdU16String());
    const auto written = std::filesystem::last_write_time(path, error);
    if (error)
        return std::nullopt;
    const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
    // Whole seconds plus the fraction, as POSIX stat() times are commonly
    // turned into one floating-point number, so equal files give equal values.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(nanoseconds);
    return static_cast<double>(seconds.count()) +
           static_cast<double>((nanoseconds - seconds).count()) * 1e-9;
}

DocumentDatabase::DocumentDatabase(const QString& directory)
    : search_dir_(directory), db_path_(QDir(directory).filePath(QLatin1String(DB_FILENAME))) {
    try {
        _init_db();
    } catch (const SQLite::Exception& error) {
        throw StoreOpenError(describe_open_failure(db_path_, error).toStdString());
    }
}

DocumentDatabase::DocumentDatabase(const QString& directory, NoInit)
    : search_dir_(directory), db_path_(QDir(directory).filePath(QLatin1String(DB_FILENAME))) {}

DocumentDatabase DocumentDatabase::open_read_only(const QString& directory) {
    DocumentDatabase db(directory, NoInit{});
    if (!exists_in(directory))
        throw StoreOpenError(QStringLiteral("No card store in %1")
                                 .arg(QDir::toNativeSeparators(directory))
                                 .toStdString());
    std::optional<QString> version;
    try {
        const auto connection = db.open_connection();
        version = read_metadata(*connection, QStringLiteral("schema_version"));
    } catch (const SQLite::Exception& error) {
        throw StoreOpenError(describe_open_failure(db.db_path_, error).toStdString());
    }
    if (version != QString::number(SCHEMA_VERSION))
        throw StoreOpenError(
            QStringLiteral("The card store %1 has schema version %2, not %3: update it first")
                .arg(QDir::toNativeSeparators(db.db_path_), version.value_or(QStringLiteral("?")))
                .arg(SCHEMA_VERSION)
                .toStdString());
    return db;
}

bool DocumentDatabase::exists_in(const QString& directory) {
    return QFileInfo(QDir(directory).filePath(QLatin1String(DB_FILENAME))).isFile();
}

std::unique_ptr<SQLite::Database> DocumentDatabase::open_connection(bool writable) const {
    return connect(db_path_, writable ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY);
}

void DocumentDatabase::_init_db() {
    const auto connection = connect(db_path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    SQLite::Database& db = *connection;
    // IMMEDIATE takes the write lock now (waiting up to the time-out) and
    // reads the file header, so a file that is no database fails here,
    // before anything is written to it.
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec(kCreateMetadata);
    const std::optional<QString> stored_text = read_metadata(db, QStringLiteral("schema_version"));
    const int stored_version = stored_text ? stored_text->toInt() : 0;
    db.exec(kCreateDocuments);
    db.exec(kCreateCards);
    const bool columns_added = _migrate_schema(db, stored_version);
    db.exec(kCreateIndexes);
    const bool fts_created = !has_table(db, "cards_fts");
    db.exec(kCreateFts);
    db.exec(kCreateTriggers);
    const QString current = QString::number(SCHEMA_VERSION);
    if (stored_text != current)
        write_metadata(db, QStringLiteral("schema_version"), current);
    // A new index over cards stored without one would be empty, and the
    // delete trigger would then corrupt it: fill it like after a migration.
    const bool fill_new_index =
        fts_created && count_rows(db, "SELECT EXISTS (SELECT 1 FROM cards)");
    if (columns_added || fill_new_index)
        rebuild_quietly(db);
    _reparse_years(db);
    transaction.commit();
}

bool DocumentDatabase::_migrate_schema(SQLite::Database& db, int /*stored_version*/) {
    // Every column is probed whatever the stored version says: stores of
    // the same version number exist with and without some of them.
    bool added = false;
    for (const ColumnMigration& migration : kMigrations) {
        if (has_column(db, migration.table, migration.column))
            continue;
        db.exec(std::string("ALTER TABLE ") + migration.table + " ADD COLUMN " + migration.column +
                " " + migration.definition);
        added = true;
    }
    return added;
}

void DocumentDatabase::rebuild_fts_index() {
    auto db = open_connection(true);
    SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
    db->exec(kRebuildFts);
    transaction.commit();
}

int DocumentDatabase::get_cached_count() {
    auto db = open_connection();
    return count_rows(*db, "SELECT COUNT(*) FROM documents");
}

int DocumentDatabase::get_card_count() {
    auto db = open_connection();
    return count_rows(*db, "SELECT COUNT(*) FROM cards");
}

std::optional<QString> DocumentDatabase::get_metadata(const QString& key) {
    auto db = open_connection();
    return read_metadata(*db, key);
}

void DocumentDatabase::set_metadata(const QString& key, const QString& value) {
    const auto db = open_connection(true);
    write_metadata(*db, key, value);
}

} // namespace tolvaris
