// Starting the server and managing its users, as an administrator does it.

#include "server_fixture.h"

#include "server/library_server.h"
#include "server/user_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace tolvaris::server_testing {

namespace {

// Checks the server program from outside: start() runs it to its end where it must refuse, and
// ServerProcess keeps it running where it must serve a client. Each test has its own home_ folder,
// and the users file in it does not exist until the test writes it or calls add_user, which has to
// happen before a server can start. The sample library is shared between the tests, so they read
// it and leave it as it was. Results are judged by exit code, by the text of both output streams
// and by what a ServerClient gets back.
class ServerStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping or failing in SetUp keeps the test body from running, so a body may rely on a
        // built library and a valid home_.
        if (!sample_library().ok)
            GTEST_SKIP() << "the sample library could not be built: "
                         << sample_library().problem.toStdString();
        ASSERT_TRUE(home_.isValid());
    }
    [[nodiscard]] QString users() const { return home_.filePath(QStringLiteral("users")); }
    // The extra options come after the fixture's own, so a test that passes --listen gives it
    // twice. The taken-port test depends on the later one being used.
    [[nodiscard]] ProgramRun start(const QStringList& extra = {}) const {
        // A server that starts would not end by itself: every case here refuses to start.
        return run_program(server_program(),
                           QStringList{QStringLiteral("--library"), sample_library().root,
                                       QStringLiteral("--users"), users(),
                                       QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                               extra);
    }

    QTemporaryDir home_;
};

// A failed ASSERT returns from this helper only; the calling test records the failure and goes on.
// The bytes are flushed when the QFile is destroyed, so they are on disk before a server is
// started.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// There are two ways to have no user, each with its own message: no users file at all, and a file
// that holds just a comment and a blank line.
TEST_F(ServerStartTest, RefusesToStartWithoutAUser) {
    const ProgramRun missing = start();
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("tolvaris-server adduser")))
        << missing.err.toStdString();

    write_file(users(), "# no users yet\n\n");
    const ProgramRun empty = start();
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_TRUE(empty.err.contains(QStringLiteral("holds no user"))) << empty.err.toStdString();
    // A refused start must leave no secret file behind.
    EXPECT_FALSE(QFileInfo::exists(
        QString::fromStdString(server::secret_file_for(users().toStdString()).string())));
}

TEST_F(ServerStartTest, RefusesASecretOrUsersFileOthersCanRead) {
    server::add_user(users().toStdString(), "bob", "bob's password");
    const QString secret =
        QString::fromStdString(server::secret_file_for(users().toStdString()).string());
    // No server has run yet, so the secret is put in place by hand. It gets the default mode of
    // the process, which may let others read it, and that is why the loop takes this file first.
    write_file(secret, QByteArray(64, 'a') + "\n");
    for (const QString& file : {secret, users()}) {
        SCOPED_TRACE(file.toStdString());
        // Read permission for others alone is enough to be refused; the group bit stays off.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        const ProgramRun run = start();
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.err.contains(QStringLiteral("readable by its owner only")))
            << run.err.toStdString();
        // Back to owner-only, so that in the second round the users file is the one file that is
        // too open and the refusal can't come from the secret.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST_F(ServerStartTest, AddUserReadsThePasswordFromStandardInput) {
    // The folder conf does not exist in the fresh home_, so adduser has to create it along with
    // the file.
    const QString file = home_.filePath(QStringLiteral("conf/users"));
    const ProgramRun added =
        run_program(server_program(), {QStringLiteral("adduser"), file, QStringLiteral("carol")},
                    "  spaced password  \n");
    ASSERT_EQ(added.exit_code, 0) << added.err.toStdString();
    const server::UserHashes users = server::load_users(file.toStdString());
    ASSERT_EQ(users.size(), 1u);
    EXPECT_TRUE(users.at("carol").starts_with("$argon2id$"));
    // Just the line break is taken off the input. The two spaces on either side belong to the
    // password, so the trimmed spelling on the next line must fail.
    EXPECT_TRUE(server::check_login(users, "carol", "  spaced password  "));
    EXPECT_FALSE(server::check_login(users, "carol", "spaced password"));
    // On Unix, Qt reports the rights of the current user beside those of the owner, so mode 0600
    // comes back as these four flags. A right for the group or for others would make the
    // comparison fail.
    EXPECT_EQ(QFile::permissions(file),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    // Three inputs to refuse: an empty password for a user who already exists, a name with a
    // colon, and an empty name. The first could also damage carol's entry, which the check after
    // the loop reads back from disk.
    for (const auto& [name, input] :
         {std::pair{"carol", QByteArray("\n")}, std::pair{"bad:name", QByteArray("pw\n")},
          std::pair{"", QByteArray("pw\n")}}) {
        SCOPED_TRACE(name);
        const ProgramRun refused = run_program(
            server_program(), {QStringLiteral("adduser"), file, QString::fromUtf8(name)}, input);
        EXPECT_EQ(refused.exit_code, 1);
    }
    EXPECT_TRUE(
        server::check_login(server::load_users(file.toStdString()), "carol", "  spaced password  "))
        << "a refused adduser leaves the file as it was";
}

TEST_F(ServerStartTest, StoresStayUntouchedAndInstancesShareTheSecret) {
    server::add_user(users().toStdString(), "dave", "dave's password");
    const QString store =
        sample_library().root + QStringLiteral("/Other/Transit/tolvaris_cache.db");
    const QDateTime written = QFileInfo(store).lastModified();
    // Read inside a lambda so that the file is closed again before the servers start.
    const QByteArray before = [&] {
        QFile file(store);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // The path of the secret is derived from the path of the users file, so two servers given the
    // same users file also share the secret, and with it the tokens.
    ServerProcess first(sample_library().root, users());
    ServerProcess second(sample_library().root, users());
    ASSERT_NE(first.port(), 0) << first.output().toStdString();
    ASSERT_NE(second.port(), 0) << second.output().toStdString();
    ServerClient client;
    ASSERT_TRUE(client
                    ._connect_to_server(first.url(), QStringLiteral("dave"),
                                        QStringLiteral("dave's password"))
                    .ok);
    // A token from one instance works on the other, as behind a load balancer.
    client.set_session(second.url(), client.server_token());
    EXPECT_EQ(client.check_health(), QStringLiteral("ok"));
    SearchRequest request;
    request.query = QStringLiteral("transit");
    request.db_paths = {QStringLiteral("Other/Transit")};
    // The search makes the second server use the very store that is compared below; without it an
    // unchanged file would say little.
    EXPECT_TRUE(client._perform_search_server(request).ok);

    // Both time and content are compared: a rewrite with equal bytes shows in the time, and a
    // change too quick for the clock's resolution shows in the bytes.
    EXPECT_EQ(QFileInfo(store).lastModified(), written);
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(ServerStartTest, WarnsWhenServingTheNetworkWithoutTls) {
    server::add_user(users().toStdString(), "erin", "erin's password");
    // Port 0 lets the system pick a free port. The loopback server further down is the counterpart
    // that must stay silent.
    ServerProcess open(sample_library().root, users(),
                       {QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")});
    ASSERT_NE(open.port(), 0) << open.output().toStdString();
    EXPECT_TRUE(open.output().contains(QStringLiteral("WARNING: serving 0.0.0.0 without TLS")));
    ServerProcess local(sample_library().root, users());
    ASSERT_NE(local.port(), 0);
    EXPECT_FALSE(local.output().contains(QStringLiteral("WARNING")));
}

// Sends `request` as it stands and reads until the server closes.
static void send_raw_request(int port, const char* request) {
    const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket_fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port goes out in network byte order: 8080 is 0x1F90 and is sent as the bytes 1F 90
    // whatever the machine's own order.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string text(request);
    // The request is short enough to go out in one call, so a partial send counts as a failure and
    // is not continued.
    ASSERT_EQ(::send(socket_fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    char buffer[4096];
    // Ends when recv returns 0 on the server's close, so the request must ask for "Connection:
    // close"; on a connection kept alive this loop would go on waiting.
    while (::recv(socket_fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(socket_fd);
}

TEST_F(ServerStartTest, LogsToStandardErrorAndAnnouncesThePortOnStandardOutput) {
    server::add_user(users().toStdString(), "gina", "gina's password");
    // A plain QProcess is used because this test has to tell the two streams apart, while
    // ServerProcess::output() gives both together.
    QProcess process;
    process.start(server_program(),
                  {QStringLiteral("--library"), sample_library().root, QStringLiteral("--users"),
                   users(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    static const QRegularExpression kListening(QStringLiteral("Listening on http://[^:]+:(\\d+)"));
    QByteArray out;
    int port = 0;
    QElapsedTimer timer;
    timer.start();
    // Output is collected over several reads, as the line may not have arrived yet. Without a
    // match the captured text is empty and toInt() gives 0, so the loop goes on until the port is
    // found, ten seconds pass or the process ends.
    while (port == 0 && timer.elapsed() < 10000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
        port = kListening.match(QString::fromUtf8(out)).captured(1).toInt();
    }
    ASSERT_NE(port, 0) << process.readAllStandardError().toStdString();

    // A path whose percent-escapes decode to a line break and a forged line.
    send_raw_request(port, "GET /api/x%0A[LOGIN%20FAILED]%20from%206.6.6.6 HTTP/1.1\r\n"
                           "Host: 127.0.0.1\r\nConnection: close\r\n\r\n");
    ServerClient client;
    EXPECT_FALSE(client
                     ._connect_to_server(QStringLiteral("http://127.0.0.1:%1").arg(port),
                                         QStringLiteral("gina"), QStringLiteral("not hers"))
                     .ok);
    process.terminate();
    // The streams are read to their end after the process has finished, so the message about
    // stopping is included.
    ASSERT_TRUE(process.waitForFinished(5000));
    out += process.readAllStandardOutput();
    const QString err = QString::fromUtf8(process.readAllStandardError());

    // The strings that end in a line break also check that nothing follows on the same log line.
    for (const QString& line : {QStringLiteral("databases in"),
                                QStringLiteral("[REQUEST] 127.0.0.1 POST /api/login 401\n"),
                                QStringLiteral("[LOGIN FAILED] from 127.0.0.1\n"),
                                QStringLiteral("tolvaris-server: stopping\n")})
        EXPECT_TRUE(err.contains(line)) << line.toStdString() << " in:\n" << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("not hers")));
    // %20 is logged as a space, but %0A appears as the four characters \x0a, so the whole path
    // stays on one log line that ends in the real status, 404.
    EXPECT_TRUE(err.contains(QStringLiteral("/api/x\\x0a[LOGIN FAILED] from 6.6.6.6 404")))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("\n[LOGIN FAILED] from 6.6.6.6")));
    // Trimming removes the final line break, so a count of 0 means a single line.
    EXPECT_EQ(QString::fromUtf8(out).trimmed().count(QLatin1Char('\n')), 0)
        << "standard output holds the one \"Listening on\" line:\n"
        << out.toStdString();
}

TEST(LoopbackHost, RecognisesLoopbackAddresses) {
    EXPECT_TRUE(server::is_loopback_host("127.0.0.1"));
    EXPECT_TRUE(server::is_loopback_host("127.8.9.10"));
    EXPECT_TRUE(server::is_loopback_host("::1"));
    EXPECT_TRUE(server::is_loopback_host("localhost"));
    EXPECT_FALSE(server::is_loopback_host("0.0.0.0"));
    EXPECT_FALSE(server::is_loopback_host("192.168.1.4"));
    EXPECT_FALSE(server::is_loopback_host("128.0.0.1"));
}

} // namespace tolvaris::server_testing

namespace tolvaris::server_testing {

TEST_F(ServerStartTest, ServesHttpsWithACertificateAndKey) {
    const QString cert = home_.filePath(QStringLiteral("server.crt"));
    const QString key = home_.filePath(QStringLiteral("server.key"));
    // The certificate is self-signed and valid for a day. It names the IP address because the
    // client connects by address, and -nodes leaves the key without a passphrase, so the server
    // can load it unattended.
    const ProgramRun made =
        run_program(QStringLiteral("openssl"),
                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                     QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                     QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                     QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                     QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                     QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                     QStringLiteral("-out"), cert});
    if (made.exit_code != 0)
        GTEST_SKIP() << "the openssl program could not make a certificate";
    server::add_user(users().toStdString(), "frank", "frank's password");
    ServerProcess tls(sample_library().root, users(),
                      {QStringLiteral("--cert"), cert, QStringLiteral("--key"), key,
                       QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")});
    ASSERT_NE(tls.port(), 0) << tls.output().toStdString();
    EXPECT_TRUE(tls.output().contains(QStringLiteral("Listening on https://")));
    EXPECT_FALSE(tls.output().contains(QStringLiteral("WARNING")));
    // The server listens on all interfaces, but the client must use the address that the
    // certificate names.
    const QString url = QStringLiteral("https://127.0.0.1:%1").arg(tls.port());

    ServerClient trusting;
    // A self-signed certificate is its own issuer, so the same file serves as the client's CA
    // file.
    trusting.set_ca_file(cert);
    const LoginOutcome login = trusting._connect_to_server(url, QStringLiteral("frank"),
                                                           QStringLiteral("frank's password"));
    ASSERT_TRUE(login.ok) << login.message.toStdString();
    EXPECT_EQ(trusting.check_health(), QStringLiteral("ok"));

    // Without the certificate the client does not trust the server.
    ServerClient stranger;
    const LoginOutcome refused = stranger._connect_to_server(url, QStringLiteral("frank"),
                                                             QStringLiteral("frank's password"));
    EXPECT_FALSE(refused.ok);
    // The prefix shows that the connection failed, as opposed to a login that the server turned
    // down.
    EXPECT_TRUE(refused.message.startsWith(QStringLiteral("Cannot reach server: ")))
        << refused.message.toStdString();
    // Plain HTTP to a TLS port gets no reply it can read.
    ServerClient plain(ClientTimeouts{2000, 2000});
    EXPECT_FALSE(plain
                     ._connect_to_server(QStringLiteral("http://127.0.0.1:%1").arg(tls.port()),
                                         QStringLiteral("frank"),
                                         QStringLiteral("frank's password"))
                     .ok);
}

TEST_F(ServerStartTest, RefusesACertificateWithoutAKey) {
    server::add_user(users().toStdString(), "gina", "gina's password");
    // The file x.crt does not exist, yet the message must be about the missing option, so the pair
    // of options is checked before the certificate is read.
    const ProgramRun run =
        start({QStringLiteral("--cert"), home_.filePath(QStringLiteral("x.crt"))});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("TLS needs both --cert and --key")))
        << run.err.toStdString();
}

} // namespace tolvaris::server_testing

namespace tolvaris::server_testing {

TEST_F(ServerStartTest, ASecondServerOnTheSamePortFailsToStart) {
    server::add_user(users().toStdString(), "hana", "hana's password");
    ServerProcess first(sample_library().root, users());
    ASSERT_NE(first.port(), 0) << first.output().toStdString();
    const QString taken = QStringLiteral("127.0.0.1:%1").arg(first.port());
    const ProgramRun second = start({QStringLiteral("--listen"), taken});
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_TRUE(second.err.contains(taken + QStringLiteral(" is in use")))
        << second.err.toStdString();
    // The port may be announced only once it is really bound.
    EXPECT_FALSE(second.out.contains(QStringLiteral("Listening on")));
}

} // namespace tolvaris::server_testing

namespace tolvaris::server_testing {

TEST_F(ServerStartTest, AStoreInACollectionsOwnFolderIsServedAndOneInRootIsNamed) {
    server::add_user(users().toStdString(), "ines", "ines's password");
    const QString root = home_.filePath(QStringLiteral("library"));
    // One store is copied to two places in a library of its own, so the shared sample stays as it
    // is: into the folder Alpha, where it must be served, and into the root, where it must only be
    // named in the log.
    const QString store =
        sample_library().root + QStringLiteral("/Other/Transit/tolvaris_cache.db");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Alpha")));
    ASSERT_TRUE(QFile::copy(store, root + QStringLiteral("/Alpha/tolvaris_cache.db")));
    ASSERT_TRUE(QFile::copy(store, root + QStringLiteral("/tolvaris_cache.db")));
    ServerProcess server(root, users());
    ASSERT_NE(server.port(), 0) << server.output().toStdString();
    EXPECT_TRUE(server.output().contains(QStringLiteral("tolvaris_cache.db is not served: a "
                                                        "library holds a folder per collection")))
        << server.output().toStdString();
    ServerClient client;
    ASSERT_TRUE(client
                    ._connect_to_server(server.url(), QStringLiteral("ines"),
                                        QStringLiteral("ines's password"))
                    .ok);
    const ApiReply reply = client._api_request(QStringLiteral("/api/collections"));
    const auto& databases = reply.body["Alpha"]["databases"];
    ASSERT_EQ(databases.size(), 1u) << reply.body.dump();
    // With no sub-folder between collection and store, the database takes the collection's folder
    // as both its name and its relative path.
    EXPECT_EQ(databases[0]["name"], "Alpha");
    EXPECT_EQ(databases[0]["rel_path"], "Alpha");
    // A count above zero shows that the store was opened and not merely found.
    EXPECT_GT(databases[0]["card_count"].get<int>(), 0);
}

} // namespace tolvaris::server_testing
