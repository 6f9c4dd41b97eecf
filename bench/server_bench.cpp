// The library server under load: searches per second and p50/p99 latency at
// 1, 8 and 32 concurrent clients over four synthetic stores (200,000 cards
// together), beside the same searches run by the engine in-process. The
// difference is what the HTTP layer costs: JSON rows written, sent over
// loopback, read back into SearchResult records.
//
// A plain program rather than a Google Benchmark one: it measures latency
// distributions under concurrency, which fixed-iteration loops do not show.
//
//   server_bench [--cards N] [--store DIR] [--seconds S]
//
// --store keeps the generated stores in DIR between runs.

#include "client/server_client.h"
#include "search/card_search.h"
#include "search/search_query.h"
#include "search/search_results.h"
#include "server/library_catalog.h"
#include "server/library_server.h"
#include "server/user_file.h"
#include "store_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tolvaris;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDatabases = 4;
const char* const kUser = "bench";
const char* const kPassword = "bench password";

struct Options {
    int cards = 200000;
    QString store;
    double seconds = 3.0;
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int idx = 1; idx + 1 < argc; idx += 2) {
        const std::string flag = argv[idx];
        if (flag == "--cards")
            options.cards = std::max(kDatabases * 100, std::atoi(argv[idx + 1]));
        else if (flag == "--store")
            options.store = QString::fromLocal8Bit(argv[idx + 1]);
        else if (flag == "--seconds")
            options.seconds = std::max(0.2, std::atof(argv[idx + 1]));
    }
    return options;
}

QStringList queries() {
    return {QStringLiteral("war"), QStringLiteral("nuclear; war"),
            QStringLiteral("china; security; risk"), QStringLiteral("taiwan;OR;korea"),
            bench::vocabulary_word(3000)};
}

// ROOT/Bench/db0..db3, generated unless already there.
void ensure_stores(const QString& root, int cards) {
    const int per_db = cards / kDatabases;
    for (int db = 0; db < kDatabases; ++db) {
        const QString dir = root + QStringLiteral("/Bench/db%1").arg(db);
        if (DocumentDatabase::exists_in(dir))
            continue;
        QDir().mkpath(dir);
        bench::StoreSpec spec;
        spec.cards_per_document = 100;
        spec.documents = std::max(1, per_db / spec.cards_per_document);
        spec.seed = 20261221 + static_cast<std::uint32_t>(db);
        const auto start = Clock::now();
        const bench::GeneratedStore store = bench::generate_store(dir, spec);
        std::printf("generated %s: %d cards in %.1f s\n", qPrintable(dir), store.cards,
                    std::chrono::duration<double>(Clock::now() - start).count());
    }
}

constexpr int kRunsPerQuery = 9;

double median_ms(const std::function<void()>& run) {
    std::vector<double> times;
    for (int idx = 0; idx < kRunsPerQuery; ++idx) {
        const auto begin = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Level {
    int clients = 0;
    double per_second = 0;
    double p50_ms = 0;
    double p99_ms = 0;
};

// Runs `search` from `clients` threads for `seconds`; each call is one search.
Level measure(int clients, double seconds,
              const std::function<void(int client, int round)>& search) {
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int client = 0; client < clients; ++client)
        threads.emplace_back([&, client] {
            for (int round = 0; !stop; ++round) {
                const auto begin = Clock::now();
                search(client, round);
                latencies[static_cast<size_t>(client)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const std::vector<double>& list : latencies)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    Level level;
    level.clients = clients;
    if (all.empty())
        return level;
    level.per_second = static_cast<double>(all.size()) / wall;
    level.p50_ms = all[all.size() / 2];
    level.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return level;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    configure_sqlite_for_threads();
    const Options options = parse_options(argc, argv);
    QTemporaryDir temporary;
    const QString root = options.store.isEmpty() ? temporary.filePath(QStringLiteral("root"))
                                                 : QDir(options.store).absolutePath();
    ensure_stores(root, options.cards);

    const QString users = temporary.filePath(QStringLiteral("users"));
    server::add_user(users.toStdString(), kUser, kPassword);
    server::ServerConfig config;
    config.library_root = root.toStdString();
    config.users_file = users.toStdString();
    config.port = 0;
    server::LibraryServer library_server(config);
    std::atomic<int> port{0};
    std::thread serving([&] { library_server.run([&](int bound) { port = bound; }); });
    while (port == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port.load());

    QStringList db_paths;
    std::vector<DocumentDatabase> stores;
    for (int db = 0; db < kDatabases; ++db) {
        db_paths.append(QStringLiteral("Bench/db%1").arg(db));
        stores.push_back(
            DocumentDatabase::open_read_only(root + QLatin1Char('/') + db_paths.last()));
    }
    const QStringList texts = queries();
    std::vector<QString> query_texts;
    for (const QString& text : texts)
        query_texts.push_back(SearchQuery(join_search_box_text(text)).raw());

    // The engine in-process: the four stores searched in parallel, as the
    // server does for one request, and the hits turned into results.
    auto local_search = [&](int, int round) {
        const QString& text = query_texts[static_cast<size_t>(round) % query_texts.size()];
        SearchRequest request;
        request.query = text;
        std::vector<QList<HitRow>> hits(kDatabases);
        std::vector<std::thread> workers;
        for (int db = 0; db < kDatabases; ++db)
            workers.emplace_back([&, db] {
                hits[static_cast<size_t>(db)] =
                    search_cards(stores[static_cast<size_t>(db)], request);
            });
        for (std::thread& worker : workers)
            worker.join();
        QList<HitRow> rows;
        for (QList<HitRow>& db_hits : hits)
            rows.append(std::move(db_hits));
        (void)hit_rows_to_results(rows);
    };

    std::vector<std::unique_ptr<ServerClient>> clients;
    for (int client = 0; client < 32; ++client) {
        clients.push_back(std::make_unique<ServerClient>());
        const LoginOutcome login = clients.back()->_connect_to_server(url, QString::fromUtf8(kUser),
                                                                      QString::fromUtf8(kPassword));
        if (!login.ok) {
            std::fprintf(stderr, "login failed: %s\n", qPrintable(login.message));
            return 1;
        }
    }
    std::atomic<int> failures{0};
    std::atomic<long long> rows_seen{0};
    // Over HTTP: the search request and the rows read into results, without
    // the prefetch of card texts (a second request, timed on its own below).
    auto remote_search = [&](int client, int round) {
        SearchRequest request;
        request.query = query_texts[static_cast<size_t>(round) % query_texts.size()];
        request.db_paths = db_paths;
        try {
            const ApiReply reply = clients[static_cast<size_t>(client)]->_api_request(
                QStringLiteral("/api/search"), QStringLiteral("POST"),
                search_request_json(request));
            rows_seen += server_rows_to_results(reply.body["results"], true).size();
        } catch (const std::exception&) {
            ++failures;
        }
    };
    auto remote_with_prefetch = [&](int client, int round) {
        SearchRequest request;
        request.query = query_texts[static_cast<size_t>(round) % query_texts.size()];
        request.db_paths = db_paths;
        if (!clients[static_cast<size_t>(client)]->_perform_search_server(request).ok)
            ++failures;
    };

    std::printf("\n%d cards in %d stores\n\none client, per query (median of %d runs):\n",
                options.cards, kDatabases, kRunsPerQuery);
    std::printf("%-24s %8s %12s %12s %12s\n", "query", "rows", "local ms", "http ms",
                "overhead ms");
    for (size_t query = 0; query < query_texts.size(); ++query) {
        const int round = static_cast<int>(query);
        const double local_ms = median_ms([&] { local_search(0, round); });
        const long long before = rows_seen;
        const double remote_ms = median_ms([&] { remote_search(0, round); });
        std::printf(
            "%-24s %8lld %12.2f %12.2f %12.2f\n", qPrintable(texts[static_cast<qsizetype>(query)]),
            (rows_seen - before) / kRunsPerQuery, local_ms, remote_ms, remote_ms - local_ms);
    }
    std::printf("\nall queries in turn, %.1f s per level:\n", options.seconds);
    std::printf("%-22s %8s %12s %10s %10s\n", "mode", "clients", "searches/s", "p50 ms", "p99 ms");
    for (const int count : {1, 8, 32}) {
        const Level local = measure(count, options.seconds, local_search);
        const Level remote = measure(count, options.seconds, remote_search);
        const Level prefetch = measure(count, options.seconds, remote_with_prefetch);
        for (const auto& [name, level] :
             {std::pair{"local engine", local}, std::pair{"http search", remote},
              std::pair{"http search+prefetch", prefetch}})
            std::printf("%-22s %8d %12.1f %10.2f %10.2f\n", name, level.clients, level.per_second,
                        level.p50_ms, level.p99_ms);
        std::printf("%-22s %8d %11.1f%% %9.2f  %9.2f   (http search vs local)\n", "http overhead",
                    count, 100.0 * (local.per_second / std::max(remote.per_second, 1e-9) - 1.0),
                    remote.p50_ms - local.p50_ms, remote.p99_ms - local.p99_ms);
    }
    if (failures > 0)
        std::printf("%d requests failed\n", failures.load());
    library_server.stop();
    serving.join();
    return failures > 0 ? 1 : 0;
}
