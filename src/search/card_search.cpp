#include "search/card_search.h"

#include "search/search_row.h"
#include "search/search_timing.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QElapsedTimer>

#include <algorithm>
#include <deque>
#include <memory>
#include <numeric>
#include <optional>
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

// A verified candidate with what ranks it: the bm25 score (lower is better)
// and the card id, which orders equal scores.
struct Verified {
    HitRow row;
    double score = 0;
};

// Verifies one candidate row; returns it as a hit when the query holds.
std::optional<Verified> verify_candidate(SQLite::Statement& stmt, HitRowReader& reader,
                                         const SearchQuery& query, bool case_sensitive,
                                         bool emphasized_only) {
    // An unemphasized card is never a hit; testing it first spares the matching.
    if (blank_emphasis(stmt.getColumn(kColEmphasized)))
        return std::nullopt;
    // The verification text: the tag, a space and the emphasized text, or the
    // tag, citation and body joined by spaces.
    QString tag = column_text(stmt.getColumn(kColTagRaw));
    QString citation, body;
    TermOccurrences found;
    if (emphasized_only) {
        found = query.count_occurrences_in_joined(
            {tag, column_text(stmt.getColumn(kColEmphasized))}, case_sensitive);
    } else {
        citation = column_text(stmt.getColumn(kColCitation));
        body = column_text(stmt.getColumn(kColBody));
        found = query.count_occurrences_in_joined({tag, citation, body}, case_sensitive);
    }
    if (found.terms.isEmpty())
        return std::nullopt;
    Verified hit{reader.read_fields(stmt), stmt.getColumn(kScoreColumn).getDouble()};
    HitRow& row = hit.row;
    row.h4_raw = std::move(tag);
    if (emphasized_only) {
        row.citation = column_text(stmt.getColumn(kColCitation));
        row.body_text = column_text(stmt.getColumn(kColBody));
    } else {
        row.citation = std::move(citation);
        row.body_text = std::move(body);
    }
    row.matched_terms = std::move(found.terms);
    row.match_count = found.count;
    return hit;
}

// Positions of the hits in rank order: best score first, equal scores by id.
std::vector<size_t> rank_order(const std::deque<Verified>& hits) {
    std::vector<size_t> order(hits.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&hits](size_t a, size_t b) {
        if (hits[a].score != hits[b].score)
            return hits[a].score < hits[b].score;
        return hits[a].row.id < hits[b].row.id;
    });
    return order;
}

// Folds hits with one fingerprint into the best-ranked of them; returns the
// kept hits in rank order. Grouping by sorting positions avoids a hash entry
// per hit.
std::vector<HitRow> fold_duplicates(std::deque<Verified>& hits, const std::vector<size_t>& order,
                                    bool hide_duplicates) {
    std::vector<char> dropped(hits.size(), 0);
    if (hide_duplicates) {
        std::vector<size_t> rank_of(hits.size());
        for (size_t rank = 0; rank < order.size(); ++rank)
            rank_of[order[rank]] = rank;
        std::vector<size_t> by_fingerprint;
        for (size_t idx = 0; idx < hits.size(); ++idx)
            if (!hits[idx].row.fingerprint.isEmpty())
                by_fingerprint.push_back(idx);
        std::sort(by_fingerprint.begin(), by_fingerprint.end(), [&](size_t a, size_t b) {
            const int cmp =
                QStringView(hits[a].row.fingerprint).compare(QStringView(hits[b].row.fingerprint));
            return cmp != 0 ? cmp < 0 : rank_of[a] < rank_of[b];
        });
        size_t first = 0;
        for (size_t pos = 1; pos < by_fingerprint.size(); ++pos) {
            HitRow& keeper = hits[by_fingerprint[first]].row;
            const HitRow& other = hits[by_fingerprint[pos]].row;
            if (other.fingerprint != keeper.fingerprint) {
                first = pos;
                continue;
            }
            keeper.duplicate_count += 1;
            keeper.duplicate_files.append(other.file_name);
            dropped[by_fingerprint[pos]] = 1;
        }
    }
    std::vector<HitRow> kept;
    kept.reserve(hits.size());
    for (const size_t idx : order)
        if (!dropped[idx])
            kept.push_back(std::move(hits[idx].row));
    return kept;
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

QString candidate_sql(int collection_count, bool ranked) {
    QString sql = QStringLiteral("SELECT ") + hit_columns_sql() +
                  QStringLiteral(", bm25(cards_fts) AS score"
                                 " FROM cards_fts"
                                 " JOIN cards c ON c.id = cards_fts.rowid"
                                 " JOIN documents d ON d.file_path = c.file_path"
                                 " WHERE cards_fts MATCH ?");
    if (collection_count > 0)
        sql += QStringLiteral(" AND COALESCE(c.collection, '') IN (") +
               placeholders(collection_count) + QLatin1Char(')');
    if (ranked)
        sql += QStringLiteral(" ORDER BY score, c.id");
    return sql;
}

void report_fts_error(const SQLite::Exception& error, const QString& expression) {
    search_debug_line(QStringLiteral("[FTS5 ERROR] ") + QString::fromUtf8(error.what()) +
                      QStringLiteral(" for expr: ") + expression);
}

// Runs the candidate query and verifies every row; nullopt when the store
// refuses or fails the query. The time spent inside the store is added to
// `store_ns`.
std::optional<std::deque<Verified>>
verified_candidates(SQLite::Database& conn, const QString& expression, const QStringList& names,
                    const SearchQuery& query, bool case_sensitive, bool emphasized_only,
                    qint64& store_ns) {
    std::deque<Verified> hits;
    HitRowReader reader;
    QElapsedTimer timer;
    try {
        timer.start();
        SQLite::Statement stmt(conn,
                               candidate_sql(static_cast<int>(names.size()), false).toStdString());
        stmt.bind(1, expression.toStdString());
        for (qsizetype idx = 0; idx < names.size(); ++idx)
            stmt.bind(static_cast<int>(idx + 2), names.at(idx).toStdString());
        while (true) {
            timer.start();
            const bool has_row = stmt.executeStep();
            store_ns += timer.nsecsElapsed();
            if (!has_row)
                break;
            if (std::optional<Verified> hit =
                    verify_candidate(stmt, reader, query, case_sensitive, emphasized_only))
                hits.push_back(std::move(*hit));
        }
    } catch (const SQLite::Exception& error) {
        store_ns += timer.nsecsElapsed();
        report_fts_error(error, expression);
        return std::nullopt;
    }
    return hits;
}

} // namespace

QString card_candidate_sql(int collection_count) {
    return candidate_sql(collection_count, true);
}

QList<HitRow> search_cards(const DocumentDatabase& db, const SearchQuery& query,
                           bool case_sensitive, bool emphasized_only,
                           const QStringList& collections, bool hide_duplicates) {
    SearchTimer total_timer("search_cards total");
    const QString expression = query.to_fts_expression(emphasized_only);
    if (expression.isEmpty())
        return {};
    QElapsedTimer construction_timer;
    construction_timer.start();
    const std::unique_ptr<SQLite::Database> conn = db.open_connection();
    qint64 store_ns = 0;
    // The candidates are read in index order and ranked here: sorting the
    // verified hits costs far less than having the store sort every
    // candidate row with its full text.
    std::optional<std::deque<Verified>> candidates =
        verified_candidates(*conn, expression, stored_collection_names(collections), query,
                            case_sensitive, emphasized_only, store_ns);
    print_timing("FTS5 query", store_ns);
    if (!candidates)
        return {};
    std::vector<HitRow> kept =
        fold_duplicates(*candidates, rank_order(*candidates), hide_duplicates);
    candidates.reset();
    fill_db_frequency(*conn, kept);
    QList<HitRow> hits = by_match_count(kept);
    print_timing("result construction", construction_timer.nsecsElapsed() - store_ns);
    return hits;
}

QStringList stored_collection_names(const QStringList& collections) {
    QStringList names;
    for (const QString& name : collections)
        names.append(name == QLatin1String("(default)") ? QString() : name);
    return names;
}

} // namespace tolvaris
