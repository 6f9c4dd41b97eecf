// The library server under load: searches per second and p50/p99 latency at
// 1, 8, 32, 64 and 256 concurrent clients over four synthetic stores
// (200,000 cards together), beside the same searches run by the engine
// in-process. The difference is what the HTTP layer costs: JSON rows
// written, sent over loopback, read back into SearchResult records. Each
// level runs twice over HTTP: a new connection per search (as the
// application does) and one kept-alive connection per client.
//
// A plain program rather than a Google Benchmark one: it measures latency
// distributions under concurrency, which fixed-iteration loops do not show.
//
//   server_bench [--cards N] [--store DIR] [--seconds S] [--server PROGRAM]
//
// --store keeps the generated stores in DIR between runs. --server measures
// that tolvaris-server program (an older build, say) instead of the server
// built in.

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
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tolvaris;
using Clock = std::chrono::steady_clock;

namespace {

// The number of stores is used in several places at once: it splits the cards, names the
// directories db0 to db3, sizes the in-process fan-out and sets the lowest accepted --cards value.
constexpr int kDatabases = 4;
const char* const kUser = "bench";
const char* const kPassword = "bench password";

struct Options {
    int cards = 200000;
    QString store;
    double seconds = 3.0;
    QString server; // a tolvaris-server program; empty: the server built in
};

// Arguments are read as flag and value pairs, two at a time. An unknown flag is skipped together
// with its value, and a last flag without a value is ignored. Numbers are clamped from below: text
// that is not a number reads as 0 and so becomes 400 cards or 0.2 seconds.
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
        else if (flag == "--server")
            options.server = QString::fromLocal8Bit(argv[idx + 1]);
    }
    return options;
}

// The texts are in search box form. Their order matters: a round number picks a text by its index,
// and the per-query table prints them in this order.
QStringList queries() {
    return {QStringLiteral("war"), QStringLiteral("nuclear; war"),
            QStringLiteral("china; security; risk"), QStringLiteral("taiwan;OR;korea"),
            bench::vocabulary_word(3000)};
}

// ROOT/Bench/db0..db3, generated unless already there.
void ensure_stores(const QString& root, int cards) {
    // With the default 200,000 cards each store gets 50,000, which at 100 cards per document makes
    // 500 documents. The lowest --cards value, 400, still gives each store one full document.
    const int per_db = cards / kDatabases;
    for (int db = 0; db < kDatabases; ++db) {
        const QString dir = root + QStringLiteral("/Bench/db%1").arg(db);
        // A store that exists is used as it is. The card count asked for matters only to stores
        // generated now.
        if (DocumentDatabase::exists_in(dir))
            continue;
        QDir().mkpath(dir);
        bench::StoreSpec spec;
        spec.cards_per_document = 100;
        spec.documents = std::max(1, per_db / spec.cards_per_document);
        // Each store has its own seed, 20261221 to 20261224, and the seeds are the same on every
        // run.
        spec.seed = 20261221 + static_cast<std::uint32_t>(db);
        const auto start = Clock::now();
        const bench::GeneratedStore store = bench::generate_store(dir, spec);
        std::printf("generated %s: %d cards in %.1f s\n", qPrintable(dir), store.cards,
                    std::chrono::duration<double>(Clock::now() - start).count());
    }
}

constexpr int kRunsPerQuery = 9;

// Times whole calls one after another on the calling thread. The number of runs is odd, so the
// sorted element at 9 / 2 = 4 has four times below it and four above.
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

// One line of the load table. The rate and latencies stay zero when no search finished.
struct Level {
    int clients = 0;
    double per_second = 0;
    double p50_ms = 0;
    double p99_ms = 0;
};

// Runs `search` from `clients` threads for `seconds`; each call is one search.
Level measure(int clients, double seconds,
              const std::function<void(int client, int round)>& search) {
    // One list per client, all created before the first thread starts. Each thread appends only to
    // its own list and the outer vector is not resized meanwhile, so no lock is needed and none
    // disturbs the timing.
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int client = 0; client < clients; ++client)
        threads.emplace_back([&, client] {
            // The flag is read only between searches, so a search under way when time runs out is
            // finished and counted. Every client starts at round 0, and therefore with the same
            // query.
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
    // Taken after the joins, so the wall time also covers the searches that ran past the deadline.
    // Dividing by the requested seconds would overstate the rate, since those searches are in the
    // count.
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const std::vector<double>& list : latencies)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    Level level;
    level.clients = clients;
    // Without a sample the percentile indexes below would point outside the vector.
    if (all.empty())
        return level;
    level.per_second = static_cast<double>(all.size()) / wall;
    level.p50_ms = all[all.size() / 2];
    // The percentiles are elements of the sorted list, without interpolation. Of 1,000 samples p50
    // is index 500 and p99 index 990; with 50 samples p99 is index 49, the slowest one.
    level.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return level;
}

// One client's kept-alive connection: requests written and replies read by
// hand, so that the connection is reused (the application's client opens a
// new one each time). Reconnects when the server closes it.
class KeepAliveClient {
public:
    // Nothing is opened here. The first post() connects, so the first search of a client includes
    // the connection.
    explicit KeepAliveClient(int port) : port_(port) {}
    ~KeepAliveClient() { disconnect(); }
    // The object owns its socket: a copy would close the same descriptor a second time.
    KeepAliveClient(const KeepAliveClient&) = delete;
    KeepAliveClient& operator=(const KeepAliveClient&) = delete;

    // The reply body of a POST, or nullopt on failure (30 s at most).
    std::optional<std::string> post(const std::string& path, const std::string& token,
                                    const std::string& body) {
        // HTTP/1.1 keeps a connection open unless one side says otherwise, so no header asks for
        // it. Content-Length is the body's size in bytes, which is what std::string::size() gives.
        const std::string request =
            "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "Authorization: Bearer " + token +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        // A reused connection may turn out to be closed only when it is written to or read from,
        // so the whole request is sent a second time on a new one. A failure to connect ends the
        // call at once, without the second attempt.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (fd_ < 0 && !connect_once())
                return std::nullopt;
            if (send_all(request)) {
                if (std::optional<std::string> reply = read_reply())
                    return reply;
            }
            disconnect(); // closed by the server between requests: once more on a new one
        }
        return std::nullopt;
    }

private:
    // Leaves fd_ either connected or at -1. The check before connect() also catches a socket()
    // that failed; setting the option on -1 merely returns an error.
    bool connect_once() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Turns off Nagle's algorithm, which may hold back a small segment until earlier data is
        // acknowledged and would add that wait to the measured latency.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            disconnect();
            return false;
        }
        return true;
    }
    void disconnect() {
        if (fd_ >= 0)
            ::close(fd_);
        // -1 marks the client as unconnected, which makes post() connect again and a second
        // disconnect() harmless. The buffer is emptied too, or bytes left from the old connection
        // would be read as the start of the next reply.
        fd_ = -1;
        pending_.clear();
    }
    bool send_all(const std::string& bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            // send() may take only part of the bytes, so the loop goes on from where it stopped.
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE would end the whole benchmark.
            const ssize_t wrote =
                ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                return false;
            sent += static_cast<size_t>(wrote);
        }
        return true;
    }
    // Collects bytes in pending_ until it holds one complete reply, then removes that reply. The
    // buffer is examined before each wait, so a reply already received in full needs no further
    // read. A status other than 200, a timeout and a closed connection all give nullopt.
    std::optional<std::string> read_reply() {
        const auto end = Clock::now() + std::chrono::seconds(30);
        for (;;) {
            const size_t head_end = pending_.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                // Header names are case-insensitive, so the search runs on a lowercased copy of
                // the head. That is why the status line is compared in lowercase below; the body
                // is taken from the untouched buffer.
                std::string head = pending_.substr(0, head_end);
                std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) {
                    return static_cast<char>(std::tolower(ch));
                });
                const size_t at = head.find("content-length:");
                // 15 is the length of "content-length:", and strtoul skips the space after it. A
                // reply without the header counts as having an empty body.
                const size_t length =
                    at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 15, nullptr, 10);
                // The 4 is the blank line that ends the head. With the head ending at 120 and a
                // length of 500, the reply is complete at 624 bytes; until then the loop reads
                // more.
                if (pending_.size() >= head_end + 4 + length) {
                    const bool ok = head.starts_with("http/1.1 200");
                    std::string body = pending_.substr(head_end + 4, length);
                    pending_.erase(0, head_end + 4 + length);
                    // Must come after the body is copied out, because disconnect() empties the
                    // buffer. The next post() then opens a new connection without first failing on
                    // this one.
                    if (head.find("connection: close") != std::string::npos)
                        disconnect();
                    return ok ? std::optional<std::string>(std::move(body)) : std::nullopt;
                }
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            // The wait is whatever remains of the 30 seconds, so the limit holds for the reply as
            // a whole and a server sending small pieces cannot extend it.
            pollfd watch{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&watch, 1, static_cast<int>(left)) <= 0)
                return std::nullopt;
            char buffer[65536];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero means the server closed the connection before the reply was complete; negative
            // is an error.
            if (got <= 0)
                return std::nullopt;
            pending_.append(buffer, static_cast<size_t>(got));
        }
    }

    int port_;
    int fd_ = -1;
    std::string pending_;
};

// A tolvaris-server program serving ROOT on a free port; the port, or 0.
int start_program(QProcess& process, const QString& program, const QString& root,
                  const QString& users) {
    QStringList args = {QStringLiteral("--library"), root,
                        QStringLiteral("--users"),   users,
                        QStringLiteral("--listen"),  QStringLiteral("127.0.0.1:0")};
    // A server that caps connections per address is told that every client here is one.
    QProcess help;
    // The help text is read first because the option is passed only to a program that lists it,
    // which lets builds without it be measured too.
    help.start(program, {QStringLiteral("--help")});
    help.waitForFinished(5000);
    if (help.readAllStandardOutput().contains("--max-connections-per-address"))
        args += {QStringLiteral("--max-connections-per-address"), QStringLiteral("4096")};
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, args);
    static const QRegularExpression kListening(QStringLiteral("Listening on http://[^:]+:(\\d+)"));
    // Output is gathered across reads, since the line with the port may arrive in pieces. The loop
    // makes at most 200 waits of up to 50 ms, about 10 seconds, and ends early if the program
    // exits.
    QByteArray out;
    for (int waited = 0; waited < 200 && process.state() != QProcess::NotRunning; ++waited) {
        process.waitForReadyRead(50);
        out += process.readAllStandardOutput();
        if (const QRegularExpressionMatch match = kListening.match(QString::fromUtf8(out));
            match.hasMatch())
            return match.captured(1).toInt();
    }
    return 0;
}

} // namespace

// Prepares the stores and one user, starts a server and logs in, then measures the same query
// texts in-process and over HTTP, first one client per query and then rising client counts. The
// exit status is 1 when the server did not start, the login failed or a request failed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Comes before any store is opened, since SQLite accepts process-wide configuration only
    // before it is initialized.
    configure_sqlite_for_threads();
    const Options options = parse_options(argc, argv);
    // Holds the users file on every run and the stores when --store is not given. It is declared
    // before the server objects and the opened stores, so its directory is removed only after they
    // are destroyed.
    QTemporaryDir temporary;
    const QString root = options.store.isEmpty() ? temporary.filePath(QStringLiteral("root"))
                                                 : QDir(options.store).absolutePath();
    ensure_stores(root, options.cards);

    const QString users = temporary.filePath(QStringLiteral("users"));
    server::add_user(users.toStdString(), kUser, kPassword);
    server::ServerConfig config;
    config.library_root = root.toStdString();
    config.users_file = users.toStdString();
    // Port 0 lets the system choose a free one. The number comes back through the callback given
    // to run().
    config.port = 0;
    config.http.max_connections_per_address = 4096;
    std::unique_ptr<server::LibraryServer> library_server;
    std::thread serving;
    QProcess program;
    // Written from the serving thread and polled by this one, hence atomic. 0 stands for not yet
    // listening.
    std::atomic<int> port{0};
    if (options.server.isEmpty()) {
        library_server = std::make_unique<server::LibraryServer>(config);
        serving = std::thread([&] { library_server->run([&](int bound) { port = bound; }); });
        while (port == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
        port = start_program(program, options.server, root, users);
        if (port == 0) {
            std::fprintf(stderr, "%s did not start\n", qPrintable(options.server));
            return 1;
        }
        std::printf("measuring %s\n", qPrintable(options.server));
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port.load());

    QStringList db_paths;
    // Opened once, before any timing, and shared by all in-process clients.
    std::vector<DocumentDatabase> stores;
    for (int db = 0; db < kDatabases; ++db) {
        db_paths.append(QStringLiteral("Bench/db%1").arg(db));
        stores.push_back(
            DocumentDatabase::open_read_only(root + QLatin1Char('/') + db_paths.last()));
    }
    const QStringList texts = queries();
    std::vector<QString> query_texts;
    // Both sides get the text in this one form, so they run the same searches. The indexes match
    // those of texts, which supplies the names printed in the table.
    for (const QString& text : texts)
        query_texts.push_back(SearchQuery(join_search_box_text(text)).raw());

    // The engine in-process: the four stores searched in parallel, as the
    // server does for one request, and the hits turned into results.
    auto local_search = [&](int, int round) {
        // Rounds cycle through the five texts: round 7 takes index 2, the third.
        const QString& text = query_texts[static_cast<size_t>(round) % query_texts.size()];
        SearchRequest request;
        request.query = text;
        // Each worker writes to its own slot, so the hits need no lock and are joined in store
        // order whichever worker ends first. A search starts four threads, so 256 clients can have
        // 1,024 workers at once.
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

    // All clients are built up front for the largest level, and smaller levels use the first ones.
    // Login and set-up therefore stay outside the timed part.
    constexpr int kMostClients = 256;
    std::vector<std::unique_ptr<ServerClient>> clients;
    for (int client = 0; client < kMostClients; ++client) {
        if (client > 0) {
            // One login; the token serves every client.
            clients.push_back(std::make_unique<ServerClient>());
            clients.back()->set_session(url, clients.front()->server_token());
            continue;
        }
        clients.push_back(std::make_unique<ServerClient>());
        const LoginOutcome login = clients.back()->_connect_to_server(url, QString::fromUtf8(kUser),
                                                                      QString::fromUtf8(kPassword));
        if (!login.ok) {
            std::fprintf(stderr, "login failed: %s\n", qPrintable(login.message));
            return 1;
        }
    }
    // Shared by all client threads of both HTTP modes and summed over the whole run.
    std::atomic<int> failures{0};
    std::atomic<long long> rows_seen{0};
    // Over HTTP: the search request and the rows read into results, without
    // the prefetch of card texts (a second request, timed on its own below).
    auto remote_search = [&](int client, int round) {
        SearchRequest request;
        request.query = query_texts[static_cast<size_t>(round) % query_texts.size()];
        request.db_paths = db_paths;
        // An exception leaving a client thread would end the program through std::terminate, so a
        // failure is counted here and reported at the end.
        try {
            const ApiReply reply = clients[static_cast<size_t>(client)]->_api_request(
                QStringLiteral("/api/search"), QStringLiteral("POST"),
                search_request_json(request));
            rows_seen += server_rows_to_results(reply.body["results"], true).size();
        } catch (const std::exception&) {
            ++failures;
        }
    };
    std::vector<std::unique_ptr<KeepAliveClient>> kept;
    for (int client = 0; client < kMostClients; ++client)
        kept.push_back(std::make_unique<KeepAliveClient>(port.load()));
    const std::string token = clients.front()->server_token().toStdString();
    // The same request and conversion into results as remote_search, so the two modes differ in
    // how the request is sent and the reply read. Each client index has its own connection, used
    // by one thread at a time.
    auto kept_alive_search = [&](int client, int round) {
        SearchRequest request;
        request.query = query_texts[static_cast<size_t>(round) % query_texts.size()];
        request.db_paths = db_paths;
        const std::optional<std::string> body = kept[static_cast<size_t>(client)]->post(
            "/api/search", token, search_request_json(request).dump());
        if (!body) {
            ++failures;
            return;
        }
        // Parsing is told not to throw: malformed text gives a discarded value, which is counted
        // as a failure.
        const ClientJson reply = ClientJson::parse(*body, nullptr, false);
        if (reply.is_discarded())
            ++failures;
        else
            rows_seen += server_rows_to_results(reply["results"], true).size();
    };

    std::printf("\n%d cards in %d stores\n\none client, per query (median of %d runs):\n",
                options.cards, kDatabases, kRunsPerQuery);
    std::printf("%-24s %8s %12s %12s %12s\n", "query", "rows", "local ms", "http ms",
                "overhead ms");
    for (size_t query = 0; query < query_texts.size(); ++query) {
        // The index is below the number of texts, so the modulo in the searches leaves it
        // unchanged and every run of a median repeats this one query.
        const int round = static_cast<int>(query);
        const double local_ms = median_ms([&] { local_search(0, round); });
        // Only the HTTP search adds to rows_seen, so the growth divided by the nine runs is the
        // rows of one search: 360 more rows mean 40 each.
        const long long before = rows_seen;
        const double remote_ms = median_ms([&] { remote_search(0, round); });
        std::printf(
            "%-24s %8lld %12.2f %12.2f %12.2f\n", qPrintable(texts[static_cast<qsizetype>(query)]),
            (rows_seen - before) / kRunsPerQuery, local_ms, remote_ms, remote_ms - local_ms);
    }
    std::printf("\nall queries in turn, %.1f s per level:\n", options.seconds);
    std::printf("%-22s %8s %12s %10s %10s\n", "mode", "clients", "searches/s", "p50 ms", "p99 ms");
    for (const int count : {1, 8, 32, 64, kMostClients}) {
        // The three modes run one after another, so they do not compete for the processor.
        const Level local = measure(count, options.seconds, local_search);
        const Level remote = measure(count, options.seconds, remote_search);
        const Level kept_alive = measure(count, options.seconds, kept_alive_search);
        for (const auto& [name, level] :
             {std::pair{"local engine", local}, std::pair{"http, new connection", remote},
              std::pair{"http, kept alive", kept_alive}})
            std::printf("%-22s %8d %12.1f %10.2f %10.2f\n", name, level.clients, level.per_second,
                        level.p50_ms, level.p99_ms);
        // Shows each level as soon as it is done, even when the output goes to a file or pipe and
        // is buffered in blocks.
        std::fflush(stdout);
    }
    if (failures > 0)
        std::printf("%d requests failed\n", failures.load());
    if (library_server) {
        // The stop comes before the join, which waits for run() to return. The thread must be
        // joined before it goes out of scope, since destroying a joinable std::thread ends the
        // program.
        library_server->stop();
        serving.join();
    } else {
        // Asks the program to end and gives it up to 3 seconds to do so.
        program.terminate();
        program.waitForFinished(3000);
    }
    return failures > 0 ? 1 : 0;
}
