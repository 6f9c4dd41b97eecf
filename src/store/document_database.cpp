#include "store/document_database.h"

#include "store/sql_util.h"

#include "model/year_parse.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <tuple>
#include <utility>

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
    " read_words INTEGER,"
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
    "CREATE INDEX IF NOT EXISTS idx_docs_collection ON documents(collection);"
    // Only the cards an upgrade may still have to complete, so the checks
    // every update and status make read those alone, not the whole table: a
    // store built by this version holds none without a read-aloud count, and
    // few without a fingerprint or citation markdown. The status check's and
    // the upgrade's conditions are written exactly so for SQLite to use them.
    "CREATE INDEX IF NOT EXISTS idx_cards_uncounted ON cards(id) WHERE read_words IS NULL;"
    "CREATE INDEX IF NOT EXISTS idx_cards_incomplete ON cards(id) WHERE fingerprint IS NULL"
    " OR fingerprint = '' OR citation_md IS NULL OR citation_md = '';";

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

// The trigger statements as sqlite_master records them: without "IF NOT
// EXISTS" and the closing semicolon.
QSet<QString> recorded_trigger_sql() {
    QSet<QString> statements;
    const QString all = QString::fromLatin1(kCreateTriggers);
    for (QString statement : all.split(QStringLiteral(" END;"), Qt::SkipEmptyParts))
        statements.insert(statement.replace(QStringLiteral(" IF NOT EXISTS"), QString()) +
                          QStringLiteral(" END"));
    return statements;
}

// Documents that were converted but gave no cards or failed, with the time
// they had then: an unchanged one is not converted again at every update.
// `kind` tells a document that was read but gave no cards ("no_cards") from
// one that could not be read ("unreadable") and from a name the folder
// listing could not use ("unusable_name", its path shown escaped).
const char* const kCreateFailedDocuments = "CREATE TABLE IF NOT EXISTS failed_documents ("
                                           " file_path TEXT PRIMARY KEY,"
                                           " last_modified REAL NOT NULL,"
                                           " failed_at TEXT NOT NULL,"
                                           " reason TEXT NOT NULL,"
                                           " kind TEXT NOT NULL DEFAULT 'unreadable')";

// Everything the layout names in sqlite_master; a store holding all of them at
// the current versions is opened without a write transaction.
const char* const kLayoutNames[] = {
    "metadata",
    "documents",
    "cards",
    "cards_fts",
    "failed_documents",
    "cards_ai",
    "cards_ad",
    "cards_au",
    "idx_cards_file",
    "idx_cards_fingerprint",
    "idx_cards_collection",
    "idx_cards_year",
    "idx_cards_h1",
    "idx_cards_h2",
    "idx_cards_h3",
    "idx_docs_collection",
    "idx_cards_uncounted",
    "idx_cards_incomplete",
};

struct ColumnMigration {
    const char* table;
    const char* column;
    const char* definition;
    // Whether the full-text index is rebuilt after the column is added. A
    // column outside the index needs no rebuild, which on a large store
    // would hold the opening for a minute.
    bool rebuild_index = true;
};

// Columns later versions added, in the order they were introduced. The
// read-aloud word count starts null on old cards, "not counted yet", which
// the store upgrade fills in.
const ColumnMigration kMigrations[] = {
    {"cards", "emphasized_text", "TEXT DEFAULT ''"}, {"cards", "fingerprint", "TEXT DEFAULT ''"},
    {"cards", "collection", "TEXT DEFAULT ''"},      {"cards", "word_count", "INTEGER DEFAULT 0"},
    {"cards", "citation_md", "TEXT DEFAULT ''"},     {"cards", "citation_year", "INTEGER"},
    {"documents", "collection", "TEXT DEFAULT ''"},  {"cards", "h2_header", "TEXT DEFAULT ''"},
    {"cards", "read_words", "INTEGER", false},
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
    configure_sqlite_for_threads();
    // An update killed inside a transaction leaves a hot journal, which only
    // a writable connection may roll back; a read-only one would fail with
    // "attempt to write a readonly database" until the next update. Roll it
    // back first; where the folder is read-only the open below reports it.
    if ((flags & SQLite::OPEN_READWRITE) == 0 &&
        QFileInfo(path + QLatin1String("-journal")).size() > 0) {
        try {
            SQLite::Database recover(path.toStdString(), SQLite::OPEN_READWRITE, kBusyTimeoutMs);
            (void)recover.execAndGet("SELECT count(*) FROM sqlite_master");
        } catch (const SQLite::Exception&) {
        }
    }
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

enum class StoreFileKind { Absent, Empty, CardStore, Foreign };

// What the file at `path` holds, read without writing. A file SQLite cannot
// read as a database throws (SQLITE_NOTADB); a database without a table is
// as empty as a file of no bytes.
// What the tables of an open, non-empty file say it is.
StoreFileKind classify_tables(SQLite::Database& db) {
    SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    bool any_table = false;
    while (tables.executeStep()) {
        any_table = true;
        const std::string name = tables.getColumn(0).getString();
        if (name == "cards" || name == "documents")
            return StoreFileKind::CardStore;
    }
    return any_table ? StoreFileKind::Foreign : StoreFileKind::Empty;
}

} // namespace

bool store_sql::triggers_are_the_layouts(SQLite::Database& db) {
    QSet<QString> triggers;
    SQLite::Statement listed(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger'");
    while (listed.executeStep())
        triggers.insert(column_text(listed.getColumn(0)));
    static const QSet<QString> kLayoutTriggers = recorded_trigger_sql();
    return triggers == kLayoutTriggers;
}

namespace {

StoreFileKind classify_store_file(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return StoreFileKind::Absent;
    if (info.size() == 0)
        return StoreFileKind::Empty;
    return classify_tables(*connect(path, SQLite::OPEN_READONLY));
}

// True when the store at `db` lacks nothing of the current layout: every
// table, index and trigger, every migrated column, the schema and year-logic
// versions. Reads only.
bool layout_is_current(SQLite::Database& db) {
    QSet<QString> names;
    SQLite::Statement listed(db, "SELECT name FROM sqlite_master");
    while (listed.executeStep())
        names.insert(column_text(listed.getColumn(0)));
    for (const char* name : kLayoutNames)
        if (!names.contains(QLatin1String(name)))
            return false;
    // One listing of the migrated tables' columns instead of a probe each.
    QSet<QString> columns;
    SQLite::Statement listed_columns(db, "SELECT m.name || '.' || p.name FROM sqlite_master AS m,"
                                         " pragma_table_info(m.name) AS p WHERE m.type = 'table'"
                                         " AND m.name IN ('cards', 'documents',"
                                         " 'failed_documents')");
    while (listed_columns.executeStep())
        columns.insert(column_text(listed_columns.getColumn(0)));
    if (!columns.contains(QStringLiteral("failed_documents.kind")))
        return false;
    for (const ColumnMigration& migration : kMigrations)
        if (!columns.contains(QLatin1String(migration.table) + QLatin1Char('.') +
                              QLatin1String(migration.column)))
            return false;
    if (read_metadata(db, QStringLiteral("schema_version")) !=
        QString::number(DocumentDatabase::SCHEMA_VERSION))
        return false;
    return read_metadata(db, QStringLiteral("year_logic_version")).value_or(QString()).toInt() >=
           YEAR_LOGIC_VERSION;
}

StoreOpenError::Reason open_failure_reason(const SQLite::Exception& error) {
    switch (error.getErrorCode() & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return StoreOpenError::Reason::Damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreOpenError::Reason::Locked;
    default:
        return StoreOpenError::Reason::Other;
    }
}

QString describe_open_failure(const QString& path, const SQLite::Exception& error) {
    const QString reason = QString::fromUtf8(error.what());
    switch (error.getErrorCode() & 0xff) {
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

void configure_sqlite_for_threads() {
    static std::once_flag once;
    // SQLITE_MISUSE after SQLite's first use: then the default stays.
    std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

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
        throw StoreOpenError(describe_open_failure(db_path_, error).toStdString(),
                             open_failure_reason(error));
    }
}

DocumentDatabase DocumentDatabase::open_existing(const QString& directory) {
    DocumentDatabase db(directory, NoInit{});
    const QFileInfo info(db.db_path_);
    StoreFileKind kind = !info.exists()     ? StoreFileKind::Absent
                         : info.size() == 0 ? StoreFileKind::Empty
                                            : StoreFileKind::CardStore;
    bool current = false;
    try {
        // One read-only connection tells a missing, foreign or current store
        // apart: every reader opens the store this way, and each connection
        // reads the whole schema again.
        if (kind == StoreFileKind::CardStore) {
            const auto reader = connect(db.db_path_, SQLite::OPEN_READONLY);
            kind = classify_tables(*reader);
            current = kind == StoreFileKind::CardStore && layout_is_current(*reader);
        }
    } catch (const SQLite::Exception& error) {
        throw StoreOpenError(describe_open_failure(db.db_path_, error).toStdString(),
                             open_failure_reason(error));
    }
    if (kind == StoreFileKind::Absent || kind == StoreFileKind::Empty)
        throw StoreOpenError(QStringLiteral("No card store in %1: update the library to build one")
                                 .arg(QDir::toNativeSeparators(directory))
                                 .toStdString(),
                             StoreOpenError::Reason::Missing);
    if (current)
        return db;
    try {
        db._init_db();
    } catch (const SQLite::Exception& error) {
        throw StoreOpenError(describe_open_failure(db.db_path_, error).toStdString(),
                             open_failure_reason(error));
    }
    return db;
}

DocumentDatabase::DocumentDatabase(const QString& directory, NoInit)
    : search_dir_(directory), db_path_(QDir(directory).filePath(QLatin1String(DB_FILENAME))) {}

DocumentDatabase DocumentDatabase::open_read_only(const QString& directory) {
    DocumentDatabase db(directory, NoInit{});
    db.read_only_ = true;
    if (!exists_in(directory))
        throw StoreOpenError(QStringLiteral("No card store in %1")
                                 .arg(QDir::toNativeSeparators(directory))
                                 .toStdString());
    std::optional<QString> version;
    try {
        const auto connection = db.open_connection();
        version = read_metadata(*connection, QStringLiteral("schema_version"));
    } catch (const SQLite::Exception& error) {
        throw StoreOpenError(describe_open_failure(db.db_path_, error).toStdString(),
                             open_failure_reason(error));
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

std::unique_ptr<SQLite::Database> DocumentDatabase::open_search_connection() const {
    return connect(db_path_, SQLite::OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

void DocumentDatabase::_init_db() {
    if (classify_store_file(db_path_) == StoreFileKind::Foreign)
        throw StoreOpenError(
            QStringLiteral("%1 is another program's database, not a card store; the file was "
                           "left unchanged: move it away or choose another folder")
                .arg(QDir::toNativeSeparators(db_path_))
                .toStdString(),
            StoreOpenError::Reason::Foreign);
    if (QFileInfo(db_path_).size() > 0) {
        // Up to date: readers must not queue for the write lock behind one
        // another, nor lock an update out while they read.
        const auto reader = connect(db_path_, SQLite::OPEN_READONLY);
        if (layout_is_current(*reader))
            return;
    }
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
    db.exec(kCreateFailedDocuments);
    if (!has_column(db, "failed_documents", "kind")) {
        // What the recorded documents failed with was not kept; forgetting
        // them converts each once more, which records it anew.
        db.exec("DELETE FROM failed_documents");
        db.exec("ALTER TABLE failed_documents ADD COLUMN kind TEXT NOT NULL DEFAULT 'unreadable'");
    }
    const QString current = QString::number(SCHEMA_VERSION);
    if (stored_text != current)
        write_metadata(db, QStringLiteral("schema_version"), current);
    // A new index over cards stored without one would be empty, and the
    // delete trigger would then corrupt it: fill it like after a migration.
    const bool fill_new_index =
        fts_created && count_rows(db, "SELECT EXISTS (SELECT 1 FROM cards)");
    if (columns_added || fill_new_index)
        rebuild_quietly(db);
    reparse_years(db);
    transaction.commit();
}

bool DocumentDatabase::_migrate_schema(SQLite::Database& db, int /*stored_version*/) {
    // Every column is probed whatever the stored version says: stores of
    // the same version number exist with and without some of them.
    bool rebuild = false;
    for (const ColumnMigration& migration : kMigrations) {
        if (has_column(db, migration.table, migration.column))
            continue;
        db.exec(std::string("ALTER TABLE ") + migration.table + " ADD COLUMN " + migration.column +
                " " + migration.definition);
        rebuild = rebuild || migration.rebuild_index;
    }
    return rebuild;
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

namespace {

QString quick_check(SQLite::Database& db) {
    QStringList findings;
    SQLite::Statement check(db, "PRAGMA quick_check");
    while (check.executeStep())
        findings << column_text(check.getColumn(0));
    return findings.join(QStringLiteral("; "));
}

} // namespace

StoreIntegrity DocumentDatabase::check_integrity() {
    StoreIntegrity integrity;
    try {
        auto db = open_connection();
        integrity.database = quick_check(*db);
    } catch (const SQLite::Exception& error) {
        integrity.database = QString::fromUtf8(error.what());
        integrity.full_text = QStringLiteral("not checked");
        return integrity;
    }
    std::tie(integrity.full_text, integrity.full_text_busy) = check_full_text();
    return integrity;
}

std::pair<QString, bool> DocumentDatabase::check_full_text() {
    try {
        auto db = open_connection(true);
        // A rank of 1 also compares the index with the cards it was built from.
        db->exec("INSERT INTO cards_fts(cards_fts, rank) VALUES ('integrity-check', 1)");
        return {QStringLiteral("ok"), false};
    } catch (const SQLite::Exception& error) {
        const int code = error.getErrorCode() & 0xff;
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            return {QStringLiteral("not checked: another program is writing the store"), true};
        return {QString::fromUtf8(error.what()), false};
    }
}

bool DocumentDatabase::repair_full_text_index() {
    const auto [finding, busy] = check_full_text();
    if (busy || finding == QLatin1String("ok"))
        return false;
    rebuild_fts_index();
    return true;
}

namespace {

const QString kCheckRequestKey = QStringLiteral("full_text_check_requested");

} // namespace

void DocumentDatabase::request_full_text_check(const QString& reason) const {
    if (read_only_)
        return;
    try {
        const auto db = open_connection(true);
        write_metadata(*db, kCheckRequestKey, reason);
    } catch (const SQLite::Exception&) {
        // A folder that cannot be written, a store too busy or too damaged:
        // the reader's own message still names the way out.
    }
}

std::optional<QString> DocumentDatabase::full_text_check_request() const {
    const auto db = open_connection();
    return read_metadata(*db, kCheckRequestKey);
}

bool DocumentDatabase::run_requested_full_text_check() {
    if (!full_text_check_request())
        return false;
    const auto [finding, busy] = check_full_text();
    if (busy)
        return false;
    const bool damaged = finding != QLatin1String("ok");
    if (damaged)
        rebuild_fts_index();
    const auto db = open_connection(true);
    SQLite::Statement withdraw(*db, "DELETE FROM metadata WHERE key = ?");
    bind_text(withdraw, 1, kCheckRequestKey);
    withdraw.exec();
    return damaged;
}

std::optional<QString> DocumentDatabase::probe_full_text(const QString& fts_expression) const {
    try {
        auto db = open_connection();
        SQLite::Statement probe(*db, "SELECT rowid FROM cards_fts WHERE cards_fts MATCH ? LIMIT 1");
        bind_text(probe, 1, fts_expression);
        probe.executeStep();
        return std::nullopt;
    } catch (const SQLite::Exception& error) {
        // A malformed expression is the query's fault, not the index's.
        if ((error.getErrorCode() & 0xff) != SQLITE_CORRUPT)
            return std::nullopt;
        return QString::fromUtf8(error.what());
    }
}

QString DocumentDatabase::move_aside(const QString& directory) {
    const QString path = QDir(directory).filePath(QLatin1String(DB_FILENAME));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    for (int suffix = 2; QFileInfo::exists(target); ++suffix)
        target =
            path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(suffix);
    if (!QFile::rename(path, target))
        throw std::runtime_error(
            QStringLiteral("Cannot move %1 aside to %2")
                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(target))
                .toStdString());
    // A hot journal belongs to the old file; left here, SQLite would roll it
    // into the new store.
    const QString journal = path + QStringLiteral("-journal");
    if (QFileInfo::exists(journal))
        QFile::rename(journal, target + QStringLiteral("-journal"));
    return target;
}

} // namespace tolvaris
