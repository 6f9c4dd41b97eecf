// Index update from scratch over 200 generated documents of about 100 cards:
// documents per second, and how much of the time is spent outside pandoc,
// for one worker and for the parallel default.
//
//   index_bench                       # both worker counts
//   TOLVARIS_BENCH_DOCS=50 index_bench  # a smaller corpus for a quick look
//   index_bench --benchmark_filter='Only'  # cutting and storing alone

#include "docx_builder.h"
#include "index/index_builder.h"
#include "index/index_update.h"
#include "store/document_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace tolvaris;
using tolvaris::testing::DocxBuilder;
using tolvaris::testing::DocxRun;

const char* const kWords[] = {"policy", "market", "storage", "transit", "water",  "orbit",
                              "risk",   "budget", "federal", "local",   "growth", "trust",
                              "grid",   "debris", "pricing", "yields",  "audit",  "reform"};

QString phrase(std::mt19937& rng, int length) {
    std::uniform_int_distribution<size_t> pick(0, std::size(kWords) - 1);
    QStringList words;
    for (int word_idx = 0; word_idx < length; ++word_idx)
        words.append(QString::fromLatin1(kWords[pick(rng)]));
    return words.join(QLatin1Char(' '));
}

void write_document(const QString& path, std::mt19937& rng, int cards) {
    DocxBuilder doc;
    doc.heading(1, phrase(rng, 2)).heading(2, phrase(rng, 3));
    for (int card_idx = 0; card_idx < cards; ++card_idx) {
        if (card_idx % 10 == 0)
            doc.heading(3, phrase(rng, 5));
        doc.heading(4, phrase(rng, 12));
        doc.paragraph(QStringLiteral("Normal"),
                      {{QStringLiteral("Author %1").arg(2000 + card_idx % 25), DocxRun::Bold},
                       {QStringLiteral(" (") + phrase(rng, 20) + QStringLiteral(")")}});
        for (int para_idx = 0; para_idx < 2; ++para_idx) {
            doc.paragraph(QStringLiteral("Normal"),
                          {{phrase(rng, 25) + QLatin1Char(' ')},
                           {phrase(rng, 15), DocxRun::Underline},
                           {QLatin1Char(' ') + phrase(rng, 6) + QLatin1Char(' '), DocxRun::Emphasis,
                            QStringLiteral("yellow")},
                           {QLatin1Char(' ') + phrase(rng, 30)}});
        }
    }
    doc.write(path);
}

struct Corpus {
    QTemporaryDir dir;
    QStringList paths;
};

Corpus& corpus() {
    static Corpus* instance = [] {
        auto* made = new Corpus;
        const int documents = qEnvironmentVariableIntValue("TOLVARIS_BENCH_DOCS") > 0
                                  ? qEnvironmentVariableIntValue("TOLVARIS_BENCH_DOCS")
                                  : 200;
        std::mt19937 rng(42);
        for (int doc_idx = 0; doc_idx < documents; ++doc_idx) {
            const QString path = made->dir.filePath(
                QStringLiteral("doc%1.docx").arg(doc_idx, 3, 10, QLatin1Char('0')));
            write_document(path, rng, 100);
            made->paths.append(path);
        }
        return made;
    }();
    return *instance;
}

// Wall time of converting every document with `workers` pandoc processes at
// once and nothing else: the floor the update cannot go below.
double pandoc_only_seconds(const QStringList& paths, int workers) {
    std::atomic<qsizetype> next{0};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int worker_idx = 0; worker_idx < workers; ++worker_idx) {
        threads.emplace_back([&] {
            for (qsizetype index = next++; index < paths.size(); index = next++)
                benchmark::DoNotOptimize(run_pandoc(paths.at(index)));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    return timer.nsecsElapsed() / 1e9;
}

// pandoc's markdown of every document, converted once on all cores for the
// benchmarks that time the engine alone.
const QList<QString>& converted_markdown() {
    static const QList<QString> kMarkdown = [] {
        const QStringList& paths = corpus().paths;
        QList<QString> made(paths.size());
        std::atomic<qsizetype> next{0};
        std::vector<std::thread> threads;
        for (int worker_idx = 0; worker_idx < default_update_workers(); ++worker_idx) {
            threads.emplace_back([&] {
                for (qsizetype index = next++; index < paths.size(); index = next++)
                    made[index] = run_pandoc(paths.at(index)).output;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        return made;
    }();
    return kMarkdown;
}

// Wall time of the engine's own work on every document (cutting cards and
// storing them one document per transaction) with pandoc's output at hand.
double engine_only_seconds() {
    static const double kSeconds = [] {
        Corpus& docs = corpus();
        const IndexBuilder engine;
        const QList<QString>& markdown = converted_markdown();
        QTemporaryDir store_dir;
        QElapsedTimer timer;
        timer.start();
        DocumentDatabase db(store_dir.path());
        for (qsizetype doc_idx = 0; doc_idx < docs.paths.size(); ++doc_idx)
            db.update_file(docs.paths.at(doc_idx), engine.extract_cards(markdown.at(doc_idx)));
        return timer.nsecsElapsed() / 1e9;
    }();
    return kSeconds;
}

void BM_IndexFromScratch(benchmark::State& state) {
    Corpus& docs = corpus();
    const int workers =
        state.range(0) > 0 ? static_cast<int>(state.range(0)) : default_update_workers();
    const double pandoc_seconds = pandoc_only_seconds(docs.paths, workers);
    double update_seconds = 0;
    int cards = 0;
    for (auto _ : state) {
        QFile::remove(QDir(docs.dir.path()).filePath(QStringLiteral("tolvaris_cache.db")));
        QElapsedTimer timer;
        timer.start();
        run_index_update(
            docs.dir.path(),
            [&](const UpdateMessage& message) {
                if (message.kind == QLatin1String("db_complete"))
                    cards = message.cards;
                else if (message.kind == QLatin1String("db_error"))
                    state.SkipWithError(message.text.toStdString().c_str());
            },
            nullptr, workers);
        update_seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(update_seconds);
    }
    state.counters["workers"] = workers;
    state.counters["docs_per_s"] = docs.paths.size() / update_seconds;
    state.counters["cards"] = cards;
    state.counters["pandoc_only_s"] = pandoc_seconds;
    // What the update adds to the bare conversions, as seen on the clock ...
    state.counters["wall_over_pandoc_pct"] =
        100.0 * (update_seconds - pandoc_seconds) / update_seconds;
    // ... and the engine's own work as a share of the update, had none of it
    // overlapped with a running pandoc.
    state.counters["engine_work_pct"] = 100.0 * engine_only_seconds() / update_seconds;
}

// Cutting cards alone.
void BM_ExtractOnly(benchmark::State& state) {
    Corpus& docs = corpus();
    const IndexBuilder engine;
    const QList<QString>& markdown = converted_markdown();
    for (auto _ : state) {
        for (const QString& text : markdown)
            benchmark::DoNotOptimize(engine.extract_cards(text));
    }
    state.counters["docs_per_s"] = benchmark::Counter(
        static_cast<double>(docs.paths.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Storing alone: every document's cards into a new store, one transaction
// per document, as the update's consumer thread does.
void BM_StoreOnly(benchmark::State& state) {
    Corpus& docs = corpus();
    const IndexBuilder engine;
    QList<QList<ExtractedCard>> cards;
    for (const QString& text : converted_markdown())
        cards.append(engine.extract_cards(text));
    double seconds = 0;
    for (auto _ : state) {
        QTemporaryDir store_dir;
        DocumentDatabase db(store_dir.path());
        QElapsedTimer timer;
        timer.start();
        for (qsizetype doc_idx = 0; doc_idx < docs.paths.size(); ++doc_idx)
            db.update_file(docs.paths.at(doc_idx), cards.at(doc_idx));
        seconds = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
    }
    state.counters["ms_per_doc"] = 1e3 * seconds / static_cast<double>(docs.paths.size());
}

BENCHMARK(BM_IndexFromScratch)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ExtractOnly)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StoreOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
