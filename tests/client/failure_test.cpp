// Every way a server can fail the client, with the message the user sees:
// the client never crashes and never waits past its time-out.

#include "fake_server.h"

#include "client/server_client.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tolvaris::client_testing {

namespace {

using Json = nlohmann::ordered_json;

// Short time-outs keep the silent-server cases quick.
constexpr ClientTimeouts kShort{700, 700};

// FailingServer turns each value into a server: Silent and Refused get their own branches, and the
// others become a reply from a FakeServer. Huge has no case label and is served by the default
// branch, so a new value without a label would also send the huge reply.
enum class Failure {
    Unauthorized,
    ServerError,
    Throttled,
    NoServerBehindBalancer,
    Malformed,
    Huge,
    Silent,
    Refused
};

struct FailureCase {
    const char* name;
    Failure failure;
    const char* login_message;  // exact, or the beginning when it ends with "*"
    const char* search_message; // the same for a search
};

// "Cannot reach server: *" loses its star and is then compared as a beginning, which leaves room
// for details that vary between systems. Without a star the whole message must be equal.
bool matches(const QString& message, const char* expected) {
    const QString pattern = QString::fromUtf8(expected);
    if (pattern.endsWith(QLatin1Char('*')))
        return message.startsWith(pattern.chopped(1));
    return message == pattern;
}

// A server that fails every request the given way; its URL.
class FailingServer {
public:
    // By the time the constructor returns, url_ is set and any server it needs is running, so a
    // test can use the address at once.
    explicit FailingServer(Failure failure) {
        if (failure == Failure::Silent) {
            silent_ = std::make_unique<SilentServer>();
            url_ = silent_->url();
            return;
        }
        if (failure == Failure::Refused) {
            // No server object is made here. Both pointers stay null and the address is all there
            // is.
            url_ = refused_url();
            return;
        }
        fake_ = std::make_unique<FakeServer>();
        // The failure is captured by value because the handler is called after the constructor has
        // returned, when its parameter no longer exists.
        const auto reply = [failure](const httplib::Request&, httplib::Response& response) {
            switch (failure) {
            case Failure::Unauthorized:
                response.status = 401;
                response.set_content(R"({"error":"no"})", "application/json");
                break;
            case Failure::ServerError:
                response.status = 500;
                response.set_content("oops", "text/plain");
                break;
            case Failure::Throttled:
                response.status = 429;
                // The client has to join this header to the error text from the body: 42 becomes
                // "(try again in 42 s)" after "Too many failed logins".
                response.set_header("Retry-After", "42");
                response.set_content(R"({"error":"Too many failed logins"})", "application/json");
                break;
            case Failure::NoServerBehindBalancer:
                // A balancer's own page: no JSON, no Retry-After.
                response.status = 503;
                response.set_content("<html><body><h1>503 Service Unavailable</h1></body></html>",
                                     "text/html");
                break;
            case Failure::Malformed:
                // No status is set, so httplib answers 200 and the client can notice the failure
                // only by parsing. The cut-off text already contains a token, and the login test
                // checks that none of it is kept.
                response.set_content(R"({"token": "abc", "results": [)", "application/json");
                break;
            // Only Huge arrives here, since Silent and Refused returned earlier. Its 50 MB are
            // well above the 32 MB named in the expected message.
            default:
                // 50 MB of a valid JSON string.
                response.set_content("\"" + std::string(50 * 1024 * 1024, 'x') + "\"",
                                     "application/json");
                break;
            }
        };
        // The same handler answers all four paths, so the failure does not depend on which request
        // the client sends first. Building a std::string makes the comparison look at the text and
        // not at two pointers.
        for (const char* path : {"/api/login", "/api/search", "/api/cards", "/api/health"})
            fake_->on(path == std::string("/api/health") ? "GET" : "POST", path, reply);
        fake_->start();
        url_ = fake_->url();
    }
    // The reference points into this object, so the FailingServer must outlive its use.
    [[nodiscard]] const QString& url() const { return url_; }

private:
    std::unique_ptr<FakeServer> fake_;
    std::unique_ptr<SilentServer> silent_;
    QString url_;
};

} // namespace

// The three tests below run once for each of the eight cases, 24 runs in all. The fixture holds no
// state: each run makes its own server and client.
class ClientFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ClientFailureTest, LoginReportsTheFailureAndChangesNothing) {
    const FailingServer server(GetParam().failure);
    ServerClient client(kShort);
    QElapsedTimer timer;
    timer.start();
    const LoginOutcome login =
        client._connect_to_server(server.url(), QStringLiteral("bob"), QStringLiteral("pw"));
    // The bound is looser than the 700 ms time-outs, so a slow machine does not fail the test, but
    // a client that hangs does.
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(login.ok);
    EXPECT_TRUE(matches(login.message, GetParam().login_message)) << login.message.toStdString();
    // A failed login must leave the client as it was when new: not connected, and with no address,
    // token or ping time that a later call could pick up.
    EXPECT_FALSE(client.server_connected());
    EXPECT_TRUE(client.server_url().isEmpty());
    EXPECT_TRUE(client.server_token().isEmpty());
    EXPECT_FALSE(client.last_ping_ms().has_value());
}

TEST_P(ClientFailureTest, SearchReportsTheFailure) {
    const FailingServer server(GetParam().failure);
    ServerClient client(kShort);
    // The session is set by hand, because a login against this server would fail and the search
    // would never be reached.
    client.set_session(server.url(), QStringLiteral("tok"));
    client.set_server_connected(true);
    QElapsedTimer timer;
    timer.start();
    const ServerSearchOutcome outcome = client._perform_search_server({});
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.results.isEmpty());
    EXPECT_TRUE(matches(outcome.error, GetParam().search_message)) << outcome.error.toStdString();
    // Only the 401 reply ends the session. After a 500, a 503 or a time-out the client still
    // counts as connected, so a passing fault does not force a new login.
    const bool expired = GetParam().failure == Failure::Unauthorized;
    EXPECT_EQ(outcome.session_expired, expired);
    EXPECT_EQ(client.server_connected(), !expired);
    EXPECT_EQ(client.server_token(), QStringLiteral("tok")) << "the token stays for the next start";
}

TEST_P(ClientFailureTest, CardFetchLogsTheFailureAndGivesNothing) {
    const FailingServer server(GetParam().failure);
    ServerClient client(kShort);
    client.set_session(server.url(), QStringLiteral("tok"));
    ::testing::internal::CaptureStdout();
    const std::map<CardKey, QString> texts = client._fetch_cards_server({{QStringLiteral("A"), 1}});
    // This call also ends the capture. It comes before the checks, so their own output goes to the
    // console again.
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(texts.empty());
    // rfind with position 0 can match only at the very start, so this tests how the text begins.
    // Anything printed before the tag would fail it.
    EXPECT_EQ(console.rfind("[CARD FETCH ERROR] ", 0), 0u) << console;
}

// The login message comes first and the search message second. They differ only for WrongPassword
// and ServerError. The 700 ms in the NeverAnswers row comes from kShort, so the two must be
// changed together.
INSTANTIATE_TEST_SUITE_P(
    Failures, ClientFailureTest,
    ::testing::Values(
        FailureCase{"WrongPassword", Failure::Unauthorized, "Invalid username or password",
                    "Server session expired. Click Database to reconnect."},
        FailureCase{"ServerError", Failure::ServerError, "HTTP 500", "Server error: HTTP 500"},
        FailureCase{"Throttled", Failure::Throttled, "Too many failed logins (try again in 42 s)",
                    "Too many failed logins (try again in 42 s)"},
        FailureCase{"NoServerBehindBalancer", Failure::NoServerBehindBalancer,
                    "No library server is available just now",
                    "No library server is available just now"},
        FailureCase{"MalformedJson", Failure::Malformed, "Malformed server reply: *",
                    "Malformed server reply: *"},
        FailureCase{"FiftyMegabytes", Failure::Huge, "Server reply too large (over 32 MB)",
                    "Server reply too large (over 32 MB)"},
        FailureCase{"NeverAnswers", Failure::Silent,
                    "Timed out after 700 ms waiting for the server",
                    "Timed out after 700 ms waiting for the server"},
        FailureCase{"Refused", Failure::Refused, "Cannot reach server: *",
                    "Cannot reach server: *"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The ending .invalid is reserved and never resolves, so this tests the name lookup, while the
// Refused case has an address but gets no connection.
TEST(ClientFailure, AnUnknownHostIsANetworkError) {
    ServerClient client(kShort);
    const LoginOutcome login = client._connect_to_server(
        QStringLiteral("http://no-such-host.invalid"), QStringLiteral("bob"), QStringLiteral("pw"));
    EXPECT_FALSE(login.ok);
    EXPECT_TRUE(login.message.startsWith(QStringLiteral("Cannot reach server: ")))
        << login.message.toStdString();
}

// Both replies are valid JSON of the wrong shape. Unlike the cut-off reply above, that counts as
// an empty answer and not as an error, so ok stays true.
TEST(ClientFailure, AReplyThatIsNoObjectGivesNoResults) {
    FakeServer server;
    server.on("POST", "/api/search", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"([1, 2, 3])", "application/json");
    });
    server.on("POST", "/api/cards", [](const httplib::Request&, httplib::Response& response) {
        // Each entry is unusable in its own way: no id, no db, not an object, and an id that is
        // text. The last one resembles the requested card A/1, yet "1" is not accepted for the
        // number 1.
        response.set_content(R"({"results": [{"db": "A"}, {"id": 1}, 7, {"db": "A", "id": "1"}]})",
                             "application/json");
    });
    server.start();
    ServerClient client(kShort);
    client.set_session(server.url(), QStringLiteral("tok"));
    const ServerSearchOutcome outcome = client._perform_search_server({});
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.results.isEmpty());
    EXPECT_TRUE(client._fetch_cards_server({{QStringLiteral("A"), 1}}).empty());
}

} // namespace tolvaris::client_testing
