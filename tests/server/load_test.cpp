// The real server under load and attack: searches keep their speed while
// idle and dripping connections pile up, huge chunked bodies are refused in
// bounded memory. `make test` runs a short form (a few seconds);
// TOLVARIS_LOAD=full (`make test-load`) runs the full one: 1,000 idle and
// 100 dripping connections while 8 clients search for 20 s, 8 bodies of
// 128 MB.

#include "raw_http.h"
#include "server_fixture.h"

#include "search/search_query.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace tolvaris::server_testing {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Filled by position in scale(), so the order of the fields matters. `body_bytes` is the size of
// each body, not of all together.
struct Scale {
    int idle;
    int dripping;
    int searchers;
    std::chrono::seconds search_time;
    int bodies;
    size_t body_bytes;
};

// Any value other than "full", or none, gives the short form. The shifts count in MiB: 16u << 20
// is 16777216 bytes.
Scale scale() {
    const char* mode = std::getenv("TOLVARIS_LOAD");
    if (mode && std::string(mode) == "full")
        return {1000, 100, 8, std::chrono::seconds(20), 8, 128u << 20};
    return {200, 30, 8, std::chrono::seconds(3), 8, 16u << 20};
}

// Judged by the number of idle connections, so lowering the full form below 1000 would also switch
// the test to its looser latency bound.
bool full_scale() {
    return scale().idle >= 1000;
}

// Room for the test's own descriptors: a thousand connections and more.
void raise_descriptor_limit() {
    // Lifts the soft limit to the hard one, which needs no privilege. A failure is passed over
    // here and would show later as connections that do not open.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// Peak resident memory of a process, from /proc, in bytes.
size_t peak_memory(qint64 pid) {
    // Returns 0 if the process is gone or the line is missing, which the caller has to tell from a
    // real figure. The kernel gives the value in kB: "VmHWM:   51200 kB" is cut to "51200" and
    // becomes 52428800 bytes.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return static_cast<size_t>(line.mid(6).trimmed().split(' ').front().toULongLong()) *
                   1024;
    return 0;
}

// Spread over many loopback addresses, as many clients would be; `group`
// keeps the idle, dripping and attacking connections apart.
std::string source_address(int group, int idx) {
    return "127." + std::to_string(10 + group) + "." + std::to_string(idx / 50) + "." +
           std::to_string(idx % 50 + 1);
}

class LoadTest : public LibraryServerTest {
protected:
    void SetUp() override {
        // Comes first because a child process inherits the limit in force when it starts, and the
        // server needs descriptors for its side of the connections too.
        raise_descriptor_limit();
        LibraryServerTest::SetUp();
    }
    [[nodiscard]] QString server_log_file() const override {
        return home_.filePath(QStringLiteral("server.log"));
    }
    [[nodiscard]] std::string health_request() const {
        return "GET /api/health HTTP/1.1\r\nHost: a\r\nAuthorization: Bearer " +
               client_->server_token().toStdString() + "\r\n\r\n";
    }
};

} // namespace

TEST_F(LoadTest, IdleAndDrippingConnectionsLeaveSearchesTheirSpeed) {
    const Scale load = scale();
    // Kept-alive connections that have had their answer and now wait.
    std::vector<RawConnection> idle;
    // Each connection completes a request before it goes quiet, so it waits between requests and
    // not inside an unfinished head.
    for (int idx = 0; idx < load.idle; ++idx) {
        idle.emplace_back(server_->port(), source_address(0, idx));
        ASSERT_TRUE(idle.back().send(health_request()));
        ASSERT_EQ(status_of(idle.back().read_reply(milliseconds(5000))), 200) << idx;
    }
    // Connections that send one header line a second and never finish;
    // each one the server cuts off is replaced by a new one.
    std::atomic<bool> stop{false};
    std::atomic<int> cut_off{0};
    // The thread works on this function's locals by reference and is joined further down. An
    // ASSERT that returned in between would destroy a running thread object and end the whole
    // program, so the checks there wait until after the join.
    std::thread dripper([&] {
        std::vector<RawConnection> drips;
        int opened = 0;
        while (!stop) {
            for (RawConnection& drip : drips)
                if (!drip.send("X-Drip: still here\r\n")) {
                    ++cut_off;
                    drip = RawConnection(server_->port(), source_address(1, opened++ % 200));
                    drip.send("GET /api/health HTTP/1.1\r\n");
                }
            // Does its work on the first pass, when the list is still empty.
            while (static_cast<int>(drips.size()) < load.dripping) {
                drips.emplace_back(server_->port(), source_address(1, opened++ % 200));
                drips.back().send("GET /api/health HTTP/1.1\r\n");
            }
            // One second, slept in tenths so that `stop` is noticed soon and the join does not
            // wait long.
            for (int tick = 0; tick < 10 && !stop; ++tick)
                std::this_thread::sleep_for(milliseconds(100));
        }
    });

    std::mutex mutex; // guards latencies and failures
    std::vector<double> latencies;
    int failures = 0;
    const QStringList queries = {QStringLiteral("storage"), QStringLiteral("pollinator"),
                                 QStringLiteral("transit"), QStringLiteral("grid")};
    std::vector<std::thread> searchers;
    // One end time for all searchers; a search begun before it is still finished and counted.
    const auto until = Clock::now() + load.search_time;
    for (int searcher = 0; searcher < load.searchers; ++searcher)
        searchers.emplace_back([&, searcher] {
            // Each thread has a client of its own and takes over the fixture's token, so no login
            // falls into the measurement.
            ServerClient client;
            client.set_session(server_->url(), client_->server_token());
            for (int round = 0; Clock::now() < until; ++round) {
                SearchRequest request;
                // Shifts the word by searcher and round: searcher 3 in round 2 takes index 5 % 4 =
                // 1, "pollinator". Searchers in the same round thus ask for different words.
                request.query = SearchQuery(join_search_box_text(
                                                queries.at((searcher + round) % queries.size())))
                                    .raw();
                request.emphasized_only = false;
                request.db_paths = {QStringLiteral("NDT/Backfiles [NDT]/Aff"),
                                    QStringLiteral("NDT/Backfiles [NDT]/Neg"),
                                    QStringLiteral("NDT/Misc"), QStringLiteral("Other/Transit")};
                const auto begin = Clock::now();
                bool ok = false;
                // An exception leaving a thread would end the program, so it becomes a failed
                // search, and its time is still recorded.
                try {
                    const ApiReply reply =
                        client._api_request(QStringLiteral("/api/search"), QStringLiteral("POST"),
                                            search_request_json(request));
                    ok = !reply.body["results"].empty();
                } catch (const std::exception&) {
                }
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                // Taken only after the search is over; held any earlier, it would make the
                // searchers wait for one another and spoil the figures.
                const std::lock_guard lock(mutex);
                latencies.push_back(ms);
                failures += ok ? 0 : 1;
            }
        });
    for (std::thread& searcher : searchers)
        searcher.join();
    // Set only once all searchers are done, so the dripping lasts through the whole measurement.
    stop = true;
    dripper.join();

    // The figures below index into the list, and size() - 1 would wrap around on an empty one.
    ASSERT_FALSE(latencies.empty());
    EXPECT_EQ(failures, 0);
    std::sort(latencies.begin(), latencies.end());
    const double p50 = latencies[latencies.size() / 2];
    // Of 1000 sorted times this is the one at index 990, so nine are slower or equal.
    const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    std::printf("%zu searches beside %d idle and %d dripping connections: p50 %.1f ms, "
                "p99 %.1f ms; %d dripping connections cut off\n",
                latencies.size(), load.idle, load.dripping, p50, p99, cut_off.load());
    if (full_scale()) {
        EXPECT_LT(p99, 100.0);
    } else {
        EXPECT_LT(p99, 2000.0) << "searches wait for connections that do nothing";
    }
    // Three seconds of the short form may be over before a deadline is, so only the full form
    // counts the cut-offs.
    if (load.search_time > std::chrono::seconds(6)) {
        EXPECT_GE(cut_off.load(), load.dripping) << "dripping headers past their deadline";
    }

    // The idle connections were kept, and still answer.
    int answered = 0;
    // A connection the server has dropped fails either its send or its read and is missing from
    // the count.
    for (RawConnection& connection : idle)
        if (connection.send(health_request()) &&
            status_of(connection.read_reply(milliseconds(5000))) == 200)
            ++answered;
    EXPECT_EQ(answered, load.idle);
}

TEST_F(LoadTest, HugeChunkedBodiesAreRefusedInBoundedMemory) {
    const Scale load = scale();
    // Hexadecimal 100000 is 1048576, so each chunk carries 1 MiB: 16 for a body in the short form,
    // 128 in the full one.
    const std::string chunk = "100000\r\n" + std::string(0x100000, '{') + "\r\n";
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (int sender = 0; sender < load.bodies; ++sender)
        senders.emplace_back([&, sender] {
            RawConnection connection(server_->port(), source_address(2, sender));
            connection.send("POST /api/login HTTP/1.1\r\nHost: a\r\n"
                            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
            // As a client that reads while it sends: stop once the answer is there.
            std::string reply;
            for (size_t sent = 0; sent < load.body_bytes && reply.empty(); sent += 0x100000) {
                // A failed send is no verdict yet: the answer may already have arrived, so it is
                // read after the loop.
                if (!connection.send(chunk))
                    break;
                // A wait of zero only looks whether an answer is there, so the sending does not
                // pause.
                reply = connection.read_reply(milliseconds(0));
            }
            if (reply.empty())
                reply = connection.read_reply(milliseconds(5000));
            if (status_of(reply) == 413)
                ++refused;
        });
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(refused.load(), load.bodies);
    // The kernel keeps the highest value since the process started, so one reading at the end
    // covers all the senders. In the full form the bodies come to 8 times 128 MiB, 1024 MiB
    // against the 200 allowed.
    const size_t peak = peak_memory(server_->pid());
    std::printf("%d chunked bodies of %zu MB refused; server peak memory %zu MB\n", load.bodies,
                load.body_bytes >> 20, peak >> 20);
    // Zero would mean that the figure could not be read, and it would pass the upper bound
    // unnoticed.
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, 200u << 20);
    EXPECT_EQ(client_->check_health(), QStringLiteral("ok"));
}

} // namespace tolvaris::server_testing
