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
const char* const kDeleteDocument = "DELETE FROM documents WHERE file_path = ?";
const char* const kDeleteFailure = "DELETE FROM failed_documents WHERE file_path = ?";

constexpr int kCardColumns = 17;
// Cards per INSERT statement. Every statement that fires the full-text
// trigger opens a statement savepoint, and FTS5 writes its pending terms out
// as a new index segment at each one; one statement per card therefore left
// a segment per card for the automatic merges to fold together, the bulk of
// the time spent storing a document. A typical document fits one batch.
constexpr int kCardsPerInsert = 200;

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
// multi-row INSERT are written first to last), in batches of `full_batch`'s
// size plus one statement for the remainder.
void insert_cards(SQLite::Database& db, SQLite::Statement& full_batch, int per_insert,
                  const std::string& file_path, const std::vector<PreparedCard>& cards,
                  const std::string& collection) {
    const auto full_batches = static_cast<int>(cards.size() / per_insert);
    const auto remainder = static_cast<int>(cards.size() % per_insert);
    size_t next = 0;
    const auto run_batch = [&](SQLite::Statement& insert, int rows) {
        insert.reset();
        for (int row_idx = 0; row_idx < rows; ++row_idx, ++next)
            bind_card(insert, row_idx * kCardColumns + 1, file_path, cards.at(next), collection);
        insert.exec();
    };
    for (int batch_idx = 0; batch_idx < full_batches; ++batch_idx)
        run_batch(full_batch, per_insert);
    if (remainder > 0) {
        SQLite::Statement insert(db, insert_cards_sql(remainder));
        run_batch(insert, remainder);
    }
    // Nothing bound may outlive the call: the texts belong to the caller.
    full_batch.clearBindings();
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
    insert_full_batch_.reset();
    transaction_.reset();
}

void DocumentWriter::begin() {
    if (transaction_)
        return;
    // IMMEDIATE takes the write lock now, waiting up to the busy time-out.
    transaction_ =
        std::make_unique<SQLite::Transaction>(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    if (delete_cards_)
        return;
    delete_cards_ = std::make_unique<SQLite::Statement>(*db_, kDeleteCardsOfFile);
    delete_document_ = std::make_unique<SQLite::Statement>(*db_, kDeleteDocument);
    insert_document_ = std::make_unique<SQLite::Statement>(
        *db_, "INSERT INTO documents (file_path, file_name, last_modified, collection)"
              " VALUES (?, ?, ?, ?)");
    forget_failure_ = std::make_unique<SQLite::Statement>(*db_, kDeleteFailure);
    insert_full_batch_ =
        std::make_unique<SQLite::Statement>(*db_, insert_cards_sql(cards_per_insert_));
}

void DocumentWriter::replace_document(const QString& file_path, double modified,
                                      const std::vector<PreparedCard>& cards,
                                      const QString& collection) {
    begin();
    db_->exec("SAVEPOINT document");
    try {
        delete_document_rows(*delete_cards_, *delete_document_, file_path);
        insert_document_->reset();
        bind_text(*insert_document_, 1, file_path);
        bind_text(*insert_document_, 2, QFileInfo(file_path).fileName());
        insert_document_->bind(3, modified);
        bind_text(*insert_document_, 4, collection);
        insert_document_->exec();
        insert_cards(*db_, *insert_full_batch_, cards_per_insert_, file_path.toStdString(), cards,
                     collection.toStdString());
        forget_failure_->reset();
        bind_text(*forget_failure_, 1, file_path);
        forget_failure_->exec();
        db_->exec("RELEASE document");
    } catch (...) {
        insert_full_batch_->clearBindings();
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
    transaction_->commit();
    transaction_.reset();
    pending_documents_ = 0;
    pending_bytes_ = 0;
}

} // namespace tolvaris
