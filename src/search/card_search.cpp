#include "search/card_search.h"

#include "model/diagnostics.h"
#include "search/fts_rank.h"
#include "search/part_pool.h"
#include "search/pooled_sort.h"
#include "search/search_row.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tolvaris {

namespace {

// Column positions shared with block search are fixed in search_row.h; card
// search appends the bm25 score.
constexpr int kScoreColumn = kHitColumnCount;

// Columns of cards_fts: the tag, citation, body and emphasized text.
constexpr int kFtsTagColumn = 0;
constexpr int kFtsCitationColumn = 1;
constexpr int kFtsBodyColumn = 2;
constexpr int kFtsEmphasizedColumn = 3;

// Where the expression's split term may run on from one verified field into
// the next: from the tag into the emphasized text, or from the tag or the
// citation into the citation or the body.
FieldSpan field_span(const CandidateExpression& candidates, bool emphasized_only) {
    FieldSpan span{candidates.split_start, candidates.split_length, {}, {}};
    if (emphasized_only) {
        span.heads = {kFtsTagColumn};
        span.tails = {kFtsEmphasizedColumn};
    } else {
        span.heads = {kFtsTagColumn, kFtsCitationColumn};
        span.tails = {kFtsCitationColumn, kFtsBodyColumn};
    }
    return span;
}

QString fts_quoted(const QString& token) {
    QString quoted = token;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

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

std::string_view bytes_of(const SQLite::Column& column) {
    const char* text = column.getText();
    return {text, static_cast<size_t>(column.getBytes())};
}

// The file names of the candidates' documents, looked up once per run of
// cards of one document (candidates come grouped so): joining the documents
// in the candidate query cost every candidate row a search of its index.
class DocumentNames {
public:
    explicit DocumentNames(SQLite::Database& conn)
        : stmt_(conn, "SELECT file_name FROM documents WHERE file_path = ?") {}

    // The file name of the document at `path`; null when the store holds
    // none (such a card is no candidate).
    const std::string* find(std::string_view path) {
        if (!looked_up_ || path != path_) {
            path_.assign(path);
            looked_up_ = true;
            stmt_.reset();
            stmt_.bind(1, path_);
            found_ = stmt_.executeStep();
            if (found_)
                name_ = stmt_.getColumn(0).getString();
        }
        return found_ ? &name_ : nullptr;
    }

private:
    SQLite::Statement stmt_;
    std::string path_;
    std::string name_;
    bool looked_up_ = false;
    bool found_ = false;
};

// Verifies one candidate row and keeps it as a hit when the query holds;
// true when it does.
bool verify_candidate(SQLite::Statement& stmt, CardHits& hits, DocumentNames& documents,
                      const SearchQuery& query, bool case_sensitive, bool emphasized_only) {
    // An unemphasized card is never a hit; testing it first spares the matching.
    if (blank_emphasis(stmt.getColumn(kColEmphasized)))
        return false;
    // The verification text: the tag, a space and the emphasized text, or the
    // tag, citation and body joined by spaces. The body is read only to be
    // matched: nothing shows it, and on a broad search keeping it would hold
    // most of the store in memory.
    const std::string_view tag = bytes_of(stmt.getColumn(kColTagRaw));
    const std::string_view citation = bytes_of(stmt.getColumn(kColCitation));
    const TermOccurrences found =
        emphasized_only
            ? query.count_occurrences_in_utf8({tag, bytes_of(stmt.getColumn(kColEmphasized))},
                                              case_sensitive)
            : query.count_occurrences_in_utf8({tag, citation, bytes_of(stmt.getColumn(kColBody))},
                                              case_sensitive);
    if (found.terms.isEmpty())
        return false;
    const std::string_view file_path = bytes_of(stmt.getColumn(kColFilePath));
    const std::string* file_name = documents.find(file_path);
    if (file_name == nullptr)
        return false;
    const std::uint32_t place = hits.place_for(
        file_path, *file_name, bytes_of(stmt.getColumn(kColH1)), bytes_of(stmt.getColumn(kColH2)),
        bytes_of(stmt.getColumn(kColH3)), bytes_of(stmt.getColumn(kColCollection)));
    const std::uint32_t terms = hits.terms_for(found.terms);
    CardHits::Hit& hit = hits.add_hit(
        stmt.getColumn(kColId).getInt64(), stmt.getColumn(kScoreColumn).getDouble(),
        {tag, bytes_of(stmt.getColumn(kColTagMd)), citation,
         bytes_of(stmt.getColumn(kColCitationMd)), bytes_of(stmt.getColumn(kColFingerprint))});
    hit.place = place;
    hit.terms = terms;
    hit.match_count = found.count;
    hit.is_analytic = stmt.getColumn(kColAnalytic).getInt() != 0;
    const SQLite::Column year = stmt.getColumn(kColCitationYear);
    if (!year.isNull())
        hit.citation_year = year.getInt();
    hit.read_words = read_words_of(stmt).value_or(-1);
    return true;
}

// The hits in rank order (best score first, equal scores by id): their
// positions, and their match counts beside them.
struct RankOrder {
    std::vector<std::uint32_t> positions;
    std::vector<int> match_counts;
};

RankOrder rank_order(const std::vector<CardHits::Hit>& hits) {
    // The figures compared are sorted beside the positions, not reached
    // through them: on a broad search every such reach misses the cache.
    struct Ranked {
        double score;
        qint64 id;
        std::uint32_t pos;
        int match_count;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(hits.size());
    for (size_t pos = 0; pos < hits.size(); ++pos)
        ranked.push_back({hits[pos].score, hits[pos].id, static_cast<std::uint32_t>(pos),
                          hits[pos].match_count});
    sort_on_pool(ranked, [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score)
            return a.score < b.score;
        return a.id < b.id;
    });
    RankOrder order;
    order.positions.reserve(ranked.size());
    order.match_counts.reserve(ranked.size());
    for (const Ranked& entry : ranked) {
        order.positions.push_back(entry.pos);
        order.match_counts.push_back(entry.match_count);
    }
    return order;
}

// Keys of the hits that carry a fingerprint, sorted by fingerprint and, within
// one fingerprint, by rank. Duplicate folding and the store frequency both
// walk this one order.
std::vector<FingerprintKey> fingerprint_keys(std::vector<CardHits::Hit>& hits,
                                             const std::vector<std::uint32_t>& order) {
    std::vector<std::uint32_t> rank_of(hits.size());
    for (size_t rank = 0; rank < order.size(); ++rank)
        rank_of[order[rank]] = static_cast<std::uint32_t>(rank);
    // The hits are visited as they lie in memory, their texts with them: in
    // rank order each would be a jump on a broad search.
    std::vector<FingerprintKey> keys;
    keys.reserve(hits.size());
    for (size_t idx = 0; idx < hits.size(); ++idx) {
        CardHits::Hit& hit = hits[idx];
        if (!CardHits::text(hit, CardHits::kFingerprint).empty())
            keys.emplace_back(hit, rank_of[idx]);
    }
    sort_on_pool(keys, [](const FingerprintKey& a, const FingerprintKey& b) { return a < b; });
    return keys;
}

// Folds every later-ranked hit of a fingerprint into the best-ranked one;
// returns a flag per rank position, set for the folded-away hits.
std::vector<char> fold_duplicates(CardHits& hits, const std::vector<FingerprintKey>& keys,
                                  size_t hit_count) {
    std::vector<char> dropped(hit_count, 0);
    size_t first = 0;
    for (size_t pos = 1; pos < keys.size(); ++pos) {
        if (keys[pos].text != keys[first].text) {
            first = pos;
            continue;
        }
        hits.add_duplicate(*keys[first].hit, *keys[pos].hit);
        dropped[keys[pos].rank] = 1;
    }
    return dropped;
}

// Above this a match count is not dealt out but sorted.
constexpr int kMostDealtMatchCount = 1 << 16;

// The kept hits by match count, highest first, equal counts in rank order.
std::vector<std::uint32_t> by_match_count(const RankOrder& order,
                                          const std::vector<char>& dropped) {
    const std::vector<int>& counts = order.match_counts;
    int highest = 0;
    int lowest = 0;
    size_t kept_count = 0;
    for (size_t rank = 0; rank < counts.size(); ++rank) {
        if (dropped[rank])
            continue;
        highest = std::max(highest, counts[rank]);
        lowest = std::min(lowest, counts[rank]);
        ++kept_count;
    }
    std::vector<std::uint32_t> kept;
    if (highest > kMostDealtMatchCount || lowest < 0) {
        std::vector<std::uint32_t> ranks;
        ranks.reserve(kept_count);
        for (size_t rank = 0; rank < counts.size(); ++rank)
            if (!dropped[rank])
                ranks.push_back(static_cast<std::uint32_t>(rank));
        std::stable_sort(ranks.begin(), ranks.end(), [&counts](std::uint32_t a, std::uint32_t b) {
            return counts[a] > counts[b];
        });
        kept.reserve(kept_count);
        for (const std::uint32_t rank : ranks)
            kept.push_back(order.positions[rank]);
        return kept;
    }
    // Match counts are small: the kept hits are dealt out by count, each
    // count's hits in rank order, instead of sorted. start[c] is where the
    // hits with count c begin, highest count first.
    std::vector<size_t> start(static_cast<size_t>(highest) + 1, 0);
    for (size_t rank = 0; rank < counts.size(); ++rank)
        if (!dropped[rank])
            ++start[static_cast<size_t>(counts[rank])];
    size_t next = 0;
    for (size_t count = start.size(); count-- > 0;)
        next += std::exchange(start[count], next);
    kept.resize(kept_count);
    for (size_t rank = 0; rank < counts.size(); ++rank)
        if (!dropped[rank])
            kept[start[static_cast<size_t>(counts[rank])]++] = order.positions[rank];
    return kept;
}

// The score a candidate expression ranks by (see CandidateExpression).
QString score_sql(const CandidateExpression& candidates) {
    if (!candidates.ranked_tokens.isEmpty())
        return QString::fromUtf8(kTokensBm25) + QStringLiteral("(cards_fts)");
    // The map holds digits and spaces only.
    if (!candidates.phrase_map.isEmpty())
        return QString::fromUtf8(kFirstPhrasesBm25) +
               QStringLiteral("(cards_fts, %1, '%2')")
                   .arg(candidates.phrase_map.count(QLatin1Char(' ')) + 1)
                   .arg(candidates.phrase_map);
    if (candidates.ranked_phrases > 0)
        return QString::fromUtf8(kFirstPhrasesBm25) +
               QStringLiteral("(cards_fts, %1)").arg(candidates.ranked_phrases);
    return QStringLiteral("bm25(cards_fts)");
}

// The candidate query; without `join_documents` the file name column is
// left out and the caller looks the documents up itself (DocumentNames).
QString candidate_sql(int collection_count, bool ranked,
                      const QString& score = QStringLiteral("bm25(cards_fts)"),
                      const QString& columns = hit_columns_sql(), bool join_documents = true) {
    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(", ") + score +
                  QStringLiteral(" AS score"
                                 " FROM cards_fts"
                                 " JOIN cards c ON c.id = cards_fts.rowid") +
                  (join_documents ? QStringLiteral(" JOIN documents d ON d.file_path = c.file_path")
                                  : QString()) +
                  QStringLiteral(" WHERE cards_fts MATCH ?");
    if (collection_count > 0)
        sql += QStringLiteral(" AND COALESCE(c.collection, '') IN (") +
               placeholders(collection_count) + QLatin1Char(')');
    if (ranked)
        sql += QStringLiteral(" ORDER BY score, c.id");
    return sql;
}

// A damaged index asks the next update of the store to check and rebuild it.
void report_fts_error(const DocumentDatabase& db, const SQLite::Exception& error,
                      const QString& expression) {
    debug_line(QStringLiteral("[FTS5 ERROR] ") + QString::fromUtf8(error.what()) +
               QStringLiteral(" for expr: ") + expression);
    if ((error.getErrorCode() & 0xff) == SQLITE_CORRUPT)
        db.request_full_text_check(QString::fromUtf8(error.what()));
}

// Says, row by row, whether a reading in id order goes on.
class RowLimit {
public:
    virtual ~RowLimit() = default;
    // Row `rows` of the reading has id `id`: false stops before it.
    virtual bool take_row(std::int64_t id, std::int64_t rows) = 0;
};

// Reads candidate rows and verifies each into `hits`, timing the store.
// With figures to keep, the score column holds tokens_bm25's figures, which
// become the hit's score once the document counts are known.
struct CandidateReader {
    const SearchQuery& query;
    bool case_sensitive = false;
    bool emphasized_only = false;
    CardHits& hits;
    size_t figure_count = 0;
    std::vector<double> figures; // figure_count per hit
    qint64 store_ns = 0;
    DocumentNames documents; // on the connection that reads the candidates

    // Reads every row of `stmt`; the ids of all of them go to `read_ids`
    // when given. With `split`, the rows come in id order and the reading
    // stops before the first row past the split's limit.
    void read(SQLite::Statement& stmt, std::vector<std::int64_t>* read_ids,
              RowLimit* split = nullptr) {
        QElapsedTimer timer;
        std::int64_t rows = 0;
        while (true) {
            timer.start();
            const bool has_row = stmt.executeStep();
            store_ns += timer.nsecsElapsed();
            if (!has_row)
                return;
            const std::int64_t id = stmt.getColumn(kColId).getInt64();
            if (split && !split->take_row(id, ++rows))
                return;
            if (read_ids)
                read_ids->push_back(id);
            if (verify_candidate(stmt, hits, documents, query, case_sensitive, emphasized_only) &&
                figure_count > 0)
                keep_figures(stmt.getColumn(kScoreColumn));
        }
    }

    void keep_figures(const SQLite::Column& column) {
        const size_t bytes = figure_count * sizeof(double);
        if (static_cast<size_t>(column.getBytes()) != bytes)
            throw SQLite::Exception("the rank function gave no figures for a row");
        const size_t at = figures.size();
        figures.resize(at + figure_count);
        std::memcpy(figures.data() + at, column.getBlob(), bytes);
    }
};

// The candidate rows as card search reads them: without the body when only
// the emphasized text is matched, and with the documents left to DocumentNames.
SQLite::Statement candidate_statement(SQLite::Database& conn, const CandidateExpression& candidates,
                                      const QStringList& names, bool emphasized_only,
                                      const QString& extra = {}) {
    const QString columns = hit_columns_sql(conn, {.file_name = true, .body = emphasized_only});
    SQLite::Statement stmt(conn, QString(candidate_sql(static_cast<int>(names.size()), false,
                                                       score_sql(candidates), columns, false) +
                                         extra)
                                     .toStdString());
    stmt.bind(1, candidates.match.toStdString());
    for (qsizetype idx = 0; idx < names.size(); ++idx)
        stmt.bind(static_cast<int>(idx + 2), names.at(idx).toStdString());
    return stmt;
}

// The most parts a search reads side by side, and the fewest cards a part
// is worth (fewer and the connection's start costs more than it saves).
constexpr int kMostParts = 16;
constexpr std::int64_t kCardsPerPart = 25000;
// The candidates the main reading takes before it judges a split.
constexpr std::int64_t kProbeRows = 2000;

// Card ids from `first` to `last`: the part of the candidates one
// connection reads.
struct IdRange {
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// Reads the candidates of one id range with `reader`; with `read_ids`, the
// ids of every row read go there.
void read_range(SQLite::Database& conn, const CandidateExpression& candidates,
                const QStringList& names, const std::optional<IdRange>& range,
                CandidateReader& reader, std::vector<std::int64_t>* read_ids,
                RowLimit* split = nullptr) {
    QElapsedTimer timer;
    timer.start();
    // The index hands its rows over in id order by itself; asking for that
    // order costs nothing and makes it the store's promise.
    SQLite::Statement stmt = candidate_statement(
        conn, candidates, names, reader.emphasized_only,
        (range ? QStringLiteral(" AND cards_fts.rowid >= ? AND cards_fts.rowid <= ?") : QString()) +
            (split ? QStringLiteral(" ORDER BY cards_fts.rowid") : QString()));
    if (range) {
        const int first_parameter = static_cast<int>(names.size()) + 2;
        stmt.bind(first_parameter, range->first);
        stmt.bind(first_parameter + 1, range->last);
    }
    reader.store_ns += timer.nsecsElapsed();
    reader.read(stmt, read_ids, split);
}

// The rank function `candidates` ranks by, added to `conn`: the table's
// figures when it is tokens_bm25 (null when that failed), and whether it
// was added.
struct RankFunction {
    bool added = true;
    std::shared_ptr<const TableFigures> table;
};

RankFunction add_rank_function(SQLite::Database& conn, const CandidateExpression& candidates,
                               bool emphasized_only, SharedRankFigures* shared) {
    RankFunction rank;
    if (!candidates.ranked_tokens.isEmpty()) {
        TokenRank tokens{candidates.ranked_tokens, {}};
        if (emphasized_only)
            tokens.columns = {kFtsTagColumn, kFtsEmphasizedColumn};
        rank.table = register_tokens_bm25(conn, std::move(tokens));
        rank.added = rank.table != nullptr;
    } else if (candidates.ranked_phrases > 0 || !candidates.phrase_map.isEmpty()) {
        rank.added = register_first_phrases_bm25(conn, shared);
    }
    return rank;
}

// One further id range's hits, read and verified on a connection of its own
// with a copy of the query (its matchers are not for sharing).
struct RangePart {
    CardHits hits;
    std::vector<double> figures;
    std::shared_ptr<const TableFigures> table;
    std::vector<std::int64_t> read_ids;
    qint64 store_ns = 0;
};

// Reads part of the candidates on a connection of its own, with the
// query's own copy (its matchers are not for sharing): `read` gets the
// connection and the reader.
template <typename Read>
RangePart read_own_part(const DocumentDatabase& db, const CandidateExpression& candidates,
                        SearchQuery query, bool case_sensitive, bool emphasized_only,
                        SharedRankFigures* shared_rank, const Read& read) {
    RangePart part;
    const std::unique_ptr<SQLite::Database> conn = db.open_search_connection();
    const RankFunction rank = add_rank_function(*conn, candidates, emphasized_only, shared_rank);
    if (!rank.added)
        throw SQLite::Exception("could not add the rank function");
    part.table = rank.table;
    CandidateReader reader{query, case_sensitive,      emphasized_only, part.hits, 0, {},
                           0,     DocumentNames(*conn)};
    if (rank.table)
        reader.figure_count =
            token_figure_count(static_cast<size_t>(candidates.ranked_tokens.size()));
    read(*conn, reader, part);
    part.figures = std::move(reader.figures);
    part.store_ns = reader.store_ns;
    return part;
}

RangePart read_part(const DocumentDatabase& db, const CandidateExpression& candidates,
                    const QStringList& names, IdRange range, const SearchQuery& query,
                    bool case_sensitive, bool emphasized_only, bool want_ids,
                    SharedRankFigures* shared_rank) {
    return read_own_part(db, candidates, query, case_sensitive, emphasized_only, shared_rank,
                         [&](SQLite::Database& conn, CandidateReader& reader, RangePart& part) {
                             read_range(conn, candidates, names, range, reader,
                                        want_ids ? &part.read_ids : nullptr);
                         });
}

// The rows among `span_rows` (ascending), each read on its own: the cards
// where a phrase may run on from one field into the next, which the
// candidate query does not look for.
RangePart read_span_part(const DocumentDatabase& db, const CandidateExpression& candidates,
                         const QStringList& names, const std::vector<std::int64_t>& span_rows,
                         const SearchQuery& query, bool case_sensitive, bool emphasized_only) {
    return read_own_part(db, candidates, query, case_sensitive, emphasized_only, nullptr,
                         [&](SQLite::Database& conn, CandidateReader& reader, RangePart&) {
                             // Each of these rows holds one of the tokens, which lets the
                             // index hand it over with its rank.
                             QStringList tokens;
                             for (const QString& token : candidates.ranked_tokens)
                                 tokens.append(fts_quoted(token));
                             CandidateExpression any_token = candidates;
                             any_token.match = tokens.join(QStringLiteral(" OR "));
                             SQLite::Statement one =
                                 candidate_statement(conn, any_token, names, emphasized_only,
                                                     QStringLiteral(" AND cards_fts.rowid = ?"));
                             const int row_parameter = static_cast<int>(names.size()) + 2;
                             for (const std::int64_t row : span_rows) {
                                 one.bind(row_parameter, row);
                                 reader.read(one, nullptr);
                                 one.reset();
                             }
                         });
}

// The most connections that count the ranked tokens beside the one that
// reads the candidates.
constexpr size_t kCountingConnections = 4;

// What the background work of a ranked search gives: the tokens' counts
// (empty when the SQLite library offers no FTS5 interface) and the cards
// where the phrase may run on from one field into the next, verified.
struct Counted {
    std::optional<TokenCounts> counts;
    RangePart span_part;
};

// Counts the ranked tokens' rows while the candidates are read: the index
// walks each token's whole document list, which costs about as much as the
// candidate query itself. The tokens are dealt out over a few connections
// of their own, each counting its share one token after another; once all
// are counted, the cards the counting found for the phrase to run on from
// one field into the next are read and verified, still beside the
// candidates.
class BackgroundCounts {
public:
    BackgroundCounts(const DocumentDatabase& db, const CandidateExpression& candidates,
                     const QStringList& names, const SearchQuery& query, bool case_sensitive,
                     bool emphasized_only)
        : tokens_(candidates.ranked_tokens), span_(field_span(candidates, emphasized_only)),
          filter_(emphasized_only ? QStringLiteral("{h4_header_raw emphasized_text} : ")
                                  : QString()) {
        const auto token_count = static_cast<size_t>(tokens_.size());
        places_.resize(token_count);
        const size_t connections = std::min(token_count, kCountingConnections);
        for (size_t share = 0; share < connections; ++share)
            shares_.emplace_back([this, &db, share, connections] {
                const std::unique_ptr<SQLite::Database> conn = db.open_search_connection();
                for (size_t index = share; index < places_.size(); index += connections) {
                    std::optional<TokenPlaces> token = count_token_places(
                        *conn, tokens_, static_cast<qsizetype>(index), filter_, span_);
                    if (!token)
                        return false;
                    places_[index] = std::move(*token);
                }
                return true;
            });
        counted_ = PooledTask<Counted>([this, &db, &candidates, &names, query, case_sensitive,
                                        emphasized_only] {
            Counted result;
            result.counts = join_shares();
            if (result.counts && !result.counts->span_rows.empty())
                result.span_part = read_span_part(db, candidates, names, result.counts->span_rows,
                                                  query, case_sensitive, emphasized_only);
            return result;
        });
    }
    BackgroundCounts(const BackgroundCounts&) = delete;
    BackgroundCounts& operator=(const BackgroundCounts&) = delete;

    // Waits for the counts and the span rows; store errors are thrown.
    Counted take() { return counted_.get(); }

private:
    // Waits for every share; the first store error is thrown once every
    // share is done.
    std::optional<TokenCounts> join_shares() {
        bool counted = true;
        std::exception_ptr error;
        for (PooledTask<bool>& share : shares_) {
            try {
                counted = share.get() && counted;
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
        if (error)
            std::rethrow_exception(error);
        if (!counted)
            return std::nullopt;
        return join_token_places(places_, span_);
    }

    const QStringList tokens_;
    const FieldSpan span_;
    const QString filter_;
    std::vector<TokenPlaces> places_; // each share fills its own entries
    std::vector<PooledTask<bool>> shares_;
    // Declared last: destroyed first, it waits for the shares it reads.
    PooledTask<Counted> counted_;
};

// Splits a broad candidate query while it runs. Once the main reading has
// taken `probe_rows` candidates and most of the store's ids still lie ahead,
// the ids ahead are dealt out in equal ranges: the main reading keeps the
// first, and each other one is read on a connection and a thread of its own.
// A narrow query never gets that far and pays nothing.
class LateSplit final : public RowLimit {
public:
    LateSplit(const DocumentDatabase& db, SQLite::Database& conn,
              const CandidateExpression& candidates, const QStringList& names,
              const SearchQuery& query, bool case_sensitive, bool emphasized_only, bool want_ids,
              SearchParts parts, SharedRankFigures* shared_rank)
        : db_(db), conn_(conn), candidates_(candidates), names_(names), query_(query),
          case_sensitive_(case_sensitive), emphasized_only_(emphasized_only), want_ids_(want_ids),
          parts_(parts), shared_rank_(shared_rank) {}

    bool take_row(std::int64_t id, std::int64_t rows) override {
        if (id > limit_)
            return false;
        if (!decided_ && rows >= parts_.probe_rows) {
            decided_ = true;
            split_after(id);
        }
        return true;
    }

    // Waits for every other range; the first store error is thrown once all
    // are done.
    std::vector<RangePart> take() {
        std::vector<RangePart> parts;
        std::exception_ptr error;
        for (PooledTask<RangePart>& other : others_) {
            try {
                parts.push_back(other.get());
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
        if (error)
            std::rethrow_exception(error);
        return parts;
    }

private:
    void split_after(std::int64_t id) {
        // Each bound on its own is a seek to one end of the table; together
        // in one select they would scan it.
        SQLite::Statement bounds(conn_, "SELECT COALESCE((SELECT MIN(id) FROM cards), 0),"
                                        " COALESCE((SELECT MAX(id) FROM cards), 0)");
        bounds.executeStep();
        const std::int64_t low = bounds.getColumn(0).getInt64();
        const std::int64_t high = bounds.getColumn(1).getInt64();
        const std::int64_t ahead = high - id;
        if ((id - low) * 2 > high - low)
            return;
        const auto parts = static_cast<int>(std::min<std::int64_t>(
            parts_.parts, ahead / std::max<std::int64_t>(parts_.cards_per_part, 1)));
        if (parts <= 1)
            return;
        const auto bound = [id, ahead, parts](int part) { return id + ahead * part / parts; };
        limit_ = bound(1);
        for (int part = 1; part < parts; ++part) {
            // Cards added since the bounds were read belong to the last range.
            const IdRange range{bound(part) + 1, part + 1 == parts
                                                     ? std::numeric_limits<std::int64_t>::max()
                                                     : bound(part + 1)};
            others_.emplace_back([this, range] {
                return read_part(db_, candidates_, names_, range, query_, case_sensitive_,
                                 emphasized_only_, want_ids_, shared_rank_);
            });
        }
    }

    const DocumentDatabase& db_;
    SQLite::Database& conn_;
    const CandidateExpression& candidates_;
    const QStringList& names_;
    const SearchQuery& query_;
    const bool case_sensitive_;
    const bool emphasized_only_;
    const bool want_ids_;
    const SearchParts parts_;
    SharedRankFigures* const shared_rank_;
    bool decided_ = false;
    std::int64_t limit_ = std::numeric_limits<std::int64_t>::max();
    std::vector<PooledTask<RangePart>> others_;
};

// Turns the figures of each hit of `hits` into its score.
void score_hits(CardHits& hits, const std::vector<double>& figures, size_t figure_count,
                const TableFigures& table, const std::vector<std::int64_t>& rows_holding) {
    const TokenScores scores(table, rows_holding);
    std::vector<CardHits::Hit>& all = hits.all_hits();
    for (size_t idx = 0; idx < all.size(); ++idx)
        all[idx].score = scores.score(figures.data() + idx * figure_count);
}

} // namespace

QString card_candidate_sql(int collection_count) {
    return candidate_sql(collection_count, true);
}

namespace {

CardHits run_card_search(const DocumentDatabase& db, const SearchQuery& query,
                         CandidateExpression candidates, bool case_sensitive, bool emphasized_only,
                         const QStringList& collections, bool hide_duplicates, SearchParts parts,
                         const StoreFrequencies* frequencies) {
    ScopeTimer total_timer("search_cards total");
    CardHits hits;
    if (candidates.match.isEmpty())
        return hits;
    QElapsedTimer construction_timer;
    construction_timer.start();
    const std::unique_ptr<SQLite::Database> conn = db.open_search_connection();
    const CandidateExpression plain = query.plain_candidates(emphasized_only);
    // bm25 computes its figures at the first row on every connection, which
    // walks each phrase's whole list of rows; its replica computes them once
    // for all the parts of the search.
    const std::shared_ptr<SharedRankFigures> shared_rank = make_shared_rank_figures();
    if (candidates.ranked_tokens.isEmpty() && candidates.ranked_phrases == 0 &&
        candidates.phrase_map.isEmpty())
        candidates.ranked_phrases = std::numeric_limits<int>::max();
    // Without the rank function the narrowed expression would rank otherwise:
    // fall back to the plain one, which fetches more and ranks alike.
    const RankFunction rank =
        add_rank_function(*conn, candidates, emphasized_only, shared_rank.get());
    if (!rank.added)
        candidates = plain;
    const QStringList names = stored_collection_names(collections);
    std::optional<BackgroundCounts> counting;
    if (rank.table)
        counting.emplace(db, candidates, names, query, case_sensitive, emphasized_only);
    CandidateReader reader{query, case_sensitive,      emphasized_only, hits, 0, {},
                           0,     DocumentNames(*conn)};
    if (rank.table)
        reader.figure_count =
            token_figure_count(static_cast<size_t>(candidates.ranked_tokens.size()));
    // The candidates are read in index order and ranked here: sorting the
    // verified hits costs far less than having the store sort every
    // candidate row with its full text. On a large store they are read in
    // parts by card id, each on a connection and a thread of its own.
    try {
        std::optional<LateSplit> split;
        if (parts.parts > 1)
            split.emplace(db, *conn, candidates, names, query, case_sensitive, emphasized_only,
                          counting.has_value(), parts, shared_rank.get());
        std::vector<std::int64_t> read_ids;
        read_range(*conn, candidates, names, std::nullopt, reader, counting ? &read_ids : nullptr,
                   split ? &*split : nullptr);
        std::vector<RangePart> read_parts = split ? split->take() : std::vector<RangePart>();
        if (counting) {
            QElapsedTimer timer;
            timer.start();
            Counted counted = counting->take();
            reader.store_ns += timer.nsecsElapsed();
            if (!counted.counts)
                return run_card_search(db, query, plain, case_sensitive, emphasized_only,
                                       collections, hide_duplicates, parts, frequencies);
            const std::vector<std::int64_t>& rows_holding = counted.counts->rows_holding;
            // Each part is scored on the pool, this thread scoring the first.
            std::vector<PooledTask<bool>> scoring;
            for (RangePart& part : read_parts)
                scoring.emplace_back([&part, &reader, &rows_holding] {
                    score_hits(part.hits, part.figures, reader.figure_count, *part.table,
                               rows_holding);
                    return true;
                });
            score_hits(hits, reader.figures, reader.figure_count, *rank.table, rows_holding);
            for (PooledTask<bool>& task : scoring)
                task.get();
            if (counted.span_part.table) {
                score_hits(counted.span_part.hits, counted.span_part.figures, reader.figure_count,
                           *counted.span_part.table, rows_holding);
                // The span rows the candidate query found as well are hits
                // already.
                for (const RangePart& part : read_parts)
                    read_ids.insert(read_ids.end(), part.read_ids.begin(), part.read_ids.end());
                std::sort(read_ids.begin(), read_ids.end());
                counted.span_part.hits.keep_only([&read_ids](qint64 id) {
                    return !std::binary_search(read_ids.begin(), read_ids.end(), id);
                });
                read_parts.push_back(std::move(counted.span_part));
            }
        }
        QElapsedTimer gather;
        gather.start();
        std::vector<CardHits*> landed;
        for (RangePart& part : read_parts) {
            reader.store_ns = std::max(reader.store_ns, part.store_ns);
            landed.push_back(&part.hits);
        }
        hits.absorb_all(std::move(landed));
        // What the parts still hold is freed off this thread.
        destroy_on_part_pool(std::move(read_parts));
        timing_line(QStringLiteral("gather parts"), gather.nsecsElapsed());
    } catch (const SQLite::Exception& error) {
        timing_line(QStringLiteral("FTS5 query"), reader.store_ns);
        report_fts_error(db, error, candidates.match);
        return CardHits();
    }
    timing_line(QStringLiteral("FTS5 query"), reader.store_ns);
    std::vector<CardHits::Hit>& all = hits.all_hits();
    QElapsedTimer step;
    step.start();
    const RankOrder order = rank_order(all);
    timing_line(QStringLiteral("rank order"), step.nsecsElapsed());
    step.restart();
    const std::vector<FingerprintKey> keys = fingerprint_keys(all, order.positions);
    timing_line(QStringLiteral("fingerprint keys"), step.nsecsElapsed());
    step.restart();
    const std::vector<char> dropped = hide_duplicates ? fold_duplicates(hits, keys, all.size())
                                                      : std::vector<char>(all.size(), 0);
    timing_line(QStringLiteral("fold"), step.nsecsElapsed());
    step.restart();
    // Folded-away hits get a frequency too; sparing them would cost a
    // second list of keys.
    if (frequencies && !keys.empty())
        frequencies->fill(*conn, keys);
    else
        fill_db_frequency(*conn, keys);
    timing_line(QStringLiteral("frequency fill"), step.nsecsElapsed());
    step.restart();
    hits.set_order(by_match_count(order, dropped));
    timing_line(QStringLiteral("match order"), step.nsecsElapsed());
    timing_line(QStringLiteral("result construction"),
                construction_timer.nsecsElapsed() - reader.store_ns);
    return hits;
}

} // namespace

QList<HitRow> search_cards(const DocumentDatabase& db, const SearchRequest& request) {
    return find_card_hits(db, request).rows();
}

CardHits find_card_hits(const DocumentDatabase& db, const SearchRequest& request,
                        const StoreFrequencies* frequencies) {
    return find_card_hits_in_parts(db, request, default_search_parts(), frequencies);
}

QList<HitRow> search_scope(const DocumentDatabase& db, const SearchRequest& request) {
    return request.blocks() ? search_blocks(db, request) : search_cards(db, request);
}

SearchParts default_search_parts() {
    const auto cores = static_cast<int>(std::thread::hardware_concurrency());
    return {std::clamp(cores - 1, 1, kMostParts), kCardsPerPart, kProbeRows};
}

CardHits find_card_hits_in_parts(const DocumentDatabase& db, const SearchRequest& request,
                                 SearchParts parts, const StoreFrequencies* frequencies) {
    const SearchQuery query(request.query);
    return run_card_search(db, query, query.to_candidate_expression(request.emphasized_only),
                           request.case_sensitive, request.emphasized_only, request.collections,
                           request.hide_duplicates, parts, frequencies);
}

QList<HitRow> search_cards_by_tokens(const DocumentDatabase& db, const SearchRequest& request) {
    const SearchQuery query(request.query);
    return run_card_search(db, query, query.plain_candidates(request.emphasized_only),
                           request.case_sensitive, request.emphasized_only, request.collections,
                           request.hide_duplicates, SearchParts(), nullptr)
        .rows();
}

QStringList stored_collection_names(const QStringList& collections) {
    QStringList names;
    for (const QString& name : collections)
        names.append(name == QLatin1String("(default)") ? QString() : name);
    return names;
}

} // namespace tolvaris
