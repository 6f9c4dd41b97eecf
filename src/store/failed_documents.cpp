// The documents that gave no cards or failed, remembered so an unchanged one
// is not converted again at every update, and the library health counts.

#include "store/document_database.h"

#include "store/sql_util.h"

#include <QDateTime>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace tolvaris {

namespace {

using namespace store_sql;

// Stores opened without bringing their layout up to date (a read-only
// library) may not have the table yet, nor its column `kind`.
bool has_failures_table(SQLite::Database& db) {
    SQLite::Statement probe(db, "SELECT 1 FROM pragma_table_info('failed_documents')"
                                " WHERE name = 'kind'");
    return probe.executeStep();
}

// For aggregate queries only: a COUNT(*) without GROUP BY gives one row even on an empty table, so
// the result of executeStep() is not checked before the column is read.
int count(SQLite::Database& db, const char* sql) {
    SQLite::Statement query(db, sql);
    query.executeStep();
    return query.getColumn(0).getInt();
}

// These texts are what the column `kind` holds. kind_of reads them back and the queries below
// spell out 'unreadable' and 'unusable_name', so a changed text must change in all three places
// and would no longer match rows already stored.
const char* kind_text(FailureKind kind) {
    switch (kind) {
    case FailureKind::no_cards:
        return "no_cards";
    case FailureKind::unusable_name:
        return "unusable_name";
    case FailureKind::unreadable:
        break;
    }
    return "unreadable";
}

// Any text it does not know, including the empty text of a NULL column, reads as unreadable.
FailureKind kind_of(const QString& text) {
    if (text == QLatin1String("no_cards"))
        return FailureKind::no_cards;
    if (text == QLatin1String("unusable_name"))
        return FailureKind::unusable_name;
    return FailureKind::unreadable;
}

QString local_time_now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Stores a single failure with a writer of its own, committed at once. Code that already holds a
// DocumentWriter calls the method below and commits together with its other writes.
void DocumentDatabase::record_failure(const QString& file_path, const QString& reason,
                                      FailureKind kind) {
    const std::optional<double> modified = file_modification_time(file_path);
    if (!modified)
        return; // vanished or unreadable: the next update looks again
    DocumentWriter writer(*this);
    writer.record_failure(file_path, *modified, reason, kind);
    writer.commit();
}

// The caller passes the file time, which failure_times later hands back for comparison with the
// file. The statement is prepared at the first failure and kept by the writer for the following
// ones.
void DocumentWriter::record_failure(const QString& file_path, double modified,
                                    const QString& reason, FailureKind kind) {
    begin();
    if (!insert_failure_)
        insert_failure_ = std::make_unique<SQLite::Statement>(
            *db_, "INSERT OR REPLACE INTO failed_documents"
                  " (file_path, last_modified, failed_at, reason, kind) VALUES (?, ?, ?, ?, ?)");
    SQLite::Statement& write = *insert_failure_;
    // SQLite refuses to bind to a statement that has been stepped and not reset, so each reuse
    // starts here.
    write.reset();
    bind_text(write, 1, file_path);
    write.bind(2, modified);
    bind_text(write, 3, local_time_now());
    bind_text(write, 4, reason);
    write.bind(5, kind_text(kind));
    write.exec();
    // A failure counts as a pending document just as the writer's own tally expects of a row not
    // yet committed.
    ++pending_documents_;
}

// Takes the full list, not an addition to it: the stored unusable names become exactly
// `shown_paths`, and an empty list removes them all. With a and b recorded and b and c passed, a
// is deleted, c is inserted, and b keeps its first failed_at and reason.
void DocumentDatabase::record_unusable_names(const QStringList& shown_paths,
                                             const QString& reason) {
    const QSet<QString> wanted(shown_paths.cbegin(), shown_paths.cend());
    QSet<QString> recorded;
    for (const FailedDocument& failure : list_failures())
        if (failure.kind == FailureKind::unusable_name)
            recorded.insert(failure.file_path);
    // Only the paths are compared, so a different reason for the same names does not cause a
    // write.
    if (recorded == wanted)
        return; // an update with nothing new writes nothing
    auto db = open_connection(true);
    // Removals and additions take effect together: an exception before commit() rolls both back
    // when the transaction is destroyed.
    SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement forget(*db, "DELETE FROM failed_documents WHERE file_path = ?");
    for (const QString& path : recorded - wanted) {
        forget.reset();
        bind_text(forget, 1, path);
        forget.exec();
    }
    // No file time: the name cannot be opened, and the listing reports it
    // again at every update until it is renamed.
    SQLite::Statement write(*db, "INSERT OR REPLACE INTO failed_documents"
                                 " (file_path, last_modified, failed_at, reason, kind)"
                                 " VALUES (?, 0, ?, ?, ?)");
    for (const QString& path : wanted - recorded) {
        write.reset();
        bind_text(write, 1, path);
        bind_text(write, 2, local_time_now());
        bind_text(write, 3, reason);
        write.bind(4, kind_text(FailureKind::unusable_name));
        write.exec();
    }
    transaction.commit();
}

// A store without the table reads as one without failures, so a read-only library gives an empty
// list rather than an SQL error.
QList<FailedDocument> DocumentDatabase::list_failures() {
    auto db = open_connection();
    QList<FailedDocument> failures;
    if (!has_failures_table(*db))
        return failures;
    SQLite::Statement query(*db, "SELECT file_path, failed_at, reason, kind FROM failed_documents"
                                 " ORDER BY file_path");
    while (query.executeStep())
        failures.append({column_text(query.getColumn(0)), column_text(query.getColumn(1)),
                         column_text(query.getColumn(2)),
                         kind_of(column_text(query.getColumn(3)))});
    return failures;
}

QSet<QString> DocumentDatabase::unreadable_failures() {
    auto db = open_connection();
    QSet<QString> paths;
    if (!has_failures_table(*db))
        return paths;
    SQLite::Statement query(*db, "SELECT file_path FROM failed_documents"
                                 " WHERE kind = 'unreadable'");
    while (query.executeStep())
        paths.insert(column_text(query.getColumn(0)));
    return paths;
}

// Maps each path to the file time stored with its failure. A path that is absent has no such
// failure on record, which differs from a stored time of 0.
QHash<QString, double> DocumentDatabase::failure_times() {
    auto db = open_connection();
    QHash<QString, double> times;
    if (!has_failures_table(*db))
        return times;
    // Unusable names are no paths the folder listing gives: they are kept by
    // record_unusable_names alone.
    SQLite::Statement query(*db, "SELECT file_path, last_modified FROM failed_documents"
                                 " WHERE kind != 'unusable_name'");
    while (query.executeStep())
        times.insert(column_text(query.getColumn(0)), query.getColumn(1).getDouble());
    return times;
}

// The counts overlap, so they must not be added up: a card lacking both citation and year is in
// both. TRIM strips spaces only, so a citation of three spaces counts as missing while one holding
// a newline does not.
LibraryHealth DocumentDatabase::library_health() {
    auto db = open_connection();
    LibraryHealth health;
    health.cards = count(*db, "SELECT COUNT(*) FROM cards");
    health.without_citation =
        count(*db, "SELECT COUNT(*) FROM cards WHERE TRIM(COALESCE(citation_text, '')) = ''");
    health.without_emphasis =
        count(*db, "SELECT COUNT(*) FROM cards WHERE TRIM(COALESCE(emphasized_text, '')) = ''");
    health.without_year = count(*db, "SELECT COUNT(*) FROM cards WHERE citation_year IS NULL");
    return health;
}

} // namespace tolvaris
