// The search page's card preview over HTTP: the same page the window builds
// for the stored card, behind the same token and input checks as the rest of
// the API.

#include "server_fixture.h"

#include "output/plain_text.h"
#include "output/preview_html.h"
#include "search/search_query.h"
#include "search/stored_card.h"
#include "store/document_database.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace tolvaris::server_testing {

namespace {

using Json = nlohmann::ordered_json;

const QString kNeg = QStringLiteral("NDT/Backfiles [NDT]/Neg");

// A reply that is not JSON becomes a discarded value instead of an exception, and text_of then
// finds no text in it.
Json json_of(const HttpReply& reply) {
    return Json::parse(reply.body.toStdString(), nullptr, false);
}

// A missing key, a value that is not a string and a body that is not an object all give an empty
// text, so comparing with a non-empty one fails cleanly instead of throwing.
QString text_of(const Json& body, const char* key) {
    return body.is_object() && body.contains(key) && body[key].is_string()
               ? QString::fromStdString(body[key].get<std::string>())
               : QString();
}

// `body` is sent byte for byte, which lets a case hold something that is not JSON at all. `error`
// is the whole expected message, not a part of it.
struct PreviewRefusal {
    const char* name;
    QByteArray body;
    int status;
    const char* error;
};

} // namespace

TEST_F(LibraryServerTest, PreviewIsTheWindowsPageOfTheStoredCard) {
    // Opens the store directly, without the server, and builds the expected page with the same
    // functions the window uses.
    DocumentDatabase local = DocumentDatabase::open_read_only(db_dir(kNeg));
    const std::optional<SearchResult> card = load_stored_card(local, 3);
    // The card is dereferenced below, so the test has to stop here if the sample library has no
    // card 3.
    ASSERT_TRUE(card);
    const QString query = QStringLiteral("pesticide OR bee");
    for (const bool read_mode : {false, true}) {
        SCOPED_TRACE(read_mode);
        const Json request{{"db", kNeg.toStdString()},
                           {"id", 3},
                           {"query", query.toStdString()},
                           {"read_mode", read_mode}};
        const HttpReply reply = raw_request(QStringLiteral("POST"), QStringLiteral("/api/preview"),
                                            QByteArray::fromStdString(request.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        const Json body = json_of(reply);
        // The request names no scheme, so the server's default has to match default-built
        // PreviewSettings. The terms come from parsing the same query text; a server that split it
        // differently would mark other words and fail.
        EXPECT_EQ(text_of(body, "html"),
                  build_preview_html(*card, PreviewSettings(), SearchQuery(query).all_terms(),
                                     read_mode));
        EXPECT_EQ(text_of(body, "plain"), build_plain_text(&*card));
        EXPECT_TRUE(text_of(body, "copy_html").contains(QStringLiteral("class=\"pmd-tag\"")));
    }
    // The dark scheme changes the pane's colours, nothing else.
    const HttpReply dark =
        raw_request(QStringLiteral("POST"), QStringLiteral("/api/preview"),
                    QByteArray::fromStdString(
                        Json{{"db", kNeg.toStdString()}, {"id", 3}, {"scheme", "dark"}}.dump()));
    // This request leaves out the query and the reading mode, so it also shows that both are
    // optional.
    ASSERT_EQ(dark.status, 200);
    EXPECT_TRUE(text_of(json_of(dark), "html").contains(QStringLiteral("background: #181825")));
}

class PreviewRefusalTest : public LibraryServerTest,
                           public ::testing::WithParamInterface<PreviewRefusal> {};

// One body per case, sent with the fixture's own token, so a refusal comes from the body and not
// from the login.
TEST_P(PreviewRefusalTest, AnswersWithTheStatusAndReason) {
    const HttpReply reply =
        raw_request(QStringLiteral("POST"), QStringLiteral("/api/preview"), GetParam().body);
    EXPECT_EQ(reply.status, GetParam().status);
    EXPECT_EQ(text_of(json_of(reply), "error"), QString::fromUtf8(GetParam().error));
}

// 2001 characters are one more than the limit allows. An id of "1" in quotes is refused, not
// converted. A database path with ".." gets the same answer as an unknown card, so the reply does
// not tell which of the two was wrong.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PreviewRefusalTest,
    ::testing::Values(
        PreviewRefusal{"NotJson", "{db", 400, "The request body is not a JSON object"},
        PreviewRefusal{"NoId", R"({"db": "Other/Transit"})", 400,
                       "A preview needs a db and a card id"},
        PreviewRefusal{"IdAsText", R"({"db": "Other/Transit", "id": "1"})", 400,
                       "A preview needs a db and a card id"},
        PreviewRefusal{"QueryNotText", R"({"db": "Other/Transit", "id": 1, "query": 5})", 400,
                       "query must be a text"},
        PreviewRefusal{"QueryTooLong",
                       "{\"db\": \"Other/Transit\", \"id\": 1, \"query\": \"" +
                           QByteArray(2001, 'a') + "\"}",
                       400, "The query is too long (at most 2000 characters)"},
        PreviewRefusal{"UnknownScheme", R"({"db": "Other/Transit", "id": 1, "scheme": "sepia"})",
                       400, "scheme is \"light\" or \"dark\""},
        PreviewRefusal{"UnknownCard", R"({"db": "Other/Transit", "id": 999999})", 404,
                       "No such card"},
        PreviewRefusal{"UnknownDatabase", R"({"db": "../Other/Transit", "id": 1})", 404,
                       "No such card"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibraryServerTest, PreviewNeedsAValidToken) {
    // The body has a db and a numeric id, so the 401 can only be about the token.
    const QByteArray body = R"({"db": "Other/Transit", "id": 1})";
    for (const QString& token : {QStringLiteral(""), QStringLiteral("forged.token")}) {
        EXPECT_EQ(
            raw_request(QStringLiteral("POST"), QStringLiteral("/api/preview"), body, token).status,
            401);
    }
}

TEST_F(LibraryServerTest, PageAndAssetsNeedNoTokenAndUnknownAssetsAreNotFound) {
    // "%2e%2e" is an encoded "..", so the fourth path would lead from the assets to
    // /api/collections if it were decoded and followed. It must be a plain 404, like a file that
    // does not exist; a 401 would mean the request had reached the token check.
    for (const auto& [path, status] :
         std::vector<std::pair<QString, int>>{{QStringLiteral("/"), 200},
                                              {QStringLiteral("/app/app.js"), 200},
                                              {QStringLiteral("/app/app.css"), 200},
                                              {QStringLiteral("/app/%2e%2e/api/collections"), 404},
                                              {QStringLiteral("/app/missing.js"), 404}}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(raw_request(QStringLiteral("GET"), path, {}, QStringLiteral("")).status, status);
    }
}

} // namespace tolvaris::server_testing
