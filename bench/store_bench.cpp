// Store operations on a 200,000-card store of 2,000 documents: opening a
// current store, the year re-parse, the two upgrade backfills and storing one
// 200-card document. The store is generated once per run in a temporary folder,
// or kept in a folder of one's choosing so later runs skip the generation:
//
//   TOLVARIS_BENCH_STORE=/tmp/store200k store_bench --benchmark_filter=UpdateFile

#include "store_generator.h"

#include "store/document_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace tolvaris;

// The folder of the generated store: a temporary one, or the one named by
// TOLVARIS_BENCH_STORE, which keeps the store between runs.
class StoreFolder {
public:
    StoreFolder() : kept_(qEnvironmentVariable("TOLVARIS_BENCH_STORE")) {
        if (!kept_.isEmpty())
            QDir().mkpath(kept_);
    }
    [[nodiscard]] QString path() const { return kept_.isEmpty() ? temporary_.path() : kept_; }
    [[nodiscard]] bool holds_store() const { return DocumentDatabase::exists_in(path()); }

private:
    QString kept_;
    QTemporaryDir temporary_;
};

struct BenchStore {
    StoreFolder dir;
    bench::GeneratedStore store;
    QString update_target; // a real file, stored with 200 cards
    QList<ExtractedCard> update_cards;
};

SQLite::Database raw_store_at(const QString& dir) {
    return SQLite::Database(
        QDir(dir).filePath(QLatin1String(DocumentDatabase::DB_FILENAME)).toStdString(),
        SQLite::OPEN_READWRITE);
}

BenchStore& bench_store() {
    static const std::unique_ptr<BenchStore> kShared = [] {
        auto made = std::make_unique<BenchStore>();
        QElapsedTimer timer;
        timer.start();
        if (made->dir.holds_store()) {
            auto db = raw_store_at(made->dir.path());
            made->store.directory = made->dir.path();
            made->store.documents = db.execAndGet("SELECT COUNT(*) FROM documents").getInt();
            made->store.cards = db.execAndGet("SELECT COUNT(*) FROM cards").getInt();
            std::printf("reusing %d cards in %d documents\n", made->store.cards,
                        made->store.documents);
        } else {
            made->store = bench::generate_store(made->dir.path());
            std::printf("generated %d cards in %d documents in %lld ms\n", made->store.cards,
                        made->store.documents, static_cast<long long>(timer.elapsed()));
        }
        made->update_target = QDir(made->dir.path()).filePath(QStringLiteral("Updated.docx"));
        QFile file(made->update_target);
        if (file.open(QIODevice::WriteOnly))
            file.write("stand-in document");
        file.close();
        made->update_cards = bench::generate_cards(7, 200);
        return made;
    }();
    return *kShared;
}

SQLite::Database raw_store() {
    return raw_store_at(bench_store().dir.path());
}

void run_sql(const char* sql) {
    raw_store().exec(sql);
}

// Checks that a timed run did its work, outside the timing.
double count_of(const char* sql) {
    return raw_store().execAndGet(sql).getDouble();
}

void BM_OpenCurrentStore(benchmark::State& state) {
    const QString dir = bench_store().dir.path();
    for (auto _ : state) {
        DocumentDatabase db(dir);
        benchmark::DoNotOptimize(db.db_path());
    }
}
BENCHMARK(BM_OpenCurrentStore)->Unit(benchmark::kMillisecond);

void BM_YearReparse(benchmark::State& state) {
    const QString dir = bench_store().dir.path();
    for (auto _ : state) {
        state.PauseTiming();
        run_sql("UPDATE metadata SET value = '5' WHERE key = 'year_logic_version'");
        state.ResumeTiming();
        DocumentDatabase db(dir);
    }
    state.counters["cards"] = bench_store().store.cards;
}
BENCHMARK(BM_YearReparse)->Unit(benchmark::kMillisecond)->Iterations(3);

// The worst case: every stored year differs from what the rules now give.
void BM_YearReparseEveryYearChanged(benchmark::State& state) {
    const QString dir = bench_store().dir.path();
    for (auto _ : state) {
        state.PauseTiming();
        run_sql("UPDATE cards SET citation_year = NULL;"
                "UPDATE metadata SET value = '5' WHERE key = 'year_logic_version'");
        state.ResumeTiming();
        DocumentDatabase db(dir);
    }
    state.counters["years_left_null"] =
        count_of("SELECT COUNT(*) FROM cards WHERE citation_year IS NULL");
}
BENCHMARK(BM_YearReparseEveryYearChanged)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BackfillFingerprints(benchmark::State& state) {
    DocumentDatabase db(bench_store().dir.path());
    for (auto _ : state) {
        state.PauseTiming();
        run_sql("UPDATE cards SET fingerprint = '', word_count = 0");
        state.ResumeTiming();
        state.counters["changed"] = db.backfill_fingerprints();
    }
}
BENCHMARK(BM_BackfillFingerprints)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_BackfillCitations(benchmark::State& state) {
    DocumentDatabase db(bench_store().dir.path());
    for (auto _ : state) {
        state.PauseTiming();
        run_sql("UPDATE cards SET citation_md = '', citation_year = NULL");
        state.ResumeTiming();
        state.counters["changed"] = db.backfill_citations();
    }
}
BENCHMARK(BM_BackfillCitations)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_UpdateFile200Cards(benchmark::State& state) {
    DocumentDatabase db(bench_store().dir.path());
    for (auto _ : state)
        db.update_file(bench_store().update_target, bench_store().update_cards);
}
BENCHMARK(BM_UpdateFile200Cards)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
