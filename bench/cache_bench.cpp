// Cache files of a 200,000-card store of 2,000 documents: exporting it, and
// importing the file into the store of an empty folder (cards, then one
// full-text rebuild). The store is generated once per run.

#include "store_generator.h"

#include "store/document_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using namespace tolvaris;

// Both folders live as long as the shared instance, since each QTemporaryDir deletes its directory
// when destroyed; cache_file is a path inside work.
struct CacheBench {
    QTemporaryDir source;
    QTemporaryDir work;
    QString cache_file;
};

// The static initializer runs on the first call, so whichever benchmark runs first pays for
// generation, and does so before its timed loop.
CacheBench& cache_bench() {
    static const std::unique_ptr<CacheBench> kShared = [] {
        auto made = std::make_unique<CacheBench>();
        QElapsedTimer timer;
        timer.start();
        const bench::GeneratedStore store = bench::generate_store(made->source.path());
        std::printf("generated %d cards in %d documents in %lld ms\n", store.cards, store.documents,
                    static_cast<long long>(timer.elapsed()));
        made->cache_file = QDir(made->work.path()).filePath(QStringLiteral("share.tolvaris"));
        // Exported here rather than taken from BM_ExportCache, so the import benchmark has its
        // input even when a filter leaves the export out.
        DocumentDatabase(made->source.path()).export_cache(made->cache_file);
        return made;
    }();
    return *kShared;
}

void BM_ExportCache(benchmark::State& state) {
    CacheBench& shared = cache_bench();
    DocumentDatabase db(shared.source.path());
    // A name other than share.tolvaris keeps these exports from touching the file that the import
    // reads.
    const QString target = QDir(shared.work.path()).filePath(QStringLiteral("again.tolvaris"));
    for (auto _ : state) {
        const CacheInfo info = db.export_cache(target);
        state.counters["cards"] = info.card_count;
    }
    // Sizes are read after the loop, once the target exists, in units of 1,000,000 bytes.
    state.counters["file_MB"] = static_cast<double>(QFileInfo(target).size()) / 1e6;
    state.counters["store_MB"] = static_cast<double>(QFileInfo(db.db_path()).size()) / 1e6;
}
BENCHMARK(BM_ExportCache)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ImportCacheIntoEmptyFolder(benchmark::State& state) {
    CacheBench& shared = cache_bench();
    for (auto _ : state) {
        // Creating the folder and constructing the database stay off the clock, leaving
        // import_cache as the measured work.
        state.PauseTiming();
        auto folder = std::make_unique<QTemporaryDir>();
        DocumentDatabase db(folder->path());
        state.ResumeTiming();
        const ImportResult result = db.import_cache(shared.cache_file);
        state.counters["cards"] = result.cards;
        state.PauseTiming();
        // Deletes the folder while the clock is stopped; left to the end of the loop body, the
        // deletion would come after ResumeTiming and be counted.
        folder.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportCacheIntoEmptyFolder)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
