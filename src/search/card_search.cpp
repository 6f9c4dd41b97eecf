#include "search/card_search.h"

#include "search/search_row.h"
#include "search/search_timing.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QHash>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace tolvaris {

namespace {

// Column positions shared with block search are fixed in search_row.h; card
// search appends the bm25 score.
constexpr int kScoreColumn = kHitColumnCount;

bool blank_emphasis(const SQLite::Column& column) {
    if (column.isNull())
        return true;
    const char* bytes = column.getText();
    const int size = column.getBytes();
    for (int pos = 0; pos < size; ++pos) {
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        if (byte >= 0x80) // leave non-ASCII space to the full Unicode test
            return column_text(column).trimmed().isEmpty();
        if (byte != ' ' && (byte < '\t' || byte > '\r'))
            return false;
    }
    return true;
}

QString verification_text(SQLite::Statement& stmt, bool emphasized_only, QString& tag,
                          QString& citation, QString& body) {
    tag = column_text(stmt.getColumn(kColTagRaw));
    if (emphasized_only)
        return tag + QLatin1Char(' ') + column_text(stmt.getColumn(kColEmphasized));
    citation = column_text(stmt.getColumn(kColCitation));
    body = column_text(stmt.getColumn(kColBody));
    return tag + QLatin1Char(' ') + citation + QLatin1Char(' ') + body;
}

struct VerifiedHits {
    std::vector<HitRow> hits;
    QHash<QString, qsizetype> fingerprint_pos; // folded groups: fingerprint -> hit position
};

// Verifies one candidate row and keeps it, folds it into an earlier hit, or
// drops it.
void take_candidate(SQLite::Statement& stmt, const SearchQuery& query, bool case_sensitive,
                    bool emphasized_only, bool hide_duplicates, VerifiedHits& out) {
    // An unemphasized card is never a hit; testing it first spares the matching.
    if (blank_emphasis(stmt.getColumn(kColEmphasized)))
        return;
    QString tag, citation, body;
    const QString text = verification_text(stmt, emphasized_only, tag, citation, body);
    TermOccurrences found = query.count_occurrences(text, case_sensitive);
    if (found.terms.isEmpty())
        return;
    const QString fingerprint = column_text(stmt.getColumn(kColFingerprint));
    if (hide_duplicates && !fingerprint.isEmpty()) {
        const auto pos = out.fingerprint_pos.constFind(fingerprint);
        if (pos != out.fingerprint_pos.cend()) {
            HitRow& kept = out.hits[static_cast<size_t>(*pos)];
            kept.duplicate_count += 1;
            kept.duplicate_files.append(column_text(stmt.getColumn(kColFileName)));
            return;
        }
        out.fingerprint_pos.insert(fingerprint, static_cast<qsizetype>(out.hits.size()));
    }
    HitRow row = read_hit_row_fields(stmt);
    row.h4_raw = tag;
    if (emphasized_only) {
        row.citation = column_text(stmt.getColumn(kColCitation));
        row.body_text = column_text(stmt.getColumn(kColBody));
    } else {
        row.citation = std::move(citation);
        row.body_text = std::move(body);
    }
    row.matched_terms = std::move(found.terms);
    row.match_count = found.count;
    out.hits.push_back(std::move(row));
}

// The hits by match count, highest first, equal counts in rank order. Sorting
// positions and moving each hit once is far cheaper than sorting the rows.
QList<HitRow> by_match_count(std::vector<HitRow>& hits) {
    std::vector<size_t> order(hits.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&hits](size_t a, size_t b) {
        return hits[a].match_count > hits[b].match_count;
    });
    QList<HitRow> sorted;
    sorted.reserve(static_cast<qsizetype>(hits.size()));
    for (const size_t idx : order)
        sorted.append(std::move(hits[idx]));
    return sorted;
}

} // namespace

QString card_candidate_sql(int collection_count) {
    QString sql = QStringLiteral("SELECT ") + hit_columns_sql() +
                  QStringLiteral(", bm25(cards_fts) AS score"
                                 " FROM cards_fts"
                                 " JOIN cards c ON c.id = cards_fts.rowid"
                                 " JOIN documents d ON d.file_path = c.file_path"
                                 " WHERE cards_fts MATCH ?");
    if (collection_count > 0)
        sql += QStringLiteral(" AND COALESCE(c.collection, '') IN (") +
               placeholders(collection_count) + QLatin1Char(')');
    return sql + QStringLiteral(" ORDER BY score, c.id");
}

QList<HitRow> search_cards(const DocumentDatabase& db, const SearchQuery& query,
                           bool case_sensitive, bool emphasized_only,
                           const QStringList& collections, bool hide_duplicates) {
    SearchTimer total_timer("search_cards total");
    const QString expression = query.to_fts_expression(emphasized_only);
    if (expression.isEmpty())
        return {};
    const std::unique_ptr<SQLite::Database> conn = db.open_connection();
    const QStringList names = stored_collection_names(collections);

    VerifiedHits verified;
    std::optional<SQLite::Statement> stmt;
    bool has_row = false;
    try {
        // The rank sort makes the first step run the whole match and join.
        SearchTimer fts_timer("FTS5 query");
        stmt.emplace(*conn, card_candidate_sql(static_cast<int>(names.size())).toStdString());
        stmt->bind(1, expression.toStdString());
        for (qsizetype idx = 0; idx < names.size(); ++idx)
            stmt->bind(static_cast<int>(idx + 2), names.at(idx).toStdString());
        has_row = stmt->executeStep();
    } catch (const SQLite::Exception& error) {
        search_debug_line(QStringLiteral("[FTS5 ERROR] ") + QString::fromUtf8(error.what()) +
                          QStringLiteral(" for expr: ") + expression);
        return {};
    }

    SearchTimer build_timer("result construction");
    try {
        while (has_row) {
            take_candidate(*stmt, query, case_sensitive, emphasized_only, hide_duplicates,
                           verified);
            has_row = stmt->executeStep();
        }
    } catch (const SQLite::Exception& error) {
        // A failure while stepping is the candidate query failing, not a partial result.
        search_debug_line(QStringLiteral("[FTS5 ERROR] ") + QString::fromUtf8(error.what()) +
                          QStringLiteral(" for expr: ") + expression);
        return {};
    }
    stmt.reset();

    fill_db_frequency(*conn, verified.hits);
    return by_match_count(verified.hits);
}

QStringList stored_collection_names(const QStringList& collections) {
    QStringList names;
    for (const QString& name : collections)
        names.append(name == QLatin1String("(default)") ? QString() : name);
    return names;
}

} // namespace tolvaris
