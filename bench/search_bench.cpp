// Card and block search over a synthetic 200,000-card store. For each query
// the full search_cards is timed beside the bare FTS5 candidate query for the
// same expression (same columns, same joins, every row fetched), and the
// closing table gives both medians and their ratio.
//
//   search_bench [--cards N] [--store DIR] [--generate-only] [google benchmark flags]
//
// With --generate-only the program stops once the store exists (the
// whole-process comparison, bench/search_vs_sqlite, builds its stores so).

#include "search/card_search.h"
#include "search/search_query.h"
#include "store_generator.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

using namespace tolvaris;

namespace {

double min_of(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

struct CardQuery {
    std::string name;
    QString box_text;
    bool emphasized_only = true;
    bool hide_duplicates = true;
};

std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<DocumentDatabase> g_db;

std::vector<CardQuery> card_queries() {
    // Ranks of the generator's vocabulary: a low rank is a common word.
    const QString rare = bench::vocabulary_word(6000);
    return {
        {"common_word", QStringLiteral("war")},
        {"rare_word", rare},
        {"two_words", QStringLiteral("nuclear; war")},
        {"phrase", QStringLiteral("nuclear war")},
        {"phrase_all_text", QStringLiteral("nuclear war"), false, true},
        {"three_segment_and", QStringLiteral("china; security; risk")},
        {"or", QStringLiteral("taiwan;OR;korea")},
        {"two_words_all_text", QStringLiteral("nuclear; war"), false, true},
        {"two_words_show_duplicates", QStringLiteral("nuclear; war"), true, false},
        {"common_word_all_text_show_duplicates", QStringLiteral("war"), false, false},
    };
}

// The bare candidate query: what the index and the join cost before any
// verification. Every column of every row is read, each in its stored type as
// the search reads it: reading the numbers as text would charge the baseline
// with conversions the search never makes.
std::size_t run_candidates(const QString& expression) {
    const std::unique_ptr<SQLite::Database> conn = g_db->open_connection();
    SQLite::Statement stmt(*conn, card_candidate_sql(0).toStdString());
    stmt.bind(1, expression.toStdString());
    std::size_t bytes = 0;
    const int columns = stmt.getColumnCount();
    while (stmt.executeStep())
        for (int col = 0; col < columns; ++col) {
            const SQLite::Column column = stmt.getColumn(col);
            switch (column.getType()) {
            case SQLITE_INTEGER:
                benchmark::DoNotOptimize(column.getInt64());
                break;
            case SQLITE_FLOAT:
                benchmark::DoNotOptimize(column.getDouble());
                break;
            case SQLITE_NULL:
                break;
            default:
                benchmark::DoNotOptimize(column.getText());
                bytes += static_cast<std::size_t>(column.getBytes());
            }
        }
    return bytes;
}

// The bare FTS5 phrase query for a one-phrase box text, in the columns the
// search verifies: what the search of a phrase is measured against.
QString phrase_expression(const CardQuery& spec) {
    QStringList quoted;
    for (const QString& word : spec.box_text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        quoted.append(QLatin1Char('"') + word + QLatin1Char('"'));
    const QString phrase = quoted.join(QStringLiteral(" + "));
    return spec.emphasized_only
               ? QStringLiteral("{h4_header_raw emphasized_text} : (") + phrase + QLatin1Char(')')
               : phrase;
}

bool is_phrase(const CardQuery& spec) {
    return spec.box_text.contains(QLatin1Char(' ')) && !spec.box_text.contains(QLatin1Char(';'));
}

SearchRequest card_request(const CardQuery& spec) {
    SearchRequest request;
    request.query = join_search_box_text(spec.box_text);
    request.emphasized_only = spec.emphasized_only;
    request.hide_duplicates = spec.hide_duplicates;
    return request;
}

void register_card_queries() {
    for (const CardQuery& spec : card_queries()) {
        benchmark::RegisterBenchmark(("search_cards/" + spec.name).c_str(),
                                     [spec](benchmark::State& state) {
                                         const SearchRequest request = card_request(spec);
                                         std::size_t hits = 0;
                                         for (auto _ : state)
                                             hits = search_cards(*g_db, request).size();
                                         state.counters["hits"] = static_cast<double>(hits);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", min_of);
        // A phrase also through the plain AND of its words, as candidates were
        // fetched before the index found phrases, and the bare phrase query.
        if (is_phrase(spec)) {
            benchmark::RegisterBenchmark(("fts_phrase/" + spec.name).c_str(),
                                         [spec](benchmark::State& state) {
                                             const QString expression = phrase_expression(spec);
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(
                                                     run_candidates(expression));
                                         })
                ->Unit(benchmark::kMillisecond)
                ->ComputeStatistics("min", min_of);
            benchmark::RegisterBenchmark(("search_cards_by_tokens/" + spec.name).c_str(),
                                         [spec](benchmark::State& state) {
                                             const SearchRequest request = card_request(spec);
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(
                                                     search_cards_by_tokens(*g_db, request));
                                         })
                ->Unit(benchmark::kMillisecond)
                ->ComputeStatistics("min", min_of);
        }
        benchmark::RegisterBenchmark(("fts_candidates/" + spec.name).c_str(),
                                     [spec](benchmark::State& state) {
                                         const QString expression =
                                             SearchQuery(join_search_box_text(spec.box_text))
                                                 .to_fts_expression(spec.emphasized_only);
                                         for (auto _ : state)
                                             benchmark::DoNotOptimize(run_candidates(expression));
                                     })
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", min_of);
    }
    const std::pair<std::string, QString> block_queries[] = {
        {"common_word", QStringLiteral("security")}, // a pocket heading of many documents
        {"rare_word", bench::vocabulary_word(350)},  // a block heading of a few
    };
    for (const auto& [name, text] : block_queries)
        benchmark::RegisterBenchmark(("search_blocks/" + name).c_str(),
                                     [text = text](benchmark::State& state) {
                                         SearchRequest request;
                                         request.scope = SearchScope::blocks;
                                         request.heading_words = text;
                                         std::size_t rows = 0;
                                         for (auto _ : state)
                                             rows = search_blocks(*g_db, request).size();
                                         state.counters["rows"] = static_cast<double>(rows);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", min_of);
}

// Keeps the medians so the closing table can set each search beside its
// candidate query.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                minimums[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
    std::map<std::string, double> minimums; // steadier than the median on a busy machine
};

double lookup(const std::map<std::string, double>& values, const std::string& name) {
    const auto found = values.find(name);
    return found == values.end() ? 0.0 : found->second;
}

void print_table(const MedianReporter& reporter) {
    std::printf("\n%-38s %10s %10s %6s   %10s %10s %6s\n", "query", "median ms", "bare ms", "ratio",
                "min ms", "bare min", "ratio");
    for (const CardQuery& spec : card_queries()) {
        const std::string search = "search_cards/" + spec.name;
        const std::string bare = "fts_candidates/" + spec.name;
        if (!reporter.medians.count(search) || !reporter.medians.count(bare))
            continue;
        const double med = lookup(reporter.medians, search);
        const double bare_med = lookup(reporter.medians, bare);
        const double low = lookup(reporter.minimums, search);
        const double bare_low = lookup(reporter.minimums, bare);
        std::printf("%-38s %10.2f %10.2f %6.2f   %10.2f %10.2f %6.2f\n", spec.name.c_str(), med,
                    bare_med, bare_med > 0 ? med / bare_med : 0.0, low, bare_low,
                    bare_low > 0 ? low / bare_low : 0.0);
    }
    // Phrases against the bare FTS5 phrase query, and as they were searched
    // through the AND of their words.
    for (const CardQuery& spec : card_queries()) {
        const std::string phrase = "fts_phrase/" + spec.name;
        if (!reporter.medians.count(phrase))
            continue;
        const double med = lookup(reporter.medians, "search_cards/" + spec.name);
        const double bare_med = lookup(reporter.medians, phrase);
        const double by_tokens = lookup(reporter.medians, "search_cards_by_tokens/" + spec.name);
        std::printf("%-38s %10.2f %10.2f %6.2f   by tokens %.2f ms\n",
                    (spec.name + " vs phrase").c_str(), med, bare_med,
                    bare_med > 0 ? med / bare_med : 0.0, by_tokens);
    }
    for (const char* name : {"search_blocks/common_word", "search_blocks/rare_word"})
        if (reporter.medians.count(name))
            std::printf("%-38s %10.2f %10s %6s   %10.2f\n", name, lookup(reporter.medians, name),
                        "", "", lookup(reporter.minimums, name));
}

// Removes "--NAME" from the arguments; true when it was there.
bool take_flag(int& argc, char** argv, const char* name) {
    for (int idx = 1; idx < argc; ++idx) {
        if (std::strcmp(argv[idx], name) != 0)
            continue;
        for (int rest = idx; rest + 1 <= argc; ++rest)
            argv[rest] = argv[rest + 1];
        argc -= 1;
        return true;
    }
    return false;
}

// Removes "--NAME VALUE" from the arguments and returns VALUE, or `fallback`.
std::string take_option(int& argc, char** argv, const char* name, const std::string& fallback) {
    for (int idx = 1; idx + 1 < argc; ++idx) {
        if (std::strcmp(argv[idx], name) != 0)
            continue;
        const std::string value = argv[idx + 1];
        for (int rest = idx; rest + 2 <= argc; ++rest)
            argv[rest] = argv[rest + 2];
        argc -= 2;
        return value;
    }
    return fallback;
}

// A store directory given with --store is reused when it already holds a
// store, so repeated runs skip the generation.
QString prepare_store(const std::string& store_dir, int cards) {
    QString directory = QString::fromStdString(store_dir);
    if (directory.isEmpty()) {
        g_dir = std::make_unique<QTemporaryDir>();
        directory = g_dir->path();
    } else {
        QDir().mkpath(directory);
        if (DocumentDatabase::exists_in(directory))
            return directory;
    }
    bench::StoreSpec spec;
    spec.documents = std::max(1, cards / spec.cards_per_document);
    QElapsedTimer timer;
    timer.start();
    const bench::GeneratedStore store = bench::generate_store(directory, spec);
    std::printf("store: %d cards in %d documents, generated in %.1f s\n", store.cards,
                store.documents, static_cast<double>(timer.elapsed()) / 1000.0);
    return directory;
}

} // namespace

int main(int argc, char** argv) {
    const int cards = std::stoi(take_option(argc, argv, "--cards", "200000"));
    const std::string store_dir = take_option(argc, argv, "--store", "");
    const bool generate_only = take_flag(argc, argv, "--generate-only");
    g_db = std::make_unique<DocumentDatabase>(prepare_store(store_dir, cards));
    std::printf("store: %d cards\n", g_db->get_card_count());
    if (generate_only)
        return 0;

    // Defaults first, so flags given on the command line win.
    std::string repetitions = "--benchmark_repetitions=9";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args{argv[0], repetitions.data(), aggregates.data()};
    args.insert(args.end(), argv + 1, argv + argc);
    int bench_argc = static_cast<int>(args.size());
    benchmark::Initialize(&bench_argc, args.data());
    register_card_queries();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_table(reporter);
    benchmark::Shutdown();
    g_db.reset();
    g_dir.reset();
    return 0;
}
