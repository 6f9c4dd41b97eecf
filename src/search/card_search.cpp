#include "search/card_search.h"

#include "model/diagnostics.h"
#include "search/search_row.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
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

// The verified candidates. The rows stay where they were built (a deque never
// moves them); ranking, folding and ordering work on small keys beside them,
// and each row moves once, into the result.
struct Verified {
    std::deque<HitRow> rows;
    // The bm25 score (lower is better) and the card id, which orders equal
    // scores; `idx` is the row's position in `rows`.
    struct Rank {
        double score;
        qint64 id;
        std::uint32_t idx;
    };
    std::vector<Rank> ranks;
};

// Verifies one candidate row; returns it as a hit when the query holds.
std::optional<HitRow> verify_candidate(SQLite::Statement& stmt, HitRowReader& reader,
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
    HitRow row = reader.read_fields(stmt);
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
    return row;
}

// Positions of the hits in rank order: best score first, equal scores by id.
std::vector<std::uint32_t> rank_order(std::vector<Verified::Rank>& ranks) {
    std::sort(ranks.begin(), ranks.end(), [](const Verified::Rank& a, const Verified::Rank& b) {
        if (a.score != b.score)
            return a.score < b.score;
        return a.id < b.id;
    });
    std::vector<std::uint32_t> order;
    order.reserve(ranks.size());
    for (const Verified::Rank& rank : ranks)
        order.push_back(rank.idx);
    return order;
}

// Keys of the hits that carry a fingerprint, sorted by fingerprint and, within
// one fingerprint, by rank. Duplicate folding and the store frequency both
// walk this one order.
std::vector<FingerprintKey> fingerprint_keys(std::deque<HitRow>& rows,
                                             const std::vector<std::uint32_t>& order) {
    std::vector<FingerprintKey> keys;
    keys.reserve(order.size());
    for (size_t rank = 0; rank < order.size(); ++rank) {
        HitRow& row = rows[order[rank]];
        if (!row.fingerprint.isEmpty())
            keys.emplace_back(row, static_cast<std::uint32_t>(rank));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Folds every later-ranked hit of a fingerprint into the best-ranked one;
// returns a flag per rank position, set for the folded-away hits.
std::vector<char> fold_duplicates(const std::vector<FingerprintKey>& keys, size_t hit_count) {
    std::vector<char> dropped(hit_count, 0);
    size_t first = 0;
    for (size_t pos = 1; pos < keys.size(); ++pos) {
        if (keys[pos].text != keys[first].text) {
            first = pos;
            continue;
        }
        HitRow& keeper = *keys[first].row;
        keeper.duplicate_count += 1;
        keeper.duplicate_files.append(keys[pos].row->file_name);
        dropped[keys[pos].rank] = 1;
    }
    return dropped;
}

// The kept hits by match count, highest first, equal counts in rank order.
// Sorting small keys and moving each row once is far cheaper than sorting
// the rows.
QList<HitRow> by_match_count(std::deque<HitRow>& rows, const std::vector<std::uint32_t>& order,
                             const std::vector<char>& dropped) {
    struct Count {
        int match_count;
        std::uint32_t idx;
    };
    std::vector<Count> counts;
    counts.reserve(order.size());
    for (size_t rank = 0; rank < order.size(); ++rank)
        if (!dropped[rank])
            counts.push_back({rows[order[rank]].match_count, order[rank]});
    std::stable_sort(counts.begin(), counts.end(),
                     [](const Count& a, const Count& b) { return a.match_count > b.match_count; });
    QList<HitRow> sorted;
    sorted.reserve(static_cast<qsizetype>(counts.size()));
    for (const Count& count : counts)
        sorted.append(std::move(rows[count.idx]));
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
    debug_line(QStringLiteral("[FTS5 ERROR] ") + QString::fromUtf8(error.what()) +
               QStringLiteral(" for expr: ") + expression);
}

// Runs the candidate query and verifies every row; nullopt when the store
// refuses or fails the query. The time spent inside the store is added to
// `store_ns`.
std::optional<Verified> verified_candidates(SQLite::Database& conn, const QString& expression,
                                            const QStringList& names, const SearchQuery& query,
                                            bool case_sensitive, bool emphasized_only,
                                            qint64& store_ns) {
    Verified hits;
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
            if (std::optional<HitRow> row =
                    verify_candidate(stmt, reader, query, case_sensitive, emphasized_only)) {
                hits.ranks.push_back({stmt.getColumn(kScoreColumn).getDouble(), row->id,
                                      static_cast<std::uint32_t>(hits.rows.size())});
                hits.rows.push_back(std::move(*row));
            }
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
    ScopeTimer total_timer("search_cards total");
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
    std::optional<Verified> candidates =
        verified_candidates(*conn, expression, stored_collection_names(collections), query,
                            case_sensitive, emphasized_only, store_ns);
    timing_line(QStringLiteral("FTS5 query"), store_ns);
    if (!candidates)
        return {};
    const std::vector<std::uint32_t> order = rank_order(candidates->ranks);
    const std::vector<FingerprintKey> keys = fingerprint_keys(candidates->rows, order);
    const std::vector<char> dropped =
        hide_duplicates ? fold_duplicates(keys, order.size()) : std::vector<char>(order.size(), 0);
    // Folded-away hits get a frequency too; sparing them would cost a
    // second list of keys.
    fill_db_frequency(*conn, keys);
    QList<HitRow> hits = by_match_count(candidates->rows, order, dropped);
    timing_line(QStringLiteral("result construction"),
                construction_timer.nsecsElapsed() - store_ns);
    return hits;
}

QStringList stored_collection_names(const QStringList& collections) {
    QStringList names;
    for (const QString& name : collections)
        names.append(name == QLatin1String("(default)") ? QString() : name);
    return names;
}

} // namespace tolvaris
