// A library that changes while it is served: stores re-indexed or replaced
// in place, a store caught half-written, the health check a load balancer
// asks, and large replies compressed for clients that take gzip.

#include "raw_http.h"
#include "server_fixture.h"

#include "server/user_file.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>

namespace tolvaris::server_testing {

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

// Serves as the directory under the root, as the name in requests and as the name the server's log
// lines carry.
const QString kServed = QStringLiteral("Team/Alpha");

// An unreadable file and an empty one both come back empty, so callers check the size.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Unpacks in a single call and returns an empty string for a damaged or cut-off stream, or for one
// that does not fit the buffer.
std::string gunzip(const std::string& data) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer instead
    // of its own format.
    inflateInit2(&stream, 15 + 16);
    // The buffer does not grow: 1000 packed bytes get room for 21024. Text that packs tighter than
    // that leaves inflate short of Z_STREAM_END, and the result is empty.
    std::string out(data.size() * 20 + 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : std::string();
}

// A library of one store, Team/Alpha, a copy of the sample library's Aff store.
class LiveLibraryTest : public ::testing::Test {
protected:
    // The order matters: the store and the user file are in place before the server starts, and
    // the login comes last. The store is a copy because the tests overwrite it, while the sample
    // library is shared.
    void SetUp() override {
        if (!sample_library().ok)
            GTEST_SKIP() << "the sample library could not be built: "
                         << sample_library().problem.toStdString();
        // QFile::copy does not create missing directories.
        ASSERT_TRUE(QDir().mkpath(store_dir()));
        ASSERT_TRUE(QFile::copy(sample_store(QStringLiteral("NDT/Backfiles [NDT]/Aff")), store()));
        server::add_user(home_.filePath(QStringLiteral("users")).toStdString(), "kim", "kim's pw");
        server_ = std::make_unique<ServerProcess>(home_.filePath(QStringLiteral("root")),
                                                  home_.filePath(QStringLiteral("users")));
        ASSERT_NE(server_->port(), 0) << server_->output().toStdString();
        ASSERT_TRUE(client_
                        ._connect_to_server(server_->url(), QStringLiteral("kim"),
                                            QStringLiteral("kim's pw"))
                        .ok);
    }
    [[nodiscard]] static QString sample_store(const QString& rel_path) {
        return sample_library().root + QLatin1Char('/') + rel_path +
               QStringLiteral("/tolvaris_cache.db");
    }
    [[nodiscard]] QString store_dir() const {
        return home_.filePath(QStringLiteral("root/") + kServed);
    }
    [[nodiscard]] QString store() const {
        return store_dir() + QStringLiteral("/tolvaris_cache.db");
    }

    // The raw reply to a search of `word` over the one store.
    std::string search(const std::string& word, const std::string& extra_headers = {}) {
        // The inner braces around the store's name make a JSON array of one, the outer pairs an
        // object.
        const std::string body = Json{
            {"query", word},
            {"db_paths", {kServed.toStdString()}},
            {"emph_only", false}}.dump();
        // Each search opens a connection of its own, so nothing carries over from an earlier one.
        // `extra_headers` is spliced into the head and must consist of whole lines, each ending in
        // "\r\n".
        RawConnection connection(server_->port());
        connection.send("POST /api/search HTTP/1.1\r\nHost: a\r\nAuthorization: Bearer " +
                        client_.server_token().toStdString() +
                        "\r\nContent-Type: application/json\r\n" + extra_headers +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return connection.read_reply(milliseconds(10000));
    }
    // A reply that is not JSON parses to a discarded value instead of throwing, and counts as no
    // rows. An error reply gives 0 as well, so a test that expects 0 also has to check the status.
    [[nodiscard]] static size_t rows_of(const std::string& reply) {
        const Json body = Json::parse(body_of_reply(reply), nullptr, false);
        return body.is_object() && body.contains("results") ? body["results"].size() : 0;
    }
    // The library holds one store, so the first database of Team is the one served.
    [[nodiscard]] int card_count() {
        const ApiReply reply = client_._api_request(QStringLiteral("/api/collections"));
        return reply.body["Team"]["databases"][0]["card_count"].get<int>();
    }
    std::string healthz() {
        RawConnection connection(server_->port());
        connection.send("GET /healthz HTTP/1.1\r\nHost: a\r\n\r\n");
        return connection.read_reply(milliseconds(10000));
    }

    // Members are destroyed in reverse order, so the client and the server object go before the
    // directory they work on.
    QTemporaryDir home_;
    std::unique_ptr<ServerProcess> server_;
    ServerClient client_;
};

} // namespace

TEST_F(LiveLibraryTest, AStoreReplacedWhileServedIsSearchedAtTheNextRequest) {
    // Searching this word before the swap gives the server a chance to keep counts from the old
    // store; the end of the test searches it again in the new one.
    ASSERT_EQ(status_of(search("the")), 200);
    const std::string before = search("storage");
    ASSERT_EQ(status_of(before), 200);
    ASSERT_GT(rows_of(before), 0u);
    // The old store has no card with this word, so rows found after the swap can come only from
    // the new file.
    EXPECT_EQ(status_of(search("fare")), 200);
    EXPECT_EQ(rows_of(search("fare")), 0u);
    const int aff_cards = card_count();

    // Published as a whole file renamed into place.
    const QString next = store_dir() + QStringLiteral("/.next.db");
    ASSERT_TRUE(QFile::copy(sample_store(QStringLiteral("Other/Transit")), next));
    // A rename replaces the old file in one step, so whoever opens the path gets one whole store
    // or the other. It works only within one file system, which is why the new file is first
    // copied next to the old one.
    ASSERT_EQ(::rename(next.toUtf8().constData(), store().toUtf8().constData()), 0);
    // Nothing waits or restarts in between: this very request has to notice the new file.
    const std::string after = search("fare");
    EXPECT_EQ(status_of(after), 200);
    EXPECT_GT(rows_of(after), 0u);
    EXPECT_NE(card_count(), aff_cards) << "the catalog counts follow the store";
    EXPECT_TRUE(
        server_->output().contains(QStringLiteral("[LIBRARY] Team/Alpha is served as changed")));

    // The fingerprint counts kept for the old store are not the new one's.
    const Json rows = Json::parse(body_of_reply(search("the")))["results"];
    // With no rows the loop below would check nothing and still pass.
    ASSERT_FALSE(rows.empty());
    SQLite::Database file(store().toStdString(), SQLite::OPEN_READONLY);
    // Counts straight from the file on disk, without the server, to have an independent number for
    // each row.
    SQLite::Statement count(file, "SELECT COUNT(*) FROM cards WHERE fingerprint = ?");
    for (const Json& row : rows) {
        count.bind(1, row["fingerprint"].get<std::string>());
        ASSERT_TRUE(count.executeStep());
        EXPECT_EQ(row["db_frequency"].get<int>(), count.getColumn(0).getInt()) << row["id"];
        // SQLite refuses new values for a statement that has been stepped and not reset.
        count.reset();
    }
}

TEST_F(LiveLibraryTest, AStoreCaughtHalfWrittenIsRefusedUntilItIsWhole) {
    const QByteArray whole = read_all(store());
    // Shows that the file was read, and that half of it is still more than 4096 bytes of real
    // content.
    ASSERT_GT(whole.size(), 8192);
    EXPECT_EQ(body_of_reply(healthz()), "ok\n");
    {
        // As `cp` over the served file leaves it for a moment.
        QFile file(store());
        // Unlike the rename in the test above, this cuts the served file itself. The block ends
        // before the search so that QFile closes and its buffered bytes reach the disk.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole.left(whole.size() / 2));
    }
    const std::string refused = search("storage");
    EXPECT_EQ(status_of(refused), 503) << refused;
    EXPECT_NE(refused.find("Retry-After: 5"), std::string::npos);
    EXPECT_EQ(body_of_reply(refused),
              R"({"error":"The database Team/Alpha cannot be read just now; try again shortly"})");
    EXPECT_EQ(status_of(healthz()), 503);
    EXPECT_TRUE(server_->output().contains(
        QStringLiteral("[LIBRARY] Team/Alpha cannot be served: the file is incomplete")))
        << server_->output().toStdString();
    {
        QFile file(store());
        // The same bytes again, written in place; the searches must recover without a restart and
        // without waiting out the five seconds of Retry-After.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole);
    }
    EXPECT_GT(rows_of(search("storage")), 0u);
    EXPECT_EQ(body_of_reply(healthz()), "ok\n");
}

TEST_F(LiveLibraryTest, LargeRepliesAreGzippedForClientsThatTakeIt) {
    const std::string plain = search("the");
    ASSERT_EQ(status_of(plain), 200);
    // Makes sure the reply is a large one, or the missing Content-Encoding below would say little.
    ASSERT_GT(body_of_reply(plain).size(), 4096u);
    EXPECT_EQ(plain.find("Content-Encoding"), std::string::npos);
    const std::string packed = search("the", "Accept-Encoding: gzip, deflate\r\n");
    ASSERT_EQ(status_of(packed), 200);
    EXPECT_NE(packed.find("Content-Encoding: gzip"), std::string::npos) << packed.substr(0, 300);
    EXPECT_LT(body_of_reply(packed).size(), body_of_reply(plain).size() / 2);
    // This needs two runs of the same search to give identical bytes, so a timing or a random
    // value in the reply would break it. A failed unpacking gives an empty string and cannot
    // match.
    EXPECT_EQ(gunzip(body_of_reply(packed)), body_of_reply(plain));
    // In HTTP, q=0 means "not acceptable", so a server that merely looked for the word gzip would
    // fail here.
    const std::string refused = search("the", "Accept-Encoding: gzip;q=0\r\n");
    EXPECT_EQ(refused.find("Content-Encoding"), std::string::npos);
    // The health check needs no token and says nothing more.
    EXPECT_EQ(body_of_reply(healthz()), "ok\n");
}

} // namespace tolvaris::server_testing
