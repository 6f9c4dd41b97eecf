/*
 * Loads one card by running the query a search builds its hits from, limited to a single id, so
 * that the row goes through the same reader and the same conversion as a search hit; the section
 * markdown is then added to the result.
 */
#include "search/stored_card.h"

#include "search/search_results.h"
#include "search/search_row.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace tolvaris {

std::optional<SearchResult> load_stored_card(const DocumentDatabase& db, qint64 card_id) {
    auto conn = db.open_connection();
    const QString sql = QStringLiteral("SELECT ") + hit_columns_sql(*conn) +
                        QStringLiteral(", c.section_markdown FROM cards c JOIN documents d ON "
                                       "d.file_path = c.file_path WHERE c.id = ?");
    SQLite::Statement stmt(*conn, sql.toStdString());
    stmt.bind(1, static_cast<int64_t>(card_id));
    if (!stmt.executeStep())
        return std::nullopt;
    HitRowReader reader;
    HitRow row = reader.read_fields(stmt);
    row.h4_raw = column_text(stmt.getColumn(kColTagRaw));
    row.citation = column_text(stmt.getColumn(kColCitation));
    row.body_text = column_text(stmt.getColumn(kColBody));
    // The section is selected after the shared hit columns, so it is the last column however many
    // of those there are.
    const QString section = column_text(stmt.getColumn(stmt.getColumnCount() - 1));
    const QList<SearchResult> results = hit_rows_to_results({row});
    if (results.isEmpty())
        return std::nullopt;
    SearchResult result = results.first();
    result.full_section_text = section;
    return result;
}

} // namespace tolvaris
