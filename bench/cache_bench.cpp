// Cache files of a 200,000-card store of 2,000 documents: exporting it, and
// importing the file into the store of an empty folder (cards, then one
// full-text rebuild). The store is generated once per run. Then imports of
// many small documents (two cards each) at 10k, 20k, 40k and 160k documents,
// beside what SQLite alone needs to insert the same rows and index them: the
// import's cost per document must not grow with the number of documents.
//
//   cache_bench --benchmark_filter='Documents'   # the import scaling only

#include "store_generator.h"

#include "store/document_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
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

// A cache file of `documents` generated documents of two cards each, made
// once per size and kept for the run.
const QString& many_documents_file(int documents) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    static std::map<int, QString> files;
    if (const auto known = files.find(documents); known != files.end())
        return known->second;
    auto folder = std::make_unique<QTemporaryDir>();
    const QString source = QDir(folder->path()).filePath(QStringLiteral("source"));
    QDir().mkpath(source);
    bench::StoreSpec spec;
    spec.documents = documents;
    spec.cards_per_document = 2;
    spec.collections = {};
    spec.collection_share = 0;
    bench::generate_store(source, spec);
    const QString file = QDir(folder->path()).filePath(QStringLiteral("many.tolvaris"));
    DocumentDatabase(source).export_cache(file);
    folders[documents] = std::move(folder);
    return files[documents] = file;
}

void BM_ImportDocuments(benchmark::State& state) {
    const auto documents = static_cast<int>(state.range(0));
    const QString& file = many_documents_file(documents);
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<QTemporaryDir>();
        DocumentDatabase db(folder->path());
        state.ResumeTiming();
        const ImportResult result = db.import_cache(file);
        state.counters["documents"] = result.documents;
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * documents);
}
BENCHMARK(BM_ImportDocuments)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The floor: the same documents and cards copied with plain SQL from the
// attached file into an empty store, triggers off, then one index rebuild.
void BM_InsertSameRowsWithSql(benchmark::State& state) {
    const auto documents = static_cast<int>(state.range(0));
    const QString& file = many_documents_file(documents);
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<QTemporaryDir>();
        DocumentDatabase db(folder->path());
        SQLite::Database store(db.db_path().toStdString(), SQLite::OPEN_READWRITE);
        store.exec("PRAGMA cache_size = -65536");
        state.ResumeTiming();
        SQLite::Statement attach(store, "ATTACH ? AS source");
        attach.bind(1, file.toStdString());
        attach.exec();
        {
            SQLite::Transaction transaction(store);
            store.exec("DROP TRIGGER cards_ai");
            store.exec("INSERT INTO documents (file_path, file_name, last_modified, collection)"
                       " SELECT file_name, file_name, last_modified, 'x' FROM source.documents");
            store.exec("INSERT INTO cards (file_path, h1_header, h2_header, h3_header,"
                       " h4_header_raw, h4_header_md, is_analytic, citation_text, citation_md,"
                       " citation_year, body_text, emphasized_text, section_markdown, fingerprint,"
                       " collection, word_count, read_words) SELECT file_path, h1_header,"
                       " h2_header, h3_header, h4_header_raw, h4_header_md, is_analytic,"
                       " citation_text, citation_md, citation_year, body_text, emphasized_text,"
                       " section_markdown, fingerprint, 'x', word_count, 0 FROM source.cards");
            store.exec("INSERT INTO cards_fts(cards_fts) VALUES ('rebuild')");
            transaction.commit();
        }
        state.PauseTiming();
        folder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * documents);
}
BENCHMARK(BM_InsertSameRowsWithSql)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
