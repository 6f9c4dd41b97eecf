// What the client puts on the wire, as a stand-in server receives it.

#include "fake_server.h"

#include "client/server_client.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <thread>

namespace tolvaris::client_testing {

namespace {

using Json = nlohmann::ordered_json;

void reply_json(httplib::Response& response, const Json& body) {
    response.set_content(body.dump(), "application/json");
}

// Packs the data into one gzip member with a single deflate call, so the output buffer has to hold
// the whole result from the start. The EXPECT checks report a zlib failure in the running test but
// do not stop the function.
std::string gzip(const std::string& data) {
    z_stream stream{};
    // 15 is the largest window, 32 KiB; adding 16 makes zlib write a gzip header and trailer
    // instead of its own format. The search handler labels the reply "Content-Encoding: gzip", and
    // the zlib format would not match that label.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    // deflateBound depends on the settings made by deflateInit2, so it comes after it. It gives an
    // upper limit for compression in one pass; the 32 further bytes are spare room.
    std::string packed(deflateBound(&stream, data.size()) + 32, '\0');
    // zlib declares next_in without const unless ZLIB_CONST is set; deflate reads the input and
    // does not change it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    // Z_STREAM_END means that the whole input went in and the trailer is written. Z_OK here would
    // mean that the output buffer ran out first.
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Drops the unused zero bytes behind the trailer, which would otherwise be sent as part of the
    // body.
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

// Tells a missing header from one that is present but empty; header() below returns an empty
// string for both. Header names match without regard to case.
bool has(const RecordedRequest& request, const char* header) {
    return request.headers.find(header) != request.headers.end();
}

std::string header(const RecordedRequest& request, const char* name) {
    const auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string() : found->second;
}

// gtest builds a new fixture for each test, so a test starts with its own server, an empty record
// of requests and no search rows. Tests change search_rows_ and gzip_search_ while no request is
// running, because the handler reads them without a lock.
class FramingTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.on("POST", "/api/login", [](const httplib::Request&, httplib::Response& response) {
            reply_json(response, Json{{"token", "tok-123"}});
        });
        server_.on("GET", "/api/health", [](const httplib::Request&, httplib::Response& response) {
            reply_json(response, Json{{"status", "ok"}});
        });
        // Reads the members when a request arrives, not when SetUp runs, so rows that a test adds
        // later are in the reply.
        server_.on("POST", "/api/search",
                   [this](const httplib::Request&, httplib::Response& response) {
                       const std::string body = Json{{"results", search_rows_}}.dump();
                       if (!gzip_search_) {
                           response.set_content(body, "application/json");
                           return;
                       }
                       response.set_header("Content-Encoding", "gzip");
                       response.set_content(gzip(body), "application/json");
                   });
        server_.on("POST", "/api/cards",
                   [](const httplib::Request& request, httplib::Response& response) {
                       // Every requested card, in reverse order: the client matches by (db, id).
                       Json results = Json::array();
                       // The parsed document is a temporary that ends with this statement, so the
                       // items are copied out of it.
                       const Json items = Json::parse(request.body)["items"];
                       // Items 1, 2, 3 come back as 3, 2, 1, so pairing by position would give
                       // card 1 the text "#### card 3".
                       for (auto item = items.rbegin(); item != items.rend(); ++item)
                           results.push_back(
                               Json{{"db", (*item)["db"]},
                                    {"id", (*item)["id"]},
                                    {"section_markdown", "#### card " + (*item)["id"].dump()}});
                       reply_json(response, Json{{"results", results}});
                   });
        server_.on("GET", "/api/doc", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string("PK\x03\x04\x00binary", 11),
                                 "application/octet-stream");
        });
        server_.start();
    }

    // A function that returns a value cannot use ASSERT, so an empty record is reported by EXPECT
    // and a blank request is returned. Without that fallback, back() on an empty vector would be
    // undefined behaviour.
    [[nodiscard]] RecordedRequest last_request() {
        const std::vector<RecordedRequest> requests = server_.requests();
        EXPECT_FALSE(requests.empty());
        return requests.empty() ? RecordedRequest{} : requests.back();
    }

    FakeServer server_;
    Json search_rows_ = Json::array();
    bool gzip_search_ = false;
};

// Gives the row one matched term, since rows without terms are dropped, and a file and tag of its
// own for each id, since a repeated tag in one document is dropped as well. There is no
// fingerprint, so the rows do not count as copies of one another.
Json card_row(int id, const std::string& db, int match_count, int year) {
    return Json{{"id", id},
                {"file_path", db + "/doc" + std::to_string(id) + ".docx"},
                {"h4_header_raw", "tag " + std::to_string(id)},
                {"citation_year", year},
                {"matched_terms", {"tax"}},
                {"match_count", match_count},
                {"_db_path", db}};
}

} // namespace

TEST_F(FramingTest, LoginSendsTheCredentialsAsAsciiJsonAndSetsTheSession) {
    ServerClient client;
    // Starts at -1, which is no duration, so that a sink that was not called shows up against a
    // measured ping_ms.
    std::atomic<int> pinged{-1};
    client.set_ping_sink([&pinged](int ms) { pinged = ms; });
    const LoginOutcome login = client._connect_to_server(server_.url(), QStringLiteral("bob"),
                                                         QStringLiteral(" pässwörd 🔑 "));
    ASSERT_TRUE(login.ok) << login.message.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+ms$")).match(login.message).hasMatch())
        << login.message.toStdString();
    EXPECT_EQ(pinged.load(), login.ping_ms);
    EXPECT_EQ(client.server_url(), server_.url());
    EXPECT_EQ(client.server_token(), QStringLiteral("tok-123"));
    EXPECT_TRUE(client.server_connected());

    const RecordedRequest request = last_request();
    EXPECT_EQ(request.method, "POST");
    // The raw literal holds the escapes as text. The spaces around the password must survive. The
    // key symbol, U+1F511, goes out as a surrogate pair: 0x1F511 - 0x10000 = 0xF511, whose upper
    // bits 0x3D give d83d and lower ten bits 0x111 give dd11.
    EXPECT_EQ(request.body, R"({"username":"bob","password":" p\u00e4ssw\u00f6rd \ud83d\udd11 "})");
    EXPECT_EQ(header(request, "Content-Type"), "application/json");
    EXPECT_FALSE(has(request, "Authorization"));
}

TEST_F(FramingTest, RequestsCarryTheBearerTokenAndJsonTypeAndABodyOnlyWithData) {
    ServerClient client;
    // Sets address and token without a login request, so the first request on record is the health
    // check.
    client.set_session(server_.url(), QStringLiteral("tok-123"));
    EXPECT_EQ(client.check_health(), QStringLiteral("ok"));
    RecordedRequest request = last_request();
    EXPECT_EQ(header(request, "Authorization"), "Bearer tok-123");
    EXPECT_EQ(header(request, "Content-Type"), "application/json");
    EXPECT_TRUE(request.body.empty());

    (void)client._api_request(QStringLiteral("/api/search"), QStringLiteral("POST"),
                              Json::object());
    EXPECT_TRUE(last_request().body.empty()) << "an empty map sends no body";

    SearchRequest search;
    search.query = QStringLiteral("\"climate change\" AND café");
    search.db_paths = {QStringLiteral("NDT/Aff"), QStringLiteral("Other/Misc")};
    search.scope = SearchScope::blocks;
    search.sort = SortMode::Date;
    ASSERT_TRUE(client._perform_search_server(search).ok);
    request = last_request();
    // Compared as text, so the member names, their order and the values of fields the test left
    // alone, such as max_results, are fixed too.
    EXPECT_EQ(request.body,
              R"({"query":"\"climate change\" AND caf\u00e9","collections":[],)"
              R"("db_paths":["NDT/Aff","Other/Misc"],"emph_only":true,"hide_dupes":true,)"
              R"("sort_mode":"date","case_sensitive":false,"max_results":5000,"scope":"blocks"})");
}

TEST_F(FramingTest, NothingIsSentWithoutAddressOrToken) {
    // One case lacks the address and the other the token; either gap must stop the request.
    for (const auto& [url, token] : {std::pair{QString(), QStringLiteral("tok")},
                                     std::pair{QStringLiteral("http://127.0.0.1:1"), QString()}}) {
        ServerClient client;
        client.set_session(url, token);
        try {
            (void)client._api_request(QStringLiteral("/api/health"));
            ADD_FAILURE() << "sent without a session";
        } catch (const NotConnectedError& error) {
            EXPECT_STREQ(error.what(), "Not connected to server");
        }
        // The search reports the same condition in its outcome instead of throwing.
        const ServerSearchOutcome outcome = client._perform_search_server({});
        EXPECT_EQ(outcome.error, QStringLiteral("Not connected to server"));
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FramingTest, DocumentDownloadEncodesEveryCharacterAndSendsOnlyTheToken) {
    ServerClient client;
    client.set_session(server_.url(), QStringLiteral("tok-123"));
    const QByteArray bytes =
        client.download_document(QStringLiteral("Camp 2/Aff #1 & more~é\\x_y-z.DOCX"));
    EXPECT_EQ(bytes, QByteArray("PK\x03\x04\x00binary", 11));
    const RecordedRequest request = last_request();
    // The path is one query value: a bare "&" would start another parameter and a bare "#" would
    // end the query. The é becomes its two UTF-8 bytes, %C3%A9, while "~", "_", "-" and "." stay
    // as they are.
    EXPECT_EQ(request.target,
              "/api/doc?path=Camp%202%2FAff%20%231%20%26%20more~%C3%A9%5Cx_y-z.DOCX");
    EXPECT_EQ(header(request, "Authorization"), "Bearer tok-123");
    EXPECT_FALSE(has(request, "Content-Type"));

    // The extension is checked before sending and without regard to case: ".DOCX" passed above,
    // ".txt" throws and leaves the count at one.
    EXPECT_THROW((void)client.download_document(QStringLiteral("notes/readme.txt")), ReplyError);
    EXPECT_EQ(server_.requests().size(), 1u) << "a path that is no .docx is not requested";
}

TEST_F(FramingTest, SearchesOfferGzipAndReadACompressedReply) {
    for (int id = 1; id <= 40; ++id)
        search_rows_.push_back(card_row(id, "NDT/Aff", 1, 2000));
    gzip_search_ = true;
    ServerClient client;
    client.set_session(server_.url(), QStringLiteral("tok"));
    const ServerSearchOutcome outcome = client._perform_search_server({});
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    ASSERT_EQ(outcome.results.size(), 40);
    EXPECT_EQ(outcome.results.first().raw_header, QStringLiteral("tag 1"));
    // Takes the first request, because a card prefetch can follow a search that has results and
    // would then be the last one.
    const RecordedRequest search = server_.requests().front();
    EXPECT_NE(header(search, "Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(FramingTest, ThePrefetchFetchesTheTopCardsInOneRequest) {
    // Covers all 12 ids through three top tens, in which the two unfetchable rows added below can
    // take two places. Match count brings the ids with remainder 3 and 2 and two with remainder 1;
    // the equal frequencies bring ids 1 to 10 in reply order; the newest years bring 12 down to 5.
    for (int id = 1; id <= 12; ++id)
        search_rows_.push_back(card_row(id, "NDT/Aff", id % 4, 2000 + id));
    search_rows_.push_back(card_row(0, "NDT/Aff", 9, 2030)); // no id
    search_rows_.push_back(card_row(13, "", 9, 2031));       // no database
    ServerClient client;
    ASSERT_TRUE(
        client._connect_to_server(server_.url(), QStringLiteral("bob"), QStringLiteral("pw")).ok);
    const ServerSearchOutcome outcome = client._perform_search_server({});
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    ASSERT_EQ(outcome.results.size(), 14);

    const std::vector<RecordedRequest> requests = server_.requests();
    // The three requests are the login, the search and a single card request.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].path, "/api/cards");
    const Json items = Json::parse(requests[2].body)["items"];
    EXPECT_EQ(items.size(), 12u);
    for (const SearchResult& result : outcome.results) {
        // The card reply came in reverse, so a text that fits its card_id shows that the client
        // matched by key.
        if (result.card_id == 0 || result.server_db_path.isEmpty())
            EXPECT_TRUE(result.full_section_text.isEmpty());
        else
            EXPECT_EQ(result.full_section_text, QStringLiteral("#### card %1").arg(result.card_id));
    }

    search_rows_ = Json::array();
    ASSERT_TRUE(client._perform_search_server({}).ok);
    EXPECT_EQ(server_.requests().size(), 4u) << "no results, no card request";
}

TEST_F(FramingTest, SearchesFromSeveralThreadsAtOnce) {
    // The rows are complete before the first worker starts and stay unchanged until the last has
    // joined, so the handler can read them from several threads.
    for (int id = 1; id <= 40; ++id)
        search_rows_.push_back(card_row(id, "NDT/Aff", id, 2000));
    ServerClient client;
    ASSERT_TRUE(
        client._connect_to_server(server_.url(), QStringLiteral("bob"), QStringLiteral("pw")).ok);
    std::atomic<int> good{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 8; ++worker)
        workers.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                const ServerSearchOutcome outcome = client._perform_search_server({});
                if (outcome.ok && outcome.results.size() == 40)
                    ++good;
                (void)client.last_ping_ms();
            }
        });
    // The workers hold client and good by reference, so they must end before this scope does;
    // destroying a std::thread that was not joined would also end the program.
    for (std::thread& worker : workers)
        worker.join();
    // 8 workers times 5 rounds make 40 searches. The 40 rows in each reply are a separate number.
    EXPECT_EQ(good.load(), 40);
}

} // namespace tolvaris::client_testing
