// The documents that gave no cards or failed, remembered so an unchanged one
// is not converted again at every update, and the library health counts.

#include "store/document_database.h"

#include "store/sql_util.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace tolvaris {

namespace {

using namespace store_sql;

// Stores opened without bringing their layout up to date (a read-only
// library) may not have the table yet.
bool has_failures_table(SQLite::Database& db) {
    SQLite::Statement probe(db, "SELECT 1 FROM sqlite_master WHERE type = 'table'"
                                " AND name = 'failed_documents'");
    return probe.executeStep();
}

int count(SQLite::Database& db, const char* sql) {
    SQLite::Statement query(db, sql);
    query.executeStep();
    return query.getColumn(0).getInt();
}

} // namespace

void DocumentDatabase::record_failure(const QString& file_path, const QString& reason) {
    const std::optional<double> modified = file_modification_time(file_path);
    if (!modified)
        return; // vanished or unreadable: the next update looks again
    DocumentWriter writer(*this);
    writer.record_failure(file_path, *modified, reason);
    writer.commit();
}

QList<FailedDocument> DocumentDatabase::list_failures() {
    auto db = open_connection();
    QList<FailedDocument> failures;
    if (!has_failures_table(*db))
        return failures;
    SQLite::Statement query(*db, "SELECT file_path, failed_at, reason FROM failed_documents"
                                 " ORDER BY file_path");
    while (query.executeStep())
        failures.append({column_text(query.getColumn(0)), column_text(query.getColumn(1)),
                         column_text(query.getColumn(2))});
    return failures;
}

QHash<QString, double> DocumentDatabase::failure_times() {
    auto db = open_connection();
    QHash<QString, double> times;
    if (!has_failures_table(*db))
        return times;
    SQLite::Statement query(*db, "SELECT file_path, last_modified FROM failed_documents");
    while (query.executeStep())
        times.insert(column_text(query.getColumn(0)), query.getColumn(1).getDouble());
    return times;
}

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
