// The built-in converter against the installed pandoc on the real evidence
// documents, one document at a time on one thread: documents per second and
// peak memory. The corpus folder is TOLVARIS_CORPUS, else ../shared/corpus
// beside the source tree.
//
//   convert_bench
//   convert_bench --benchmark_filter=Builtin   # without pandoc

#include "convert/docx_converter.h"
#include "index/index_builder.h"
#include "index/index_update.h"

#include <QDir>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>

namespace {

using namespace tolvaris;

QStringList corpus_documents() {
    const QString from_env = qEnvironmentVariable("TOLVARIS_CORPUS");
    const QDir dir(from_env.isEmpty() ? QStringLiteral(TOLVARIS_CORPUS_DIR) : from_env);
    QStringList paths;
    for (const QString& name : dir.entryList({QStringLiteral("*.docx")}, QDir::Files))
        paths.append(dir.filePath(name));
    return paths;
}

// User and system time of this process or of its waited-for children.
double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Peak resident memory in MiB of this process, or of its largest child.
double peak_mib(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Documents per second of wall time and of processor time, for the summary.
struct Rates {
    double wall = 0;
    double cpu = 0;
};
Rates g_builtin;
Rates g_pandoc;

void BM_Builtin(benchmark::State& state) {
    const QStringList paths = corpus_documents();
    if (paths.isEmpty()) {
        state.SkipWithError("no documents (set TOLVARIS_CORPUS)");
        return;
    }
    qint64 bytes = 0;
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state)
        for (const QString& path : paths)
            bytes += convert_docx_file(path).size();
    benchmark::DoNotOptimize(bytes);
    const auto docs = static_cast<double>(state.iterations() * paths.size());
    g_builtin = {docs / (static_cast<double>(wall.nsecsElapsed()) / 1e9),
                 docs / (cpu_seconds(RUSAGE_SELF) - cpu_before)};
    state.counters["docs_per_s"] = g_builtin.wall;
    state.counters["docs_per_cpu_s"] = g_builtin.cpu;
    state.counters["peak_mib"] = peak_mib(RUSAGE_SELF);
}
BENCHMARK(BM_Builtin)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pandoc(benchmark::State& state) {
    const QStringList paths = corpus_documents();
    if (paths.isEmpty()) {
        state.SkipWithError("no documents (set TOLVARIS_CORPUS)");
        return;
    }
    const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state)
        for (const QString& path : paths)
            if (!run_pandoc(path).ok) {
                state.SkipWithError("pandoc is not installed or failed");
                return;
            }
    const auto docs = static_cast<double>(state.iterations() * paths.size());
    g_pandoc = {docs / (static_cast<double>(wall.nsecsElapsed()) / 1e9),
                docs / (cpu_seconds(RUSAGE_CHILDREN) - cpu_before)};
    state.counters["docs_per_s"] = g_pandoc.wall;
    state.counters["docs_per_cpu_s"] = g_pandoc.cpu;
    state.counters["peak_mib"] = peak_mib(RUSAGE_CHILDREN);
}
BENCHMARK(BM_Pandoc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Processor time is the steadier measure on a busy machine.
    if (g_builtin.wall > 0 && g_pandoc.wall > 0)
        std::printf("built-in converter: %.0f docs/s (%.0f per CPU second); pandoc %s: %.2f docs/s "
                    "(%.2f per CPU second); %.0f x faster by wall time, %.0f x by CPU time\n",
                    g_builtin.wall, g_builtin.cpu, pandoc_version().toUtf8().constData(),
                    g_pandoc.wall, g_pandoc.cpu, g_builtin.wall / g_pandoc.wall,
                    g_builtin.cpu / g_pandoc.cpu);
    benchmark::Shutdown();
    return 0;
}
