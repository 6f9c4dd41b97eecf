// Requests a client of ours never sends: the server must refuse them without
// giving anything away, and keep secrets out of its output and its files.

#include "raw_http.h"
#include "server_fixture.h"

#include "server/library_server.h"
#include "server/session_tokens.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>

namespace tolvaris::server_testing {

namespace {

using Json = nlohmann::ordered_json;

QByteArray body_of(const Json& value) {
    return QByteArray::fromStdString(value.dump());
}

// Parsing runs with exceptions turned off, so a body that is not JSON becomes a discarded value,
// fails is_object and yields an empty string. The caller's comparison then fails normally instead
// of the test ending in a parse exception.
QString error_of(const HttpReply& reply) {
    const Json body = Json::parse(reply.body.toStdString(), nullptr, false);
    return body.is_object() && body.contains("error")
               ? QString::fromStdString(body["error"].get<std::string>())
               : QString();
}

// The name becomes the last part of the test's name, so it must be unique and made of characters
// GoogleTest allows there. The path may hold placeholders because the parameters are built before
// the test bodies run, and expand fills them in later.
struct DocCase {
    const char* name;
    QString path; // "{root}" and "{outside}" are replaced
};

// The path is taken by value, so the replacements change a copy and the test parameter keeps its
// placeholders.
QString expand(QString path) {
    return path.replace(QStringLiteral("{root}"), sample_library().root)
        .replace(QStringLiteral("{outside}"), sample_library().outside);
}

} // namespace

class RefusedDocumentTest : public LibraryServerTest,
                            public ::testing::WithParamInterface<DocCase> {};

// The whole path is percent-encoded, so sequences such as "../" reach the server as written
// instead of being tidied on the way. Each case expects the same status and text, so the answer
// does not tell a forbidden file from a missing one.
TEST_P(RefusedDocumentTest, AnswersNotFound) {
    const QString path = expand(GetParam().path);
    const HttpReply reply = raw_request(QStringLiteral("GET"), QStringLiteral("/api/doc?path=") +
                                                                   percent_encode_all(path));
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(error_of(reply), QStringLiteral("No such document"));
}

// Several cases are other spellings of a document that can be downloaded: "Aff/../Aff/", "Aff/./",
// "Aff//", backslashes and the absolute path all lead to the same file. They are still refused, so
// a document has to be asked for in its plain relative form.
INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedDocumentTest,
    ::testing::Values(
        DocCase{"ParentOfRoot", QStringLiteral("../outside/Data Trusts Toolbox.docx")},
        DocCase{"DotDotInside",
                QStringLiteral("NDT/Backfiles [NDT]/Aff/../Aff/Grid Storage Aff.docx")},
        DocCase{"DotInside", QStringLiteral("NDT/Backfiles [NDT]/Aff/./Grid Storage Aff.docx")},
        DocCase{"AbsoluteStoredPath",
                QStringLiteral("{root}/NDT/Backfiles [NDT]/Aff/Grid Storage Aff.docx")},
        DocCase{"AbsoluteSystemFile", QStringLiteral("/etc/passwd")},
        DocCase{"Backslashes", QStringLiteral("NDT\\Backfiles [NDT]\\Aff\\Grid Storage Aff.docx")},
        DocCase{"DoubleSlash", QStringLiteral("NDT/Backfiles [NDT]/Aff//Grid Storage Aff.docx")},
        DocCase{"SymlinkOutOfRoot", QStringLiteral("NDT/Misc/Data Trusts Toolbox.docx")},
        DocCase{"TheStoreItself", QStringLiteral("NDT/Backfiles [NDT]/Aff/tolvaris_cache.db")},
        DocCase{"CollectionFile", QStringLiteral("NDT/collection.json")},
        DocCase{"NotStored", QStringLiteral("NDT/Backfiles [NDT]/Aff/Missing.docx")},
        DocCase{"NoDatabase", QStringLiteral("Grid Storage Aff.docx")},
        DocCase{"Empty", QString()}),
    [](const ::testing::TestParamInfo<DocCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryServerTest, EveryEndpointButLoginNeedsAValidToken) {
    // This signer uses a different key, so its token is well formed, unexpired and names a real
    // user. Only the signature is wrong.
    server::TokenSigner other(std::string(32, 'k'));
    const QString forged = QString::fromStdString(
        other.issue(kUser.toStdString(), std::chrono::system_clock::now() + std::chrono::hours(1)));
    const QString real = client_->server_token();
    // The last two characters are replaced so that the final one is sure to differ: a token ending
    // in "A" gets "BB", any other gets "AA". Always writing "AA" could leave a token that already
    // ended that way unchanged.
    const QString tampered =
        real.left(real.size() - 2) +
        (real.endsWith(QLatin1Char('A')) ? QStringLiteral("BB") : QStringLiteral("AA"));
    // The document path is a properly encoded one that exists in the library, so a 401 there
    // cannot be put down to a missing file.
    const QList<QPair<QString, QString>> endpoints = {
        {QStringLiteral("GET"), QStringLiteral("/api/health")},
        {QStringLiteral("GET"), QStringLiteral("/api/collections")},
        {QStringLiteral("POST"), QStringLiteral("/api/search")},
        {QStringLiteral("POST"), QStringLiteral("/api/cards")},
        {QStringLiteral("GET"),
         QStringLiteral(
             "/api/doc?path=NDT%2FMisc%2FOrbital%20D%C3%A9bris%20%231%20%26%20Aff.docx")},
    };
    for (const auto& [method, path] : endpoints) {
        // The bad tokens are an empty one, one signed with another key, one altered, one of the
        // wrong shape and one of 5000 characters. The trace keeps only the first 20 characters, so
        // the long one does not flood the output.
        for (const QString& token :
             {QStringLiteral(""), forged, tampered, QStringLiteral("not.a-token"),
              QString(5000, QLatin1Char('x'))}) {
            SCOPED_TRACE(QString(method + QLatin1Char(' ') + path + QStringLiteral(" token ") +
                                 token.left(20))
                             .toStdString());
            // POST requests carry a body that parses as JSON, so malformed input does not compete
            // with the missing authorization as a reason for refusal.
            const QByteArray body =
                method == QLatin1String("POST") ? QByteArrayLiteral("{}") : QByteArray();
            EXPECT_EQ(raw_request(method, path, body, token).status, 401);
        }
    }
}

TEST_F(LibraryServerTest, ATokenPastItsExpiryIsRefusedOnHealthAndSearch) {
    // Signed with this server's own secret: only the expiry is wrong.
    const std::string secret =
        server::load_or_create_secret(server::secret_file_for(users_file().toStdString()));
    // Signs tokens the server will accept. The 200 for the valid token below proves that this
    // secret is the one the server uses, so the later refusals come from the expiry or the name
    // and not from the signature.
    const server::TokenSigner signer(secret);
    // One second in the past is already too late, so the server may not allow any grace period of
    // a second or more.
    const QString expired = QString::fromStdString(signer.issue(
        kUser.toStdString(), std::chrono::system_clock::now() - std::chrono::seconds(1)));
    const QString valid = QString::fromStdString(signer.issue(
        kUser.toStdString(), std::chrono::system_clock::now() + std::chrono::minutes(1)));
    EXPECT_EQ(raw_request(QStringLiteral("GET"), QStringLiteral("/api/health"), {}, valid).status,
              200);
    const QString stranger = QString::fromStdString(
        signer.issue("ghost", std::chrono::system_clock::now() + std::chrono::minutes(1)));
    EXPECT_EQ(
        raw_request(QStringLiteral("GET"), QStringLiteral("/api/health"), {}, stranger).status, 401)
        << "a well-signed token of a name the users file does not hold";

    // The expired token is put into the client directly, as a saved session would be. check_health
    // reports the refusal by throwing, so the line after it is reached only if the server accepted
    // the token.
    client_->set_session(server_->url(), expired);
    try {
        (void)client_->check_health();
        ADD_FAILURE() << "an expired token was accepted";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.status_code(), 401);
    }
    // The flag is set by hand before the search, since the check further down that it turns false
    // would mean nothing if it were false already.
    client_->set_server_connected(true);
    SearchRequest request;
    request.query = QStringLiteral("storage");
    request.db_paths = {QStringLiteral("NDT/Backfiles [NDT]/Aff")};
    // Unlike check_health, the search does not throw on a 401. It reports the refusal in the
    // outcome, with session_expired set apart from ok so that a caller can offer a reconnect, and
    // marks the client as disconnected.
    const ServerSearchOutcome outcome = client_->_perform_search_server(request);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.session_expired);
    EXPECT_EQ(outcome.error,
              QStringLiteral("Server session expired. Click Database to reconnect."));
    EXPECT_FALSE(client_->server_connected());
    EXPECT_EQ(client_->server_token(), expired) << "the saved token stays for the next start";
}

TEST_F(LibraryServerTest, OversizedAndMalformedRequestsAreRefused) {
    const QString search = QStringLiteral("/api/search");
    const QString aff = QStringLiteral("NDT/Backfiles [NDT]/Aff");

    // Two MiB of spaces followed by "{}" is still valid JSON, so the size alone leads to the 413.
    const HttpReply big =
        raw_request(QStringLiteral("POST"), search, QByteArray(2 * 1024 * 1024, ' ') + "{}");
    EXPECT_EQ(big.status, 413);

    // Each item is well formed and names an existing database, so only their number is wrong:
    // 10000 against the 500 that the error text allows.
    Json items = Json::array();
    for (int idx = 1; idx <= 10000; ++idx)
        items.push_back(Json{{"db", aff.toStdString()}, {"id", idx}});
    const HttpReply many = raw_request(QStringLiteral("POST"), QStringLiteral("/api/cards"),
                                       body_of(Json{{"items", items}}));
    EXPECT_EQ(many.status, 400);
    EXPECT_EQ(error_of(many), QStringLiteral("Too many cards (at most 500 per request)"));

    // The same existing database is repeated 10000 times. The request must be refused for the
    // length of the list, even though it names just one store.
    Json paths = Json::array();
    for (int idx = 0; idx < 10000; ++idx)
        paths.push_back(aff.toStdString());
    EXPECT_EQ(raw_request(QStringLiteral("POST"), search,
                          body_of(Json{{"query", "tax"}, {"db_paths", paths}}))
                  .status,
              400);

    const HttpReply long_query = raw_request(
        QStringLiteral("POST"), search,
        body_of(Json{{"query", std::string(2001, 'a')}, {"db_paths", {aff.toStdString()}}}));
    EXPECT_EQ(long_query.status, 400);

    // The bodies go from broken JSON to valid JSON of the wrong shape: a missing brace, an array
    // at the top level, nothing at all, then fields of the wrong type and an unknown sort mode.
    // The 500000 open brackets could exhaust the stack of a recursive parser, so the server must
    // answer 400 and still serve the requests that follow.
    for (const QByteArray& body :
         {QByteArrayLiteral("{\"query\": \"tax\""), QByteArrayLiteral("[1, 2]"), QByteArray(),
          QByteArray(500000, '['), QByteArrayLiteral("{\"query\": 7}"),
          QByteArrayLiteral("{\"query\": \"tax\", \"scope\": 5}"),
          QByteArrayLiteral("{\"query\": \"tax\", \"db_paths\": \"NDT\"}"),
          QByteArrayLiteral("{\"query\": \"tax\", \"sort_mode\": \"size\"}")}) {
        SCOPED_TRACE(body.toStdString());
        EXPECT_EQ(raw_request(QStringLiteral("POST"), search, body).status, 400);
    }
    // Here the scope has the right type but an unknown value, while the list above tries a number.
    // Both must give 400 and not fall back to a default scope.
    EXPECT_EQ(raw_request(QStringLiteral("POST"), search,
                          body_of(Json{{"query", "tax"}, {"scope", "everything"}}))
                  .status,
              400);
    // Card items of the wrong shape are passed over.
    const HttpReply odd_items =
        raw_request(QStringLiteral("POST"), QStringLiteral("/api/cards"),
                    QByteArrayLiteral(
                        R"({"items": [{"db": 1, "id": "x"}, 5, {"id": 3}, {"db": "NDT/Misc"}]})"));
    // One bad item does not fail the whole request. With none of the four usable, the reply is
    // still 200 with an empty list, compared byte for byte.
    EXPECT_EQ(odd_items.status, 200);
    EXPECT_EQ(odd_items.body, QByteArrayLiteral(R"({"results":[]})"));

    // A huge max_results is held to the cap; unknown databases are skipped.
    const HttpReply capped =
        raw_request(QStringLiteral("POST"), search,
                    body_of(Json{{"query", "the"},
                                 {"db_paths", {aff.toStdString(), "../../etc", "/", "No/Such"}},
                                 {"emph_only", false},
                                 {"max_results", 1000000000}}));
    ASSERT_EQ(capped.status, 200);
    // The rows are copied out of the temporary parse result before the loop. Iterating over a
    // reference into that temporary would leave it dangling.
    const Json rows = Json::parse(capped.body.toStdString())["results"];
    ASSERT_FALSE(rows.empty());
    // One real database stands in the list with three that are not served, so each row must come
    // from the real one. The fatal check for rows above keeps this loop from passing on an empty
    // reply.
    for (const Json& row : rows)
        EXPECT_EQ(row["_db_path"], aff.toStdString());
}

TEST_F(LibraryServerTest, UnknownUsersAndWrongPasswordsGetTheSameAnswer) {
    ServerClient other;
    // The pairs are an unknown user, a wrong password, and the right password with a space added,
    // which shows that passwords are not trimmed. Three failures stay under the five after which
    // logins are slowed down; a longer list could start to get that message instead.
    for (const auto& [user, password] : {std::pair{QStringLiteral("mallory"), kPassword},
                                         std::pair{kUser, QStringLiteral("guess")},
                                         std::pair{kUser, QString(kPassword + QLatin1Char(' '))}}) {
        const LoginOutcome login = other._connect_to_server(server_->url(), user, password);
        EXPECT_FALSE(login.ok);
        EXPECT_EQ(login.message, QStringLiteral("Invalid username or password"));
    }
    // A failed login leaves the client as it was, with no server address stored from the attempts.
    EXPECT_FALSE(other.server_connected());
    EXPECT_TRUE(other.server_url().isEmpty());
}

TEST_F(LibraryServerTest, RepeatedFailedLoginsAreSlowedDown) {
    const QByteArray wrong = body_of(Json{{"username", kUser.toStdString()}, {"password", "x"}});
    // Five failures are each answered with 401, and the sixth attempt is the first to get 429.
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(
            raw_request(QStringLiteral("POST"), QStringLiteral("/api/login"), wrong, {}).status,
            401);
    const HttpReply slowed =
        raw_request(QStringLiteral("POST"), QStringLiteral("/api/login"), wrong, {});
    EXPECT_EQ(slowed.status, 429);
    EXPECT_TRUE(error_of(slowed).startsWith(QStringLiteral("Too many failed logins")));
    // While slowed down, even the right password waits.
    ServerClient other;
    // This goes through the real client instead of a raw request, which also shows how the refusal
    // reaches a user.
    const LoginOutcome login = other._connect_to_server(server_->url(), kUser, kPassword);
    EXPECT_FALSE(login.ok);
    // The user reads the server's words, with when to try again.
    EXPECT_TRUE(login.message.startsWith(QStringLiteral("Too many failed logins: try again in ")))
        << login.message.toStdString();
    // Tokens already issued keep working.
    EXPECT_EQ(client_->check_health(), QStringLiteral("ok"));
}

TEST_F(LibraryServerTest, PasswordsAndTokensStayOutOfTheLogAndTheServersFiles) {
    // A failed login, a search and a download run first, so that the log and the files have had
    // the chance to pick up a password or a token before they are examined.
    ServerClient other;
    (void)other._connect_to_server(server_->url(), kUser, QStringLiteral("a wrong password"));
    SearchRequest request;
    request.query = QStringLiteral("storage");
    request.db_paths = {QStringLiteral("NDT/Backfiles [NDT]/Aff")};
    ASSERT_TRUE(client_->_perform_search_server(request).ok);
    (void)client_->download_document(
        QStringLiteral("NDT/Backfiles [NDT]/Aff/Grid Storage Aff.docx"));

    const QByteArray token = client_->server_token().toUtf8();
    const QStringList secrets = {kPassword, QStringLiteral("a wrong password")};
    const QString log = server_->output();
    // This shows that the log was captured and does record requests. Without it, the checks that
    // nothing secret appears would also pass on an empty log.
    EXPECT_TRUE(log.contains(QStringLiteral("/api/search"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromUtf8(token)));
    for (const QString& secret : secrets)
        EXPECT_FALSE(log.contains(secret));

    // Both folder trees are searched, hidden files and subfolders included. A file that cannot be
    // opened fails the test instead of being skipped, since its contents would otherwise go
    // unchecked.
    for (const QString& folder : {home_.path(), sample_library().root}) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QByteArray bytes = file.readAll();
            EXPECT_FALSE(bytes.contains(token)) << path.toStdString();
            for (const QString& secret : secrets)
                EXPECT_FALSE(bytes.contains(secret.toUtf8())) << path.toStdString();
        }
    }
    // The owner's read and write bits are masked out and nothing may remain. Mode 0600 leaves an
    // empty set, while 0644 would leave the read bits of group and others and fail.
    EXPECT_EQ(QFile::permissions(users_file()) &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    // The path of the signing secret is derived from that of the users file, and it must meet the
    // same owner-only rule.
    const QString secret_file =
        QString::fromStdString(server::secret_file_for(users_file().toStdString()).string());
    EXPECT_EQ(QFile::permissions(secret_file) &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
}

} // namespace tolvaris::server_testing

namespace tolvaris::server_testing {

namespace {

// A login sent as if through a proxy naming `forwarded_for` as the client.
int forwarded_login(int port, const std::string& forwarded_for, const std::string& password) {
    // The body is built first because the request states its exact length in bytes. A wrong
    // Content-Length would leave the server waiting for more or cutting the JSON short.
    const std::string body = Json{{"username", kUser.toStdString()}, {"password", password}}.dump();
    RawConnection connection(port);
    connection.send("POST /api/login HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n"
                    "X-Forwarded-For: " +
                    forwarded_for + "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body);
    // Only the status is returned, after waiting up to 20 seconds for the reply.
    return status_of(connection.read_reply(std::chrono::seconds(20)));
}

class ProxiedServerTest : public LibraryServerTest {
protected:
    // The tests connect from the loopback address, so naming it as a trusted proxy makes the
    // server take the client's address from the forwarded header. The plain fixture runs without
    // this option.
    [[nodiscard]] QStringList server_args() const override {
        return {QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")};
    }
};

} // namespace

TEST_F(ProxiedServerTest, GuessesFromOneClientLeaveTheUsersOwnLoginWorking) {
    const std::string password = kPassword.toStdString();
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(forwarded_login(server_->port(), "203.0.113.7", "guess"), 401);
    EXPECT_EQ(forwarded_login(server_->port(), "203.0.113.7", "guess"), 429);
    // The right password is still refused, because the last address in the list is the one that is
    // blocked. Reading the first entry would have let a caller choose its own address.
    EXPECT_EQ(forwarded_login(server_->port(), "198.51.100.2, 203.0.113.7", password), 429)
        << "the proxy's own entry counts, not what the client wrote before it";
    // The same user logs in from another address while the first is still blocked, so failures are
    // not counted by user name alone. The order matters: before the guesses this login would prove
    // nothing.
    EXPECT_EQ(forwarded_login(server_->port(), "198.51.100.2", password), 200);
}

TEST_F(LibraryServerTest, ForwardedForFromAnUntrustedPeerIsIgnored) {
    // Each attempt claims a new address, but they all count against the real peer, so attempts 0
    // to 4 give 401 and attempt 5 gives 429. Were the header believed, each address would have a
    // single failure and the sixth would give 401 too.
    for (int attempt = 0; attempt < 6; ++attempt)
        EXPECT_EQ(forwarded_login(server_->port(), "192.0.2." + std::to_string(attempt), "guess"),
                  attempt < 5 ? 401 : 429);
}

} // namespace tolvaris::server_testing
