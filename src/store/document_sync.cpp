// Keeping the store equal to the documents of its folder, one document per
// transaction, and the collections that group imported documents.

#include "store/document_database.h"

#include "model/read_time.h"
#include "store/sql_util.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>

namespace tolvaris {

namespace {

using namespace store_sql;

const QString kDefaultCollectionLabel = QStringLiteral("(default)");

// Documents imported from a cache file are stored under their file name
// alone; a document found in the folder always carries its folder.
bool is_bare_file_name(const QString& path) {
    return !path.contains(QLatin1Char('/')) && !path.contains(QLatin1Char('\\'));
}

void delete_document_rows(SQLite::Statement& delete_cards, SQLite::Statement& delete_document,
                          const QString& file_path) {
    // Cards first: the foreign key is not enforced, so nothing else would.
    for (SQLite::Statement* statement : {&delete_cards, &delete_document}) {
        statement->reset();
        bind_text(*statement, 1, file_path);
        statement->exec();
    }
}

// Replacing a document touches every card index and the full-text segments;
// with the default 2 MB cache the changed pages overflow it, and each spill
// syncs the journal before writing to the database, an fsync on top of the
// commit's. The cache grows only as far as the pages a transaction touches.
void hold_dirty_pages(SQLite::Database& db) {
    db.exec("PRAGMA cache_size = -65536"); // KiB
}

const char* const kDeleteCardsOfFile = "DELETE FROM cards WHERE file_path = ?";

// What the store's triggers do to the full-text index, for a writer that does
// it itself: the document's indexed cards leave the index before their rows
// go, and the cards of a batch enter it at the commit, in one statement.
const char* const kUnindexCardsOfFile =
    "INSERT INTO cards_fts(cards_fts, rowid, h4_header_raw, citation_text, body_text,"
    " emphasized_text) SELECT 'delete', id, h4_header_raw, citation_text, body_text,"
    " emphasized_text FROM cards WHERE file_path = ? AND id <= ?";
const char* const kIndexCardsAfter =
    "INSERT INTO cards_fts(rowid, h4_header_raw, citation_text, body_text, emphasized_text)"
    " SELECT id, h4_header_raw, citation_text, body_text, emphasized_text FROM cards"
    " WHERE id > ? ORDER BY id";
const char* const kDeleteDocument = "DELETE FROM documents WHERE file_path = ?";
const char* const kDeleteFailure = "DELETE FROM failed_documents WHERE file_path = ?";

constexpr int kCardColumns = 17;
// Cards per INSERT statement. Every statement that fires the full-text
// trigger opens a statement savepoint, and FTS5 writes its pending terms out
// as a new index segment at each one; one statement per card therefore left
// a segment per card for the automatic merges to fold together, the bulk of
// the time spent storing a document. A typical document fits one batch.
constexpr int kCardsPerInsert = 200;
// INSERTs of up to this many rows stay prepared for the writer's life: most
// documents hold fewer cards, and preparing a statement of their size for
// each one cost more than binding its rows.
constexpr int kKeptInsertRows = 64;

std::string insert_cards_sql(int rows) {
    std::string sql = "INSERT INTO cards (file_path, h1_header, h2_header, h3_header,"
                      " h4_header_raw, h4_header_md, is_analytic, citation_text, citation_md,"
                      " citation_year, body_text, emphasized_text, section_markdown,"
                      " fingerprint, collection, word_count, read_words) VALUES ";
    const std::string row = placeholders(kCardColumns).toStdString();
    for (int row_idx = 0; row_idx < rows; ++row_idx) {
        if (row_idx > 0)
            sql += ", ";
        sql += '(';
        sql += row;
        sql += ')';
    }
    return sql;
}

// Binds one card to the seventeen parameters that follow `first` - 1. The
// values are bound without a copy: `card` outlives the statement's run.
void bind_card(SQLite::Statement& insert, int first, const std::string& file_path,
               const PreparedCard& card, const std::string& collection) {
    insert.bindNoCopy(first, file_path);
    insert.bindNoCopy(first + 1, card.h1);
    insert.bindNoCopy(first + 2, card.h2);
    insert.bindNoCopy(first + 3, card.h3);
    insert.bindNoCopy(first + 4, card.h4_raw);
    insert.bindNoCopy(first + 5, card.h4_md);
    insert.bind(first + 6, card.is_analytic ? 1 : 0);
    insert.bindNoCopy(first + 7, card.citation);
    insert.bindNoCopy(first + 8, card.citation_md);
    bind_year(insert, first + 9, card.citation_year);
    insert.bindNoCopy(first + 10, card.body_text);
    insert.bindNoCopy(first + 11, card.emphasized_text);
    insert.bindNoCopy(first + 12, card.section_md);
    insert.bindNoCopy(first + 13, card.fingerprint);
    insert.bindNoCopy(first + 14, collection);
    insert.bind(first + 15, card.word_count);
    insert.bind(first + 16, card.read_words);
}

qint64 text_bytes(const PreparedCard& card) {
    return static_cast<qint64>(card.h4_md.size() + card.citation_md.size() + card.body_text.size() +
                               card.emphasized_text.size() + card.section_md.size());
}

// Inserts the cards in the order given (ids follow that order: rows of one
// multi-row INSERT are written first to last), in statements of `per_insert`
// rows plus one for the remainder; `statement_for(rows)` gives the prepared
// INSERT of that many rows.
void insert_cards(const std::function<SQLite::Statement&(int rows)>& statement_for, int per_insert,
                  const std::string& file_path, const std::vector<PreparedCard>& cards,
                  const std::string& collection) {
    const auto full_batches = static_cast<int>(cards.size() / per_insert);
    const auto remainder = static_cast<int>(cards.size() % per_insert);
    size_t next = 0;
    const auto run_batch = [&](int rows) {
        SQLite::Statement& insert = statement_for(rows);
        insert.reset();
        for (int row_idx = 0; row_idx < rows; ++row_idx, ++next)
            bind_card(insert, row_idx * kCardColumns + 1, file_path, cards.at(next), collection);
        // Nothing bound may outlive the call: the texts belong to the caller.
        try {
            insert.exec();
        } catch (...) {
            insert.clearBindings();
            throw;
        }
        insert.clearBindings();
    };
    for (int batch_idx = 0; batch_idx < full_batches; ++batch_idx)
        run_batch(per_insert);
    if (remainder > 0)
        run_batch(remainder);
}

} // namespace

StaleFiles DocumentDatabase::get_stale_files(const QStringList& found_files) {
    QHash<QString, double> stored;
    QStringList stored_order;
    {
        auto db = open_connection();
        SQLite::Statement query(*db, "SELECT file_path, last_modified FROM documents"
                                     " ORDER BY file_path");
        while (query.executeStep()) {
            const QString path = column_text(query.getColumn(0));
            stored.insert(path, query.getColumn(1).getDouble());
            stored_order.append(path);
        }
    }
    const QHash<QString, double> failed = failure_times();
    const QSet<QString> found(found_files.cbegin(), found_files.cend());
    StaleFiles stale;
    for (const QString& path : stored_order) {
        if (!found.contains(path) && !is_bare_file_name(path))
            stale.to_drop.append(path);
    }
    for (auto failure = failed.cbegin(); failure != failed.cend(); ++failure)
        if (!found.contains(failure.key()) && !stored.contains(failure.key()))
            stale.to_drop.append(failure.key());
    for (const QString& path : found_files) {
        // A document that failed is left alone until it changes.
        std::optional<double> recorded;
        if (const auto known = stored.constFind(path); known != stored.cend())
            recorded = known.value();
        else if (const auto failure = failed.constFind(path); failure != failed.cend())
            recorded = failure.value();
        if (!recorded) {
            stale.to_convert.append(path);
            continue;
        }
        // Any difference counts, an older time too (a restored backup).
        const std::optional<double> modified = file_modification_time(path);
        if (!modified || *modified != *recorded)
            stale.to_convert.append(path);
    }
    return stale;
}

void DocumentDatabase::update_file(const QString& file_path, const QList<ExtractedCard>& cards,
                                   const QString& collection) {
    const std::optional<double> modified = file_modification_time(file_path);
    if (!modified)
        throw std::runtime_error(
            QStringLiteral("Cannot read the modification time of %1: the file is missing or "
                           "unreadable")
                .arg(file_path)
                .toStdString());
    DocumentWriter writer(*this);
    writer.replace_document(file_path, *modified, prepare_cards(cards), collection);
    writer.commit();
}

void DocumentDatabase::delete_files(const QStringList& file_paths) {
    if (file_paths.isEmpty())
        return;
    auto db = open_connection(true);
    hold_dirty_pages(*db);
    SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement delete_cards(*db, kDeleteCardsOfFile);
    SQLite::Statement delete_document(*db, kDeleteDocument);
    SQLite::Statement delete_failure(*db, kDeleteFailure);
    for (const QString& path : file_paths) {
        delete_document_rows(delete_cards, delete_document, path);
        delete_failure.reset();
        bind_text(delete_failure, 1, path);
        delete_failure.exec();
    }
    transaction.commit();
}

QString DocumentDatabase::get_section_markdown(qint64 card_id) {
    auto db = open_connection();
    SQLite::Statement query(*db, "SELECT section_markdown FROM cards WHERE id = ?");
    query.bind(1, static_cast<int64_t>(card_id));
    if (!query.executeStep())
        return QString();
    return column_text(query.getColumn(0));
}

std::optional<StoredCardText> DocumentDatabase::get_card_text(qint64 card_id) {
    auto db = open_connection();
    SQLite::Statement query(
        *db, "SELECT file_path, h4_header_raw, section_markdown FROM cards WHERE id = ?");
    query.bind(1, static_cast<int64_t>(card_id));
    if (!query.executeStep())
        return std::nullopt;
    return StoredCardText{column_text(query.getColumn(0)), column_text(query.getColumn(1)),
                          column_text(query.getColumn(2))};
}

QList<CollectionInfo> DocumentDatabase::list_collections() {
    auto db = open_connection();
    SQLite::Statement query(
        *db, "SELECT name, SUM(documents), SUM(cards) FROM ("
             " SELECT COALESCE(collection, '') AS name, COUNT(*) AS documents, 0 AS cards"
             " FROM documents GROUP BY 1"
             " UNION ALL"
             " SELECT COALESCE(collection, ''), 0, COUNT(*) FROM cards GROUP BY 1)"
             " GROUP BY name");
    QList<CollectionInfo> collections;
    while (query.executeStep()) {
        const QString name = column_text(query.getColumn(0));
        collections.append({name.isEmpty() ? kDefaultCollectionLabel : name,
                            query.getColumn(1).getInt(), query.getColumn(2).getInt()});
    }
    // Sorted by the name as shown, so "(default)" takes its place among them.
    std::stable_sort(
        collections.begin(), collections.end(),
        [](const CollectionInfo& a, const CollectionInfo& b) { return a.name < b.name; });
    return collections;
}

void DocumentDatabase::delete_collection(const QString& name) {
    const QString stored_name = name == kDefaultCollectionLabel ? QString() : name;
    {
        auto db = open_connection(true);
        SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
        // A NULL collection is listed under "(default)", so it goes with it.
        for (const char* sql : {"DELETE FROM cards WHERE collection = ?1"
                                " OR (?1 = '' AND collection IS NULL)",
                                "DELETE FROM documents WHERE collection = ?1"
                                " OR (?1 = '' AND collection IS NULL)"}) {
            SQLite::Statement statement(*db, sql);
            bind_text(statement, 1, stored_name);
            statement.exec();
        }
        transaction.commit();
    }
    rebuild_fts_index();
}

PreparedCard prepare_card(const ExtractedCard& card) {
    PreparedCard prepared;
    prepared.h1 = card.h1.toStdString();
    prepared.h2 = card.h2.toStdString();
    prepared.h3 = card.h3.toStdString();
    prepared.h4_raw = card.h4_raw.toStdString();
    prepared.h4_md = card.h4_md.toStdString();
    prepared.is_analytic = card.is_analytic;
    prepared.citation = card.citation.toStdString();
    prepared.citation_md = card.citation_md.toStdString();
    prepared.citation_year = card.citation_year;
    prepared.body_text = card.body_text.toStdString();
    prepared.emphasized_text = card.emphasized_text.toStdString();
    prepared.section_md = card.section_md.toStdString();
    prepared.fingerprint = content_fingerprint(card.body_text).toStdString();
    prepared.word_count = card_word_count(card.body_text);
    prepared.read_words = card_read_words(card.section_md, card.citation, card.body_text);
    return prepared;
}

std::vector<PreparedCard> prepare_cards(const QList<ExtractedCard>& cards) {
    std::vector<PreparedCard> prepared;
    prepared.reserve(static_cast<size_t>(cards.size()));
    for (const ExtractedCard& card : cards)
        prepared.push_back(prepare_card(card));
    return prepared;
}

DocumentWriter::DocumentWriter(const DocumentDatabase& db) : db_(db.open_connection(true)) {
    hold_dirty_pages(*db_);
    // The automatic merges of the full-text index read back the segments
    // written before: with them in the cache as well, indexing a large
    // update's batches took a fifth less time. The cache fills only as far as
    // the update reads and writes, and goes with the writer.
    db_->exec("PRAGMA cache_size = -262144"); // KiB
    // FTS5 writes its pending terms out as a new index segment at every
    // savepoint, and each document's savepoint and trigger-firing statements
    // open one: through the triggers a batch became a segment per document,
    // and folding those together took most of the time spent storing. The
    // writer keeps the index in step itself instead, a batch at a time, where
    // the store's triggers are the layout's own and so do nothing else.
    if (triggers_are_the_layouts(*db_)) {
        int enabled = 1;
        maintains_full_text_ = sqlite3_db_config(db_->getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER,
                                                 0, &enabled) == SQLITE_OK &&
                               enabled == 0;
    }
    // A library built with a lower parameter limit gets smaller batches.
    cards_per_insert_ =
        std::clamp(sqlite3_limit(db_->getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1) / kCardColumns,
                   1, kCardsPerInsert);
}

DocumentWriter::~DocumentWriter() {
    // Statements go before the transaction they ran in, which rolls back.
    delete_cards_.reset();
    delete_document_.reset();
    insert_document_.reset();
    forget_failure_.reset();
    insert_failure_.reset();
    full_insert_.reset();
    other_insert_.reset();
    insert_statements_.clear();
    unindex_cards_.reset();
    transaction_.reset();
}

void DocumentWriter::begin() {
    if (transaction_)
        return;
    // IMMEDIATE takes the write lock now, waiting up to the busy time-out.
    transaction_ =
        std::make_unique<SQLite::Transaction>(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    // Every card stored so far is indexed, and ids only grow (AUTOINCREMENT):
    // the cards above this id are the batch's own.
    if (maintains_full_text_)
        indexed_up_to_ = db_->execAndGet("SELECT COALESCE(MAX(id), 0) FROM cards").getInt64();
    if (delete_cards_)
        return;
    if (maintains_full_text_)
        unindex_cards_ = std::make_unique<SQLite::Statement>(*db_, kUnindexCardsOfFile);
    delete_cards_ = std::make_unique<SQLite::Statement>(*db_, kDeleteCardsOfFile);
    delete_document_ = std::make_unique<SQLite::Statement>(*db_, kDeleteDocument);
    insert_document_ = std::make_unique<SQLite::Statement>(
        *db_, "INSERT INTO documents (file_path, file_name, last_modified, collection)"
              " VALUES (?, ?, ?, ?)");
    forget_failure_ = std::make_unique<SQLite::Statement>(*db_, kDeleteFailure);
}

SQLite::Statement& DocumentWriter::insert_statement(int rows) {
    if (rows == cards_per_insert_) {
        if (!full_insert_)
            full_insert_ = std::make_unique<SQLite::Statement>(*db_, insert_cards_sql(rows));
        return *full_insert_;
    }
    if (rows > kKeptInsertRows) {
        other_insert_ = std::make_unique<SQLite::Statement>(*db_, insert_cards_sql(rows));
        return *other_insert_;
    }
    if (insert_statements_.size() <= static_cast<size_t>(rows))
        insert_statements_.resize(static_cast<size_t>(rows) + 1);
    std::unique_ptr<SQLite::Statement>& kept = insert_statements_[static_cast<size_t>(rows)];
    if (!kept)
        kept = std::make_unique<SQLite::Statement>(*db_, insert_cards_sql(rows));
    return *kept;
}

void DocumentWriter::replace_document(const QString& file_path, double modified,
                                      const std::vector<PreparedCard>& cards,
                                      const QString& collection) {
    begin();
    db_->exec("SAVEPOINT document");
    try {
        if (unindex_cards_) {
            unindex_cards_->reset();
            bind_text(*unindex_cards_, 1, file_path);
            unindex_cards_->bind(2, static_cast<int64_t>(indexed_up_to_));
            unindex_cards_->exec();
        }
        delete_document_rows(*delete_cards_, *delete_document_, file_path);
        insert_document_->reset();
        bind_text(*insert_document_, 1, file_path);
        bind_text(*insert_document_, 2, QFileInfo(file_path).fileName());
        insert_document_->bind(3, modified);
        bind_text(*insert_document_, 4, collection);
        insert_document_->exec();
        insert_cards([this](int rows) -> SQLite::Statement& { return insert_statement(rows); },
                     cards_per_insert_, file_path.toStdString(), cards, collection.toStdString());
        forget_failure_->reset();
        bind_text(*forget_failure_, 1, file_path);
        forget_failure_->exec();
        db_->exec("RELEASE document");
    } catch (...) {
        db_->exec("ROLLBACK TO document");
        db_->exec("RELEASE document");
        throw;
    }
    ++pending_documents_;
    for (const PreparedCard& card : cards)
        pending_bytes_ += text_bytes(card);
}

void DocumentWriter::commit() {
    if (!transaction_)
        return;
    // A failure here leaves the transaction open and uncommitted: no card
    // is ever committed without its words in the index.
    if (maintains_full_text_) {
        SQLite::Statement index(*db_, kIndexCardsAfter);
        index.bind(1, static_cast<int64_t>(indexed_up_to_));
        index.exec();
    }
    transaction_->commit();
    transaction_.reset();
    pending_documents_ = 0;
    pending_bytes_ = 0;
}

} // namespace tolvaris
