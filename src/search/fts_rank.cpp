#include "search/fts_rank.h"

#include <QString>

#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvaris {

namespace {

// Figures the whole table shares, computed at the first row of a query.
struct RankData {
    std::vector<int> ranked; // the expression's phrase for each ranked phrase
    int phrases = 0;         // of the expression, those the ranked ones name
    double average_tokens = 0;
    std::vector<double> idf;       // per ranked phrase
    std::vector<double> counts;    // per phrase of the expression, for the current row
    std::vector<double> frequency; // per ranked phrase, for the current row
};

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;

// SQLite's bm25 arithmetic, in its order, so equal inputs give bit-equal
// scores: a phrase's inverse document frequency ...
double inverse_frequency(sqlite3_int64 rows, sqlite3_int64 hits) {
    const double idf = std::log((static_cast<double>(rows) - static_cast<double>(hits) + 0.5) /
                                (static_cast<double>(hits) + 0.5));
    return idf <= 0.0 ? 1e-6 : idf;
}

// ... and its share of a row's score, which the score sums phrase by phrase.
double phrase_share(double idf, double freq, double row_tokens, double average_tokens) {
    return idf *
           ((freq * (kK1 + 1.0)) / (freq + kK1 * (1 - kB + kB * row_tokens / average_tokens)));
}

// A row's score from each phrase's figures, as the rank: SQLite's bm25 is
// negated so that the best row sorts first.
double rank_score(const std::vector<double>& idf, const double* frequency, double row_tokens,
                  double average_tokens) {
    double score = 0.0;
    for (size_t idx = 0; idx < idf.size(); ++idx)
        score += phrase_share(idf[idx], frequency[idx], row_tokens, average_tokens);
    return -1.0 * score;
}

// The row's length in tokens, as bm25 reads it.
int row_length(const Fts5ExtensionApi* api, Fts5Context* fts, double* row_tokens) {
    int size = 0;
    const int rc = api->xColumnSize(fts, -1, &size);
    *row_tokens = static_cast<double>(size);
    return rc;
}

// The row's score as the function's result. A failed step before it (`rc`)
// becomes the function's error.
void put_score(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int rc,
               const std::vector<double>& idf, const std::vector<double>& frequency,
               double average_tokens) {
    double row_tokens = 0.0;
    if (rc == SQLITE_OK)
        rc = row_length(api, fts, &row_tokens);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    sqlite3_result_double(ctx, rank_score(idf, frequency.data(), row_tokens, average_tokens));
}

// The table's row count and its rows' average length in tokens, as bm25
// reads them.
int table_figures(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_int64* rows,
                  double* average_tokens) {
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, rows);
    if (rc == SQLITE_OK)
        rc = api->xColumnTotalSize(fts, -1, &tokens);
    if (rc == SQLITE_OK)
        *average_tokens = static_cast<double>(tokens) / static_cast<double>(*rows);
    return rc;
}

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* user_data) {
    ++*static_cast<sqlite3_int64*>(user_data);
    return SQLITE_OK;
}

// The phrase standing for each ranked phrase: `map` ("0 0 1") when given,
// else the first `wanted` phrases themselves.
std::vector<int> ranked_phrases(int wanted, const char* map, int phrase_count) {
    std::vector<int> phrases;
    if (map == nullptr) {
        for (int phrase = 0; phrase < std::clamp(wanted, 0, phrase_count); ++phrase)
            phrases.push_back(phrase);
        return phrases;
    }
    for (const QString& item : QString::fromLatin1(map).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (const int phrase = item.toInt(); phrase >= 0 && phrase < phrase_count)
            phrases.push_back(phrase);
    return phrases;
}

} // namespace

// Outside SharedRankFigures: a nested struct with member initializers is not
// yet default-constructible where the enclosing class uses it (clang).
struct RankFigures {
    double average_tokens = 0;
    std::vector<double> idf; // per phrase of the expression
};

class SharedRankFigures {
public:
    using Figures = RankFigures;
    [[nodiscard]] std::optional<Figures> get() const {
        const std::lock_guard lock(mutex_);
        return figures_;
    }
    void put(const Figures& figures) {
        const std::lock_guard lock(mutex_);
        if (!figures_)
            figures_ = figures;
    }

private:
    mutable std::mutex mutex_; // guards figures_
    std::optional<Figures> figures_;
};

namespace {

// The table's average row length and each of the first `phrases` phrases'
// inverse document frequency, as bm25 computes them.
int table_and_phrase_figures(const Fts5ExtensionApi* api, Fts5Context* fts, int phrases,
                             SharedRankFigures::Figures* figures) {
    sqlite3_int64 rows = 0;
    int rc = table_figures(api, fts, &rows, &figures->average_tokens);
    for (int phrase = 0; rc == SQLITE_OK && phrase < phrases; ++phrase) {
        sqlite3_int64 hits = 0;
        rc = api->xQueryPhrase(fts, phrase, &hits, count_row);
        if (rc == SQLITE_OK)
            figures->idf.push_back(inverse_frequency(rows, hits));
    }
    return rc;
}

// The same figures and the same arithmetic, in the same order, as SQLite's
// own bm25, so equal inputs give bit-equal scores. A phrase that stands for
// several ranked ones is counted once and its share added for each.
int rank_data(const Fts5ExtensionApi* api, Fts5Context* fts, int wanted, const char* map,
              RankData** out) {
    auto* data = static_cast<RankData*>(api->xGetAuxdata(fts, 0));
    if (data) {
        *out = data;
        return SQLITE_OK;
    }
    auto owned = std::make_unique<RankData>();
    owned->ranked = ranked_phrases(wanted, map, api->xPhraseCount(fts));
    owned->phrases = owned->ranked.empty()
                         ? 0
                         : *std::max_element(owned->ranked.begin(), owned->ranked.end()) + 1;
    auto* shared = static_cast<SharedRankFigures*>(api->xUserData(fts));
    std::optional<SharedRankFigures::Figures> figures = shared ? shared->get() : std::nullopt;
    if (!figures || static_cast<int>(figures->idf.size()) < owned->phrases) {
        figures.emplace();
        const int rc = table_and_phrase_figures(api, fts, owned->phrases, &*figures);
        if (rc != SQLITE_OK)
            return rc;
        if (shared)
            shared->put(*figures);
    }
    owned->average_tokens = figures->average_tokens;
    for (const int phrase : owned->ranked)
        owned->idf.push_back(figures->idf[static_cast<size_t>(phrase)]);
    int rc = SQLITE_OK;
    owned->counts.assign(static_cast<size_t>(owned->phrases), 0.0);
    owned->frequency.assign(owned->ranked.size(), 0.0);
    data = owned.release();
    rc = api->xSetAuxdata(fts, data, [](void* ptr) { delete static_cast<RankData*>(ptr); });
    if (rc != SQLITE_OK)
        return rc; // xSetAuxdata has already freed it
    *out = data;
    return SQLITE_OK;
}

void first_phrases_bm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx,
                        int value_count, sqlite3_value** values) {
    const int wanted = value_count > 0 ? sqlite3_value_int(values[0]) : 0;
    const char* map =
        value_count > 1 ? reinterpret_cast<const char*>(sqlite3_value_text(values[1])) : nullptr;
    RankData* data = nullptr;
    int rc = rank_data(api, fts, wanted, map, &data);
    int instances = 0;
    if (rc == SQLITE_OK) {
        std::fill(data->counts.begin(), data->counts.end(), 0.0);
        rc = api->xInstCount(fts, &instances);
    }
    for (int inst = 0; rc == SQLITE_OK && inst < instances; ++inst) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, inst, &phrase, &column, &offset);
        if (rc == SQLITE_OK && phrase < data->phrases)
            data->counts[static_cast<size_t>(phrase)] += 1.0;
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    for (size_t idx = 0; idx < data->ranked.size(); ++idx)
        data->frequency[idx] = data->counts[static_cast<size_t>(data->ranked[idx])];
    put_score(api, fts, ctx, SQLITE_OK, data->idf, data->frequency, data->average_tokens);
}

// tokens_bm25's state: the rank's input, and what it derives at the first
// row of a query.
struct TokenScorer {
    TokenRank rank;
    std::shared_ptr<TableFigures> table;
    bool ready = false;
    // Each ranked token as the tokenizer gives it (folded), as a sequence:
    // a text the tokenizer cuts in several is a phrase of them.
    std::vector<std::vector<std::string>> folded;
    size_t longest = 1;
    std::vector<int> columns;
    // Per row: its length, then the count of each ranked token; the
    // column's latest tokens.
    std::vector<double> figures;
    std::vector<std::string> recent;
};

int collect_token(void* context, int, const char* token, int size, int, int) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(token, static_cast<size_t>(size));
    return SQLITE_OK;
}

bool ends_recent(const TokenScorer& scorer, const std::vector<std::string>& sequence) {
    if (scorer.recent.size() + 1 < sequence.size())
        return false;
    const size_t offset = scorer.recent.size() + 1 - sequence.size();
    for (size_t idx = 0; idx + 1 < sequence.size(); ++idx)
        if (scorer.recent[offset + idx] != sequence[idx])
            return false;
    return true;
}

// Counts the ranked tokens as a phrase query would: every place where a
// token (or its sequence) stands, overlapping ones included.
int count_token(void* context, int, const char* token, int size, int, int) {
    auto* scorer = static_cast<TokenScorer*>(context);
    const std::string_view text(token, static_cast<size_t>(size));
    for (size_t idx = 0; idx < scorer->folded.size(); ++idx) {
        const std::vector<std::string>& sequence = scorer->folded[idx];
        if (!sequence.empty() && sequence.back() == text &&
            (sequence.size() == 1 || ends_recent(*scorer, sequence)))
            scorer->figures[idx + 1] += 1.0;
    }
    if (scorer->longest > 1) {
        if (scorer->recent.size() + 1 >= scorer->longest)
            scorer->recent.erase(scorer->recent.begin());
        scorer->recent.emplace_back(text);
    }
    return SQLITE_OK;
}

int prepare_scorer(const Fts5ExtensionApi* api, Fts5Context* fts, TokenScorer& scorer) {
    sqlite3_int64 rows = 0;
    int rc = table_figures(api, fts, &rows, &scorer.table->average_tokens);
    if (rc != SQLITE_OK)
        return rc;
    scorer.table->rows = rows;
    const TokenRank& rank = scorer.rank;
    scorer.folded.clear();
    for (const QString& token : rank.tokens) {
        const QByteArray utf8 = token.toUtf8();
        std::vector<std::string> sequence;
        rc = api->xTokenize(fts, utf8.constData(), static_cast<int>(utf8.size()), &sequence,
                            collect_token);
        if (rc != SQLITE_OK)
            return rc;
        scorer.longest = std::max(scorer.longest, sequence.size());
        scorer.folded.push_back(std::move(sequence));
    }
    scorer.columns = rank.columns;
    if (scorer.columns.empty())
        for (int column = 0; column < api->xColumnCount(fts); ++column)
            scorer.columns.push_back(column);
    scorer.figures.assign(token_figure_count(scorer.folded.size()), 0.0);
    scorer.ready = true;
    return SQLITE_OK;
}

void tokens_bm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int,
                 sqlite3_value**) {
    auto* scorer = static_cast<TokenScorer*>(api->xUserData(fts));
    int rc = scorer->ready ? SQLITE_OK : prepare_scorer(api, fts, *scorer);
    if (rc == SQLITE_OK) {
        std::fill(scorer->figures.begin(), scorer->figures.end(), 0.0);
        rc = row_length(api, fts, &scorer->figures[0]);
    }
    for (size_t idx = 0; rc == SQLITE_OK && idx < scorer->columns.size(); ++idx) {
        const char* text = nullptr;
        int size = 0;
        rc = api->xColumnText(fts, scorer->columns[idx], &text, &size);
        scorer->recent.clear();
        if (rc == SQLITE_OK && text && size > 0)
            rc = api->xTokenize(fts, text, size, scorer, count_token);
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    sqlite3_result_blob(ctx, scorer->figures.data(),
                        static_cast<int>(scorer->figures.size() * sizeof(double)),
                        SQLITE_TRANSIENT);
}

// The name of the function count_token_places adds for its pass.
constexpr const char* kPhraseRows = "phrase_rows";

// One token's pass over the index, as count_and_place fills it.
struct TokenPass {
    const FieldSpan* span = nullptr;
    bool want_head = false;
    bool want_tail = false;
    TokenPlaces places;
};

bool holds(const std::vector<int>& columns, int column) {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

int count_and_place(const Fts5ExtensionApi* api, Fts5Context* fts, void* user_data) {
    auto* pass = static_cast<TokenPass*>(user_data);
    ++pass->places.rows_holding;
    if (!pass->want_head && !pass->want_tail)
        return SQLITE_OK;
    // The token's places come by column and offset: the walk stops once it
    // is past every column it asks about.
    const FieldSpan& span = *pass->span;
    const int last_column = std::max(pass->want_head ? span.heads.back() : -1,
                                     pass->want_tail ? span.tails.back() : -1);
    bool head = false;
    bool tail = false;
    Fts5PhraseIter iter;
    int column = -1;
    int offset = 0;
    const int rc = api->xPhraseFirst(fts, 0, &iter, &column, &offset);
    while (rc == SQLITE_OK && column >= 0 && column <= last_column) {
        head = head || (pass->want_head && holds(span.heads, column));
        tail = tail || (pass->want_tail && offset == 0 && holds(span.tails, column));
        // Later places in the last column asked about tell nothing new: the
        // column is known and none of them is its first token.
        if (column == last_column || ((head || !pass->want_head) && (tail || !pass->want_tail)))
            break;
        api->xPhraseNext(fts, &iter, &column, &offset);
    }
    if (head)
        pass->places.head_rows.push_back(api->xRowid(fts));
    if (tail)
        pass->places.tail_rows.push_back(api->xRowid(fts));
    return rc;
}

// Runs the expression's phrase as a query of its own, into the pass the
// function was added with: bm25's own document count, without a statement
// step per row.
void phrase_rows(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int,
                 sqlite3_value**) {
    auto* pass = static_cast<TokenPass*>(api->xUserData(fts));
    const int rc = api->xQueryPhrase(fts, 0, pass, count_and_place);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    sqlite3_result_null(ctx);
}

QString fts_quoted(const QString& token) {
    QString quoted = token;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

fts5_api* fts5_interface(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return api;
}

} // namespace

std::optional<TokenPlaces> count_token_places(SQLite::Database& conn, const QStringList& tokens,
                                              qsizetype index, const QString& column_filter,
                                              const FieldSpan& span) {
    fts5_api* api = fts5_interface(conn.getHandle());
    if (!api || api->iVersion < 2)
        return std::nullopt;
    TokenPass pass;
    pass.span = &span;
    pass.want_head = index >= span.start && index + 1 < span.start + span.length;
    pass.want_tail = index > span.start && index < span.start + span.length;
    if (api->xCreateFunction(api, kPhraseRows, &pass, phrase_rows, nullptr) != SQLITE_OK)
        throw SQLite::Exception("could not add the phrase count function");
    // Any row of the table that holds the token lets the function count
    // them all; with no such row the count is 0.
    SQLite::Statement count(conn, QStringLiteral("SELECT %1(cards_fts) FROM cards_fts"
                                                 " WHERE cards_fts MATCH ? LIMIT 1")
                                      .arg(QString::fromUtf8(kPhraseRows))
                                      .toStdString());
    count.bind(1, QString(column_filter + QLatin1Char('(') + fts_quoted(tokens.at(index)) +
                          QLatin1Char(')'))
                      .toStdString());
    count.executeStep();
    return std::move(pass.places);
}

TokenCounts join_token_places(const std::vector<TokenPlaces>& places, const FieldSpan& span) {
    TokenCounts counts;
    for (const TokenPlaces& token : places)
        counts.rows_holding.push_back(token.rows_holding);
    for (qsizetype cut = span.start + 1; cut < span.start + span.length; ++cut) {
        const std::vector<std::int64_t>& heads = places[static_cast<size_t>(cut - 1)].head_rows;
        const std::vector<std::int64_t>& tails = places[static_cast<size_t>(cut)].tail_rows;
        std::vector<std::int64_t> both;
        std::set_intersection(heads.begin(), heads.end(), tails.begin(), tails.end(),
                              std::back_inserter(both));
        std::vector<std::int64_t> merged;
        std::set_union(counts.span_rows.begin(), counts.span_rows.end(), both.begin(), both.end(),
                       std::back_inserter(merged));
        counts.span_rows = std::move(merged);
    }
    return counts;
}

std::optional<TokenCounts> count_token_rows(SQLite::Database& conn, const QStringList& tokens,
                                            const QString& column_filter, const FieldSpan& span) {
    std::vector<TokenPlaces> places;
    for (qsizetype index = 0; index < tokens.size(); ++index) {
        std::optional<TokenPlaces> token =
            count_token_places(conn, tokens, index, column_filter, span);
        if (!token)
            return std::nullopt;
        places.push_back(std::move(*token));
    }
    return join_token_places(places, span);
}

std::shared_ptr<const TableFigures> register_tokens_bm25(SQLite::Database& conn, TokenRank rank) {
    fts5_api* api = fts5_interface(conn.getHandle());
    if (!api || api->iVersion < 2)
        return nullptr;
    auto scorer = std::make_unique<TokenScorer>();
    scorer->rank = std::move(rank);
    scorer->table = std::make_shared<TableFigures>();
    std::shared_ptr<const TableFigures> table = scorer->table;
    if (api->xCreateFunction(api, kTokensBm25, scorer.get(), tokens_bm25,
                             [](void* ptr) { delete static_cast<TokenScorer*>(ptr); }) != SQLITE_OK)
        return nullptr;
    scorer.release(); // the connection owns it now
    return table;
}

TokenScores::TokenScores(const TableFigures& table, const std::vector<std::int64_t>& rows_holding)
    : average_tokens_(table.average_tokens) {
    for (const std::int64_t hits : rows_holding)
        idf_.push_back(inverse_frequency(table.rows, hits));
}

double TokenScores::score(const double* figures) const {
    return rank_score(idf_, figures + 1, figures[0], average_tokens_);
}

bool register_first_phrases_bm25(SQLite::Database& conn) {
    return register_first_phrases_bm25(conn, nullptr);
}

bool register_first_phrases_bm25(SQLite::Database& conn, SharedRankFigures* shared) {
    fts5_api* api = fts5_interface(conn.getHandle());
    if (!api || api->iVersion < 2)
        return false;
    return api->xCreateFunction(api, kFirstPhrasesBm25, shared, first_phrases_bm25, nullptr) ==
           SQLITE_OK;
}

std::shared_ptr<SharedRankFigures> make_shared_rank_figures() {
    return std::make_shared<SharedRankFigures>();
}

} // namespace tolvaris
