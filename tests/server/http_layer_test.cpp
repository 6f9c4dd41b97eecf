// The HTTP layer against clients that misbehave: malformed and oversized
// requests, bodies that never end, headers that drip in, too many
// connections from one address. Spoken by hand over raw sockets.

#include "raw_http.h"
#include "server_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvaris::server_testing {

namespace {

using std::chrono::milliseconds;

// The longest wait for one reply or one close. It is five times the header deadline the server is
// started with here, so a reply that the deadline sets off still arrives within it.
constexpr milliseconds kWait{5000};

// A server whose headers deadline is one second, and which lets one
// address hold at most eight connections.
class HttpLayerTest : public LibraryServerTest {
protected:
    // Both limits shape the tests below: a test that holds more than eight connections at once has
    // to spread them over source addresses, and a request head left unfinished has about a second
    // to live.
    [[nodiscard]] QStringList server_args() const override {
        return {QStringLiteral("--header-timeout"), QStringLiteral("1"),
                QStringLiteral("--max-connections-per-address"), QStringLiteral("8")};
    }
    // Reuses the token the fixture's client already holds. The string ends its own header line, so
    // a caller adds one more "\r\n" to end the head.
    [[nodiscard]] std::string bearer() const {
        return "Authorization: Bearer " + client_->server_token().toStdString() + "\r\n";
    }
    // Goes through the ordinary client, not a raw connection, and counts an empty result list as a
    // failure, so a server that answers but finds nothing does not pass.
    [[nodiscard]] bool search_works() {
        SearchRequest request;
        request.query = QStringLiteral("storage");
        request.db_paths = {QStringLiteral("NDT/Backfiles [NDT]/Aff")};
        const ServerSearchOutcome outcome = client_->_perform_search_server(request);
        return outcome.ok && !outcome.results.isEmpty();
    }
};

// `name` becomes the end of the test's name, and `error` is pasted between quotes into the
// expected JSON without escaping, so it must hold no quote or backslash.
struct BadRequestCase {
    const char* name;
    std::string request;
    int status;
    const char* error;
};

class BadRequestTest : public HttpLayerTest,
                       public ::testing::WithParamInterface<BadRequestCase> {};

// No request here carries a token, so each of these answers has to come without a login, the 404
// and the 405 included.
TEST_P(BadRequestTest, GetsItsOwnAnswer) {
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.send(GetParam().request));
    const std::string reply = connection.read_reply(kWait);
    EXPECT_EQ(status_of(reply), GetParam().status) << reply;
    // The body is compared as exact text: another field, or a space after the colon, would fail
    // the test.
    EXPECT_EQ(body_of_reply(reply), std::string("{\"error\":\"") + GetParam().error + "\"}");
}

// The same 20000 bytes of padding give 414 in the request line and 431 in a header. The long
// target names no served path either, so its length is judged before the path is looked up. In
// BadChunk, "zz" is no hexadecimal number and cannot be a chunk size.
INSTANTIATE_TEST_SUITE_P(
    Requests, BadRequestTest,
    ::testing::Values(
        BadRequestCase{"NotHttp", "hello there\r\n\r\n", 400, "Malformed request"},
        BadRequestCase{"LongTarget",
                       "GET /api/" + std::string(20000, 'x') + " HTTP/1.1\r\nHost: a\r\n\r\n", 414,
                       "Request line too long"},
        BadRequestCase{"HugeHeaders",
                       "GET /api/health HTTP/1.1\r\nX-Big: " + std::string(20000, 'x') + "\r\n\r\n",
                       431, "Request headers too large"},
        BadRequestCase{"BadChunk",
                       "POST /api/login HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "zz\r\n",
                       400, "Malformed request body"},
        BadRequestCase{"UnknownPath", "GET /api/nothing HTTP/1.1\r\nHost: a\r\n\r\n", 404,
                       "Not found"},
        BadRequestCase{"WrongMethod", "GET /api/login HTTP/1.1\r\nHost: a\r\n\r\n", 405,
                       "Method not allowed"}),
    [](const ::testing::TestParamInfo<BadRequestCase>& info) {
        // GoogleTest takes only letters, digits and underscores here and wants each name once; the
        // first case runs as Requests/BadRequestTest.GetsItsOwnAnswer/NotHttp.
        return std::string(info.param.name);
    });

TEST_F(HttpLayerTest, BodiesAreRefusedBeforeTheyAreRead) {
    // An anonymous chunked login that would never end: 413 after the first chunks.
    RawConnection chunked(server_->port());
    ASSERT_TRUE(
        chunked.send("POST /api/login HTTP/1.1\r\nHost: a\r\n"
                     "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"));
    // Chunk sizes are hexadecimal: 10000 is 65536, the same as the 0x10000 spaces that follow, so
    // the framing is valid and only the total size can be at fault.
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    // At most 64 chunks, 4 MiB in all. A failed send ends the loop without failing the test,
    // because the server may close while the client is still writing.
    for (int sent = 0; sent < 64 && chunked.send(chunk); ++sent) {
    }
    const std::string refused = chunked.read_reply(kWait);
    EXPECT_EQ(status_of(refused), 413) << refused;
    EXPECT_TRUE(chunked.closed_within(kWait));

    // Declared lengths over the cap, a path nothing serves, a missing token:
    // each answered at once, without a byte of the body sent.
    const std::vector<std::pair<std::string, int>> cases = {
        {"POST /api/search HTTP/1.1\r\nHost: a\r\nContent-Length: 104857600\r\n\r\n", 413},
        {"POST /api/nowhere HTTP/1.1\r\nHost: a\r\nContent-Length: 52428800\r\n\r\n", 404},
        {"POST /api/search HTTP/1.1\r\nHost: a\r\nContent-Length: 500000\r\n\r\n", 401},
        {"POST /api/cards HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", 401},
    };
    // The statuses show the order of the checks: 100 MiB without a token is a 413, so size comes
    // before the token, while 500000 bytes pass the size check and meet the 401.
    for (const auto& [head, status] : cases) {
        SCOPED_TRACE(head);
        RawConnection connection(server_->port());
        ASSERT_TRUE(connection.send(head));
        EXPECT_EQ(status_of(connection.read_reply(kWait)), status);
        // If the connection stayed open, body bytes sent late would be read as the start of the
        // next request.
        EXPECT_TRUE(connection.closed_within(kWait)) << "the unread body ends the connection";
    }
    EXPECT_TRUE(search_works());
}

TEST_F(HttpLayerTest, AKeptAliveConnectionServesRequestInTurnAndPipelined) {
    RawConnection connection(server_->port());
    const std::string health = "GET /api/health HTTP/1.1\r\nHost: a\r\n" + bearer() + "\r\n";
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(connection.send(health));
        const std::string reply = connection.read_reply(kWait);
        EXPECT_EQ(status_of(reply), 200) << reply;
        EXPECT_EQ(body_of_reply(reply), "{\"status\":\"ok\"}");
    }
    // Both requests leave in one send, so the replies may arrive together; each read has to take
    // exactly one of them.
    ASSERT_TRUE(connection.send(health + health));
    EXPECT_EQ(status_of(connection.read_reply(kWait)), 200);
    EXPECT_EQ(status_of(connection.read_reply(kWait)), 200);
}

TEST_F(HttpLayerTest, ALogNobodyReadsDoesNotStopTheServer) {
    // The fixture reads the server's output only when asked: its pipe fills
    // after a thousand or so request lines.
    RawConnection connection(server_->port());
    const std::string health = "GET /api/health HTTP/1.1\r\nHost: a\r\n" + bearer() + "\r\n";
    std::string batch;
    for (int idx = 0; idx < 100; ++idx)
        batch += health;
    int answered = 0;
    // Both loops go on only while no reply has failed. If reply 56 of round 2 fails, `answered`
    // stays at 256, the inner loop wants 257 and the outer one 300, so a stuck server costs one
    // wait and not thousands.
    for (int round = 0; round < 30 && answered == round * 100; ++round) {
        ASSERT_TRUE(connection.send(batch));
        for (int idx = 0; idx < 100 && answered == round * 100 + idx; ++idx)
            answered += status_of(connection.read_reply(kWait)) == 200 ? 1 : 0;
    }
    EXPECT_EQ(answered, 3000);
    EXPECT_TRUE(search_works());
}

TEST_F(HttpLayerTest, DrippingHeadersAreCutOffWhileSearchesGoOn) {
    // More dripping clients than the server has workers, each from an address of its own.
    std::vector<RawConnection> drips;
    for (int idx = 0; idx < 40; ++idx) {
        drips.emplace_back(server_->port(), "127.0.1." + std::to_string(idx + 1));
        ASSERT_TRUE(drips.back().connected());
        // Only the request line is sent, and the blank line that would end the head does not
        // follow.
        ASSERT_TRUE(drips.back().send("GET /api/health HTTP/1.1\r\n"));
    }
    const auto start = std::chrono::steady_clock::now();
    int closed = 0;
    // Each client sends a line about every quarter second, so a deadline that started afresh with
    // each line would not run out; it has to cover the head as a whole.
    for (int line = 0; line < 12 && closed < static_cast<int>(drips.size()); ++line) {
        EXPECT_TRUE(search_works());
        // Counted anew on each pass, since a closed connection fails its send again every time.
        closed = 0;
        for (RawConnection& drip : drips)
            closed += drip.send("X-Drip: " + std::to_string(line) + "\r\n") ? 0 : 1;
        std::this_thread::sleep_for(milliseconds(250));
    }
    // A first send after the server's close can still succeed locally, so the count above may lag;
    // the close itself is checked here.
    for (RawConnection& drip : drips)
        EXPECT_TRUE(drip.closed_within(milliseconds(2000)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

TEST_F(HttpLayerTest, OneAddressHoldsAtMostItsShareOfConnections) {
    std::vector<RawConnection> held;
    // Each connection completes a request first, so the server has surely counted all eight before
    // the ninth arrives.
    for (int idx = 0; idx < 8; ++idx) {
        held.emplace_back(server_->port(), "127.0.2.1");
        ASSERT_TRUE(
            held.back().send("GET /api/health HTTP/1.1\r\nHost: a\r\n" + bearer() + "\r\n"));
        ASSERT_EQ(status_of(held.back().read_reply(kWait)), 200);
    }
    // The ninth sends nothing: the refusal answers the connection itself, not a request.
    RawConnection one_more(server_->port(), "127.0.2.1");
    const std::string refused = one_more.read_reply(kWait);
    EXPECT_EQ(status_of(refused), 503) << refused;
    EXPECT_EQ(body_of_reply(refused), "{\"error\":\"Too many connections\"}");

    RawConnection elsewhere(server_->port(), "127.0.2.2");
    ASSERT_TRUE(elsewhere.send("GET /api/health HTTP/1.1\r\nHost: a\r\n" + bearer() + "\r\n"));
    EXPECT_EQ(status_of(elsewhere.read_reply(kWait)), 200);
    held.clear();
    // The server learns of the closes on its own time, so it gets a moment before the address is
    // tried again.
    std::this_thread::sleep_for(milliseconds(200));
    RawConnection again(server_->port(), "127.0.2.1");
    ASSERT_TRUE(again.send("GET /api/health HTTP/1.1\r\nHost: a\r\n" + bearer() + "\r\n"));
    EXPECT_EQ(status_of(again.read_reply(kWait)), 200) << "closed connections free their place";
}

} // namespace

} // namespace tolvaris::server_testing
