// The window in server mode against the real tolvaris-server, started on a
// free port of 127.0.0.1 over stores built from generated documents.

#include "app_fixture.h"

#include "app/server/collection_panel.h"
#include "app/server/server_session.h"
#include "app/settings/settings_dialog.h"
#include "app/window/button_bar.h"
#include "app/window/header_bar.h"
#include "app/window/preview_pane.h"
#include "app/window/search_bar.h"
#include "client/server_client.h"
#include "docx_builder.h"
#include "index/index_update.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QWebEngineView>

#include <memory>
#include <mutex>
#include <optional>

namespace tolvaris::testing {
namespace {

// Drives the application window against a live library server and checks what the user sees and
// what gets stored. The suite builds three small indexed databases in a temporary folder, adds one
// account and starts one server that its tests share. A test usually opens the window, logs in
// through the settings dialog, waits until the session is idle and the collection panel is ready,
// then compares labels, search results, messages, saved settings and credentials. Replies the real
// server would not give come from a canned HTTP server on its own thread, and token expiry comes
// from extra server processes with a short token lifetime.
const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("correct horse");

// One tolvaris-server process; stopped when destroyed.
class ServerProcess {
public:
    // Port 0 lets the system pick a free port, so the real address has to be read from the line
    // the server prints. url_ stays empty if the process does not start, exits early or prints no
    // address within 20 seconds. Nothing is thrown, so a caller has to check url() before using
    // the server.
    ServerProcess(const QString& root, const QString& users, const QStringList& extra) {
        process_.setProgram(QStringLiteral(TOLVARIS_SERVER_EXE));
        process_.setArguments(QStringList{QStringLiteral("--library"), root,
                                          QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                          QStringLiteral("--users"), users} +
                              extra);
        // With separate channels the search for the address sees standard output alone, and
        // errors() can hand back standard error by itself.
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            return;
        }
        static const QRegularExpression kListening(
            QStringLiteral("Listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QByteArray seen;
        QDeadlineTimer deadline(20000);
        // The 200 ms wait is only a slice of the 20 second deadline. Between slices the loop
        // notices a process that has exited, so a failed start does not cost the full deadline.
        while (!deadline.hasExpired() && url_.isEmpty() && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(200);
            seen += process_.readAllStandardOutput();
            const auto match = kListening.match(QString::fromUtf8(seen));
            if (match.hasMatch()) {
                url_ = match.captured(1);
            }
        }
    }
    // Asks the process to end and kills it if it is still running after 5 seconds. The second wait
    // lets the kill take effect before process_ is destroyed.
    ~ServerProcess() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    [[nodiscard]] const QString& url() const { return url_; }
    [[nodiscard]] QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    QProcess process_;
    QString url_;
};

// A server with canned replies by path; every other path answers 500. It
// runs on a thread of its own, so it also answers the requests the window
// makes on its UI thread.
class CannedServer : public QTcpServer {
public:
    // The order matters: the handler is connected first, then the object moves to its thread, and
    // listen() runs there because a socket has to be used from the thread it lives in. The
    // blocking call returns after listen() has run, so url() can read the port as soon as the
    // constructor is done.
    CannedServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                // The socket is the context object of this connection, so the handler runs on the
                // server thread and the connection ends when the socket is deleted.
                connect(socket, &QTcpSocket::readyRead, socket,
                        [this, socket] { answer_when_complete(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            this, [this] { listen(QHostAddress::LocalHost, 0); }, Qt::BlockingQueuedConnection);
    }
    // The sockets and the listener are shut down on the server thread, where they live. The object
    // then moves itself back to the main thread, which has to happen from its current thread and
    // while that thread still runs its event loop. Only after that may the thread quit, and wait()
    // is needed because destroying a running QThread aborts the program.
    ~CannedServer() override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                close();
                qDeleteAll(findChildren<QTcpSocket*>());
                moveToThread(QCoreApplication::instance()->thread());
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    // Can be called while the server is running: the lock keeps the change apart from a lookup on
    // the server thread. A second call for the same path replaces the first reply.
    void reply(const QByteArray& path, int status, const QByteArray& body) {
        const std::lock_guard lock(mutex_);
        replies_.insert(path, {status, body});
    }
    // Requests answered so far for `path`.
    [[nodiscard]] int hits(const QByteArray& path) const {
        // A path that was never requested gives 0.
        const std::lock_guard lock(mutex_);
        return hits_.value(path);
    }
    [[nodiscard]] QString url() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
    }

private:
    // Runs on each readyRead, since a request may arrive in several pieces. The pieces are
    // collected per socket until the blank line after the headers and the announced body are
    // there. With the headers ending at offset 100 and a Content-Length of 20, nothing is answered
    // before 100 + 4 + 20 = 124 bytes have come in.
    void answer_when_complete(QTcpSocket* socket) {
        QByteArray& request = pending_[socket];
        request += socket->readAll();
        const qsizetype header_end = request.indexOf("\r\n\r\n");
        if (header_end < 0) {
            return;
        }
        static const QRegularExpression kLength(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
        const auto match = kLength.match(QString::fromLatin1(request.left(header_end)));
        // A request without a Content-Length header, such as a plain GET, counts as having no body
        // and is complete at the blank line.
        const qsizetype body = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        if (request.size() < header_end + 4 + body) {
            return;
        }
        // The first line reads like "GET /api/health HTTP/1.1", so the second word is the path. A
        // query string would stay part of it and has to be included in the key given to reply().
        // The path is copied out before the next line, because request refers to the entry that
        // remove() deletes.
        const QByteArray path = request.split(' ').value(1);
        pending_.remove(socket);
        // Serves as the fallback of the lookup below: a path without a canned reply gets status
        // 500 and an empty body.
        std::pair<int, QByteArray> canned{500, QByteArray()};
        {
            const std::lock_guard lock(mutex_);
            // Counted before the reply is written, so a client that has received its answer finds
            // the request already included in hits().
            ++hits_[path];
            canned = replies_.value(path, canned);
        }
        const auto& [status, text] = canned;
        // Each connection carries one request: the reply announces the close, and
        // disconnectFromHost() closes only after the written bytes have been sent.
        socket->write("HTTP/1.1 " + QByteArray::number(status) +
                      " Canned\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(text.size()) + "\r\nConnection: close\r\n\r\n" + text);
        socket->disconnectFromHost();
    }

    QThread thread_;
    mutable std::mutex mutex_; // guards replies_ and hits_
    QMap<QByteArray, std::pair<int, QByteArray>> replies_;
    QHash<QByteArray, int> hits_;
    QHash<QTcpSocket*, QByteArray> pending_; // server thread only
};

// An address where nothing listens.
QString unreachable_url() {
    // The system picks a free port for the probe, and closing the probe leaves a well-formed
    // address with no listener behind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// The library, the users file and the server are static and shared by the tests of a suite, while
// the window belongs to the single test. LoginFailures inherits the same statics, but googletest
// calls the set-up and tear-down once per suite, so each suite builds its own library and server.
// Tests should leave the library on disk unchanged, because others count its files and cards.
class ServerModeTest : public AppFixture {
protected:
    // Any step that fails returns early and leaves server_ null, which SetUp() turns into a skip
    // instead of a failure. The databases are indexed and the account exists before the server
    // starts.
    static void SetUpTestSuite() {
        root_dir_ = std::make_unique<QTemporaryDir>();
        const QDir root(root_dir_->path() + QStringLiteral("/library"));
        // The counts in the tests come from this table: 3 documents with 2 + 2 + 1 tags give "3
        // files, 5 cards". "nuclear" occurs in four tags, and because the extinction tag stands in
        // both Aff and Neg, folding duplicates leaves three. "growth" and "power" occur in one tag
        // each. The "&" and "#" in the last file name have a meaning of their own in a URL, so a
        // download works only if the name is escaped. Changing a row means changing those numbers.
        const struct {
            const char* folder;
            const char* document;
            QStringList tags;
        } databases[] = {
            {"NDT/Backfiles [NDT]/Aff",
             "Aff Nuclear.docx",
             {QStringLiteral("Nuclear war causes extinction"),
              QStringLiteral("Tax cuts spur growth")}},
            {"NDT/Backfiles [NDT]/Neg",
             "Neg Nuclear.docx",
             {QStringLiteral("Nuclear deterrence holds"),
              QStringLiteral("Nuclear war causes extinction")}},
            {"Other/Files", "Other & More #1.docx", {QStringLiteral("Nuclear power is safe")}},
        };
        for (const auto& database : databases) {
            const QString folder = root.filePath(QString::fromUtf8(database.folder));
            if (!write_cards_document(QDir(folder).filePath(QString::fromUtf8(database.document)),
                                      database.tags)) {
                return;
            }
            bool built = false;
            // Several messages may arrive during one update, so the flag stays set once a
            // db_complete has been seen.
            run_index_update(folder, [&built](const UpdateMessage& message) {
                built = built || message.kind == QLatin1String("db_complete");
            });
            if (!built) {
                return;
            }
        }
        users_file_ = root_dir_->filePath(QStringLiteral("users"));
        QProcess adduser;
        adduser.start(QStringLiteral(TOLVARIS_SERVER_EXE),
                      {QStringLiteral("adduser"), users_file_, kUser});
        // The password goes in through standard input, not the command line. The newline ends the
        // entry, and closing the channel gives the program an end of input so that it cannot wait
        // for more.
        adduser.write((kPassword + QLatin1Char('\n')).toUtf8());
        adduser.closeWriteChannel();
        if (!adduser.waitForFinished(30000) || adduser.exitCode() != 0) {
            return;
        }
        library_root_ = root.path();
        server_ = std::make_unique<ServerProcess>(library_root_, users_file_, QStringList());
    }
    static void TearDownTestSuite() {
        // The server is stopped before the temporary folder is removed, because it works on files
        // inside that folder.
        server_.reset();
        root_dir_.reset();
    }
    // The check is made per test because a suite set-up cannot skip tests by returning early. An
    // empty URL means the process ran but never announced its address.
    void SetUp() override {
        AppFixture::SetUp();
        if (!server_ || server_->url().isEmpty()) {
            GTEST_SKIP() << "the library server could not be started";
        }
    }

    // A server whose tokens last `seconds`, for this test only.
    static std::unique_ptr<ServerProcess> short_lived_server(int seconds) {
        return std::make_unique<ServerProcess>(
            library_root_, users_file_,
            QStringList{QStringLiteral("--token-ttl"), QString::number(seconds)});
    }

    // A token from a login of our own.
    static QString token_for(const QString& url) {
        ServerClient client;
        const LoginOutcome login = client._connect_to_server(url, kUser, kPassword);
        return login.ok ? client.server_token() : QString();
    }

    // Logs in through the settings dialog and waits for the panel.
    SettingsDialog& log_in(const QString& url, const QString& password = kPassword) {
        gui_->_show_settings_dialog();
        SettingsDialog& dialog = *gui_->settings_dialog();
        dialog.url_field()->setText(url);
        dialog.password_field()->setText(password);
        dialog.connect_button()->click();
        EXPECT_EQ(dialog.connection_status_text(), QStringLiteral("Connecting..."));
        EXPECT_TRUE(wait_until([&] { return !gui_->session().busy(); }));
        return dialog;
    }

    void expect_panel_loaded() {
        EXPECT_EQ(gui_->collection_panel().collection_names(),
                  (QStringList{QStringLiteral("NDT"), QStringLiteral("Other")}));
        EXPECT_EQ(gui_->db_status_var, QStringLiteral("3 files, 5 cards"));
    }

    // Runs a search from the search box and waits for its outcome.
    void search(const QString& text) {
        gui_->search().emphasized_only = false;
        gui_->search_bar().search_box()->setText(text);
        gui_->_start_search();
        ASSERT_TRUE(wait_until([&] { return !gui_->is_polling(); }));
    }

    static inline std::unique_ptr<QTemporaryDir> root_dir_;
    static inline QString library_root_;
    static inline QString users_file_;
    static inline std::unique_ptr<ServerProcess> server_;
};

TEST_F(ServerModeTest, LoginShowsOnePingInDialogAndHeaderAndLoadsThePanel) {
    start();
    // The label text is copied at each ping because the panel load measures again and overwrites
    // it. Only the first entry can be compared with the number in the dialog.
    QStringList ping_labels;
    QObject::connect(&gui_->session(), &ServerSession::ping_measured,
                     [&] { ping_labels.append(gui_->header().ping_label()->text()); });
    SettingsDialog& dialog = log_in(server_->url() + QStringLiteral("//"));
    static const QRegularExpression kConnected(QStringLiteral("^Connected \u2014 (\\d+)ms$"));
    // The captured number links the two displays: if the dialog says 12ms, the first header label
    // has to read "Server Ping: 12 ms". Two separate measurements would usually differ.
    const auto match = kConnected.match(dialog.connection_status_text());
    ASSERT_TRUE(match.hasMatch()) << dialog.connection_status_text().toStdString();
    EXPECT_EQ(dialog.connection_status_color_key(), QStringLiteral("db_ready"));
    EXPECT_TRUE(gui_->server()->connected);
    EXPECT_EQ(gui_->server()->url, server_->url()) << "saved without the trailing slashes";
    EXPECT_TRUE(wait_until([&] { return gui_->collection_panel().ready(); }));
    ASSERT_FALSE(ping_labels.isEmpty());
    EXPECT_EQ(ping_labels.first(), QStringLiteral("Server Ping: %1 ms").arg(match.captured(1)))
        << "the login's ping, before the panel load measures its own";
    expect_panel_loaded();
    EXPECT_FALSE(gui_->header().update_button()->isEnabled())
        << "the local update is refused while connected";

    // The address and the collection selection go into the settings file, the selection even
    // though no box was clicked. The token goes to the credential store alone.
    const SettingsMap saved = read_settings();
    EXPECT_EQ(saved["server_url"], server_->url().toStdString());
    EXPECT_FALSE(saved.contains("server_token")) << "the token never goes into the file";
    EXPECT_EQ(credentials_->read_token().value_or(QString()), gui_->server()->token);
    EXPECT_FALSE(gui_->server()->token.isEmpty());
    EXPECT_TRUE(saved.contains("collection_selection"));
}

// One row per kind of failure. googletest uses name as part of the test name, so it has to be
// unique and made of letters, digits or underscores.
struct LoginFailure {
    const char* name;
    int server; // 0: the library server with a wrong password, 1: answers 500, 2: nothing listens
    const char* message;
};

class LoginFailures : public ServerModeTest, public ::testing::WithParamInterface<LoginFailure> {};

TEST_P(LoginFailures, ShowTheReasonAndChangeNothing) {
    // Without any reply() call this server answers 500 to everything, the login included. It is
    // started for each row, though only the row with server 1 uses its address.
    CannedServer failing;
    const QString url = GetParam().server == 0   ? server_->url()
                        : GetParam().server == 1 ? failing.url()
                                                 : unreachable_url();
    start();
    SettingsDialog& dialog = log_in(url, QStringLiteral("wrong password"));
    // Only the start of the text is compared, because details can follow it, as the message ending
    // in a colon shows.
    EXPECT_TRUE(dialog.connection_status_text().startsWith(QStringLiteral("Failed: ") +
                                                           QString::fromUtf8(GetParam().message)))
        << dialog.connection_status_text().toStdString();
    EXPECT_EQ(dialog.connection_status_color_key(), QStringLiteral("db_stale"));
    EXPECT_FALSE(gui_->server()->connected);
    EXPECT_TRUE(gui_->server()->url.isEmpty());
    EXPECT_EQ(gui_->header().ping_label()->text(), QStringLiteral("Server Ping: \u2014 ms"));
    EXPECT_EQ(gui_->db_status_var, QStringLiteral("No database loaded"));
    // The test never writes settings itself, so a file at this path could only come from the
    // failed login.
    EXPECT_FALSE(QFile::exists(settings_path())) << "nothing is saved";
}

INSTANTIATE_TEST_SUITE_P(Servers, LoginFailures,
                         ::testing::Values(LoginFailure{"WrongPassword", 0,
                                                        "Invalid username or password"},
                                           LoginFailure{"ServerError", 1, "HTTP 500"},
                                           LoginFailure{"Unreachable", 2, "Cannot reach server: "}),
                         [](const ::testing::TestParamInfo<LoginFailure>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ServerModeTest, ClosingTheWindowWhileALoginRunsIsHarmless) {
    start();
    gui_->_show_settings_dialog();
    gui_->settings_dialog()->url_field()->setText(server_->url());
    gui_->settings_dialog()->password_field()->setText(kPassword);
    gui_->settings_dialog()->connect_button()->click();
    ASSERT_TRUE(gui_->session().busy());
    // Destroys the window while the login request is still out. gui_ is cleared by hand because it
    // would otherwise point to a destroyed object; tests that restart the window get a new value
    // from start().
    window_.reset();
    gui_ = nullptr;
    // The login's outcome arrives for a session that is gone: it is dropped,
    // and the busy cursor is restored.
    EXPECT_TRUE(wait_until([] { return QGuiApplication::overrideCursor() == nullptr; }));
}

TEST_F(ServerModeTest, ReconnectsHalfASecondAfterStartWithTheSavedToken) {
    QDir().mkpath(temp_dir_.filePath(QStringLiteral("local")));
    // Neg is stored as unticked and "Other" is not mentioned at all. An unmentioned collection
    // counts as ticked, so Aff with 2 cards and Other with 1 remain, which is the "2 files, 3
    // cards" expected below.
    SettingsMap settings = SettingsMap::parse(
        R"({"collection_selection": {"NDT": {"checked": true,
                                             "subs": {"Backfiles [NDT]/Neg": false}}}})");
    settings["server_url"] = server_->url().toStdString();
    settings["directory"] = temp_dir_.filePath(QStringLiteral("local")).toStdString();
    write_settings(settings);
    credentials_->write_token(token_for(server_->url()));
    start();
    EXPECT_FALSE(gui_->server()->connected);
    EXPECT_EQ(gui_->library()->db, nullptr) << "the remembered directory stays closed";
    // Sleeping blocks the event loop, so processEvents() is needed to deliver timers that came due
    // meanwhile. At 150 ms the reconnect must not be among them.
    QThread::msleep(150);
    QCoreApplication::processEvents();
    EXPECT_FALSE(gui_->session().busy()) << "nothing is asked before 500 ms";
    ASSERT_TRUE(wait_until([&] { return gui_->collection_panel().ready(); }));
    EXPECT_TRUE(gui_->server()->connected);
    EXPECT_TRUE(gui_->header().ping_label()->text().contains(
        QRegularExpression(QStringLiteral("\\d+ ms$"))));
    QCheckBox* neg = gui_->collection_panel().check_box(QStringLiteral("NDT"),
                                                        QStringLiteral("Backfiles [NDT]/Neg"));
    ASSERT_NE(neg, nullptr);
    EXPECT_FALSE(neg->isChecked()) << "the stored selection is restored";
    EXPECT_EQ(gui_->db_status_var, QStringLiteral("2 files, 3 cards"));
    EXPECT_EQ(read_settings()["collection_selection"]["NDT"]["subs"]["Backfiles [NDT]/Neg"], false);
}

TEST_F(ServerModeTest, AnExpiredTokenAtStartLeavesAddressAndTokenForNextTime) {
    std::unique_ptr<ServerProcess> brief = short_lived_server(1);
    ASSERT_FALSE(brief->url().isEmpty());
    const QString token = token_for(brief->url());
    ASSERT_FALSE(token.isEmpty());
    // Longer than the token lifetime of one second, so the token is certain to be expired when the
    // window presents it.
    QThread::msleep(2100);
    // The server has no collection called "Kept". If the window saved a selection after the failed
    // reconnect, the comparison with the original settings below would show it.
    SettingsMap settings =
        SettingsMap::parse(R"({"collection_selection": {"Kept": {"checked": false}}})");
    settings["server_url"] = brief->url().toStdString();
    write_settings(settings);
    credentials_->write_token(token);
    start();
    ASSERT_TRUE(wait_until([&] {
        return gui_->db_status_var == QLatin1String("Not connected (click Database to reconnect)");
    }));
    EXPECT_FALSE(gui_->server()->connected);
    EXPECT_EQ(gui_->header().ping_label()->text(), QStringLiteral("Server Ping: \u2014 ms"));
    EXPECT_EQ(gui_->server()->url, brief->url());
    EXPECT_EQ(credentials_->read_token().value_or(QString()), token);
    EXPECT_EQ(read_settings(), settings) << "nothing was saved";
    EXPECT_TRUE(gui_->header().update_button()->isEnabled());
}

TEST_F(ServerModeTest, AHealthStatusOtherThanOkLeavesTheWindowNotConnected) {
    CannedServer canned;
    // The HTTP status is a success and only the status field differs from ok, so the window has to
    // read the body and cannot go by the 200 alone. The stored token can be any text, since the
    // canned server does not check it.
    canned.reply("/api/health", 200, R"({"status": "maintenance"})");
    write_settings(SettingsMap{{"server_url", canned.url().toStdString()}});
    credentials_->write_token(QStringLiteral("token"));
    start();
    int pings = 0;
    QObject::connect(&gui_->session(), &ServerSession::ping_measured, [&pings] { ++pings; });
    // Both conditions are needed: the session is also idle before the delayed reconnect begins, so
    // an idle session alone would end the wait too early. The counter can be connected after
    // start() because of that same delay.
    ASSERT_TRUE(wait_until([&] { return pings == 1 && !gui_->session().busy(); }));
    EXPECT_FALSE(gui_->server()->connected);
    EXPECT_EQ(gui_->db_status_var, QStringLiteral("No database loaded"));
    EXPECT_TRUE(gui_->collection_panel().collection_names().isEmpty());
}

TEST_F(ServerModeTest, AFailedCollectionLoadOnlyWritesAConsoleLine) {
    CannedServer canned;
    canned.reply("/api/login", 200, R"({"token": "t"})");
    // The body is cut-off JSON, so the login succeeds and the step after it fails while parsing.
    canned.reply("/api/collections", 200, "[not json");
    start();
    ::testing::internal::CaptureStdout();
    // The capture spans the whole login, because the error line is written before the session goes
    // idle. It ends before the checks, so that their own output is not swallowed.
    SettingsDialog& dialog = log_in(canned.url());
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(dialog.connection_status_text().startsWith(QStringLiteral("Connected")));
    EXPECT_NE(console.find("[COLLECTIONS ERROR] "), std::string::npos) << console;
    EXPECT_EQ(gui_->db_status_var, QStringLiteral("Connected to ") + canned.url());
    EXPECT_FALSE(gui_->collection_panel().ready());
    EXPECT_FALSE(read_settings().contains("collection_selection"));
    gui_->search_bar().search_box()->setText(QStringLiteral("nuclear"));
    // Called directly instead of through search(), since no search starts: with no collection
    // ticked, the message is there as soon as the call returns.
    gui_->_start_search();
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].title, QStringLiteral("No databases selected"));
    EXPECT_EQ(messages_[0].text, QStringLiteral("Check at least one collection before searching."));
}

TEST_F(ServerModeTest, DisconnectForgetsAddressAndToken) {
    start();
    log_in(server_->url());
    ASSERT_TRUE(wait_until([&] { return gui_->collection_panel().ready(); }));
    gui_->settings_dialog()->disconnect_button()->click();
    EXPECT_EQ(gui_->settings_dialog()->connection_status_text(), QStringLiteral("Disconnected"));
    EXPECT_EQ(gui_->db_status_var, QStringLiteral("Not connected"));
    EXPECT_EQ(gui_->header().ping_label()->text(), QStringLiteral("Server Ping: \u2014 ms"));
    EXPECT_EQ(read_settings()["server_url"], "");
    EXPECT_FALSE(credentials_->read_token().has_value());
    EXPECT_TRUE(gui_->collection_panel().collection_names().isEmpty())
        << "the server's collections go with the server";

    // A restart with the settings left by the disconnect. 700 ms is past the half second after
    // which a reconnect would begin, so an idle session here means that none was scheduled.
    window_.reset();
    start();
    QThread::msleep(700);
    QCoreApplication::processEvents();
    EXPECT_FALSE(gui_->session().busy());
    EXPECT_FALSE(gui_->server()->connected);
}

// Runs only inside the private keyring session of the tolvaris_app_keyring test.
TEST_F(ServerModeTest, KeyringKeepsTheLoginTokenAcrossARestartUntilDisconnect) {
    if (qEnvironmentVariable("TOLVARIS_KEYRING_TEST") != QLatin1String("1")) {
        GTEST_SKIP() << "needs the private keyring session of the tolvaris_app_keyring test";
    }
    // Replaces the fixture's store before the window is created, so that the window works with the
    // system keyring.
    credentials_ = std::make_shared<KeychainCredentialStore>(10000);
    start();
    log_in(server_->url());
    ASSERT_TRUE(gui_->server()->connected);
    const QString token = gui_->server()->token;
    window_.reset();

    // A new store object makes sure that the token comes from the keyring and not from something
    // the first object kept in memory.
    credentials_ = std::make_shared<KeychainCredentialStore>(10000);
    start();
    EXPECT_EQ(gui_->server()->token, token) << "read back from the keyring";
    ASSERT_TRUE(wait_until([&] { return gui_->collection_panel().ready(); }));
    EXPECT_TRUE(gui_->server()->connected);
    QFile file(settings_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes of the file are searched, so the token would be found under any key.
    EXPECT_FALSE(file.readAll().contains(token.toUtf8()));

    gui_->_show_settings_dialog();
    gui_->settings_dialog()->disconnect_button()->click();
    EXPECT_FALSE(KeychainCredentialStore(10000).read_token().has_value());
}

TEST_F(ServerModeTest, SearchesTheTickedDatabasesWithTheTopCardsPrefetchedInOneRequest) {
    start();
    log_in(server_->url());
    ASSERT_TRUE(wait_until([&] { return gui_->collection_panel().ready(); }));
    // Connected once the panel is ready, so the pings of the login and the collection load are not
    // counted. What remains is one per request of the search.
    int pings = 0;
    QObject::connect(&gui_->session(), &ServerSession::ping_measured, [&pings] { ++pings; });
    search(QStringLiteral("nuclear"));
    ASSERT_TRUE(messages_.empty()) << messages_.front().text.toStdString();
    // Three cards: the extinction card stands in two databases and is folded.
    ASSERT_EQ(gui_->search().results.size(), 3);
    EXPECT_EQ(pings, 2) << "one search and one card request";
    // No card has been selected yet, so a full text in each result proves that the single card
    // request fetched them all.
    for (const SearchResult& result : gui_->search().results) {
        EXPECT_FALSE(result.server_db_path.isEmpty());
        EXPECT_TRUE(result.full_section_text.startsWith(QStringLiteral("#### ")))
            << result.header_text.toStdString();
    }
    EXPECT_EQ(gui_->search().db_count, 3);

    // Unticking "Hide duplicate cards in results" changes the next search only.
    gui_->settings_dialog()->hide_dupes_box()->click();
    EXPECT_EQ(gui_->search().results.size(), 3);
    search(QStringLiteral("nuclear"));
    ASSERT_EQ(gui_->search().results.size(), 4);
    int twice = 0;
    for (const SearchResult& result : gui_->search().results) {
        twice += result.header_text.contains(QStringLiteral("extinction")) ? 1 : 0;
        if (result.header_text.contains(QStringLiteral("extinction"))) {
            EXPECT_GE(result.db_frequency, 2);
        }
    }
    EXPECT_EQ(twice, 2);

    // Only the ticked databases are searched.
    gui_->collection_panel().category_button(QStringLiteral("Other"))->click();
    search(QStringLiteral("nuclear"));
    EXPECT_EQ(gui_->search().results.size(), 3);
    EXPECT_EQ(gui_->search().db_count, 2);

    // "All" ticks everything again while some collection is off.
    gui_->header().all_button()->click();
    EXPECT_EQ(gui_->_get_selected_db_paths().size(), 3);
    EXPECT_EQ(gui_->db_status_var, QStringLiteral("3 files, 5 cards"));
}

TEST_F(ServerModeTest, SelectingACardFetchesItsTextAndAMissingTextRefusesOutput) {
    start();
    log_in(server_->url());
    ASSERT_TRUE(wait_until([&] { return gui_->collection_panel().ready(); }));
    search(QStringLiteral("growth"));
    ASSERT_EQ(gui_->search().results.size(), 1);
    // The search has already prefetched the text, so it is removed here to make the selection
    // fetch it again.
    gui_->search().results[0].full_section_text.clear();
    int pings = 0;
    QObject::connect(&gui_->session(), &ServerSession::ping_measured, [&pings] { ++pings; });
    gui_->_select_result(0);
    ASSERT_TRUE(gui_->search().selected_result.has_value());
    EXPECT_TRUE(
        gui_->search().selected_result->full_section_text.contains(QStringLiteral("Tax cuts")));
    // Handles what the selection has queued, such as preview work, before counting. A second fetch
    // from there would raise the count to 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(pings, 1);
    EXPECT_TRUE(gui_->_require_full_text(*gui_->search().selected_result));
    EXPECT_TRUE(messages_.empty());

    // A copy of a valid result with an unknown database path: the server is reachable but cannot
    // supply the text, so the call has to refuse and explain. The selected result itself stays
    // unchanged.
    SearchResult unknown = *gui_->search().selected_result;
    unknown.full_section_text.clear();
    unknown.server_db_path = QStringLiteral("No/Such/Database");
    EXPECT_FALSE(gui_->_require_full_text(unknown));
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Fetch failed"));
    EXPECT_EQ(messages_[0].text,
              QStringLiteral("Could not fetch this card's full text from the server.\nCheck your "
                             "connection and click the card again."));
    unknown.server_db_path.clear();
    EXPECT_FALSE(gui_->_require_full_text(unknown)) << "no database path: never fetched";
}

TEST_F(ServerModeTest, AFailedCardFetchIsAskedOncePerClickAndRetriedOnTheNext) {
    CannedServer canned;
    canned.reply("/api/login", 200, R"({"token": "t"})");
    canned.reply("/api/collections", 200,
                 R"({"C": {"databases": [{"name": "D", "rel_path": "C/D", "card_count": 1}]}})");
    canned.reply("/api/search", 200,
                 R"({"results": [{"file_path": "C/D/x.docx", "h4_header_raw": "Tag",
                     "h4_header_md": "Tag", "citation_text": "Smith 19", "id": 5,
                     "_db_path": "C/D", "matched_terms": ["tag"], "match_count": 1}]})");
    // "/api/cards" answers 500.
    start();
    log_in(canned.url());
    ASSERT_TRUE(wait_until([&] { return gui_->collection_panel().ready(); }));
    search(QStringLiteral("tag"));
    ASSERT_EQ(gui_->search().results.size(), 1);
    EXPECT_EQ(canned.hits("/api/cards"), 1) << "the prefetch";

    // The count can be read without waiting, because the window makes this request on its UI
    // thread and has the answer before the call returns. That is also why the canned server cannot
    // share that thread.
    gui_->_select_result(0);
    EXPECT_EQ(canned.hits("/api/cards"), 2) << "selecting and previewing ask once";
    EXPECT_TRUE(gui_->search().selected_result->full_section_text.isEmpty());
    // Runs the events queued by the first click, so that the next call stands for a separate click
    // on the same card. The count then goes from 2 to 3, exactly one new request.
    QCoreApplication::processEvents();
    gui_->_select_result(0);
    EXPECT_EQ(canned.hits("/api/cards"), 3) << "clicking the card again retries";
}

TEST_F(ServerModeTest, ASearchAnsweredWith401DropsToLocalMode) {
    std::unique_ptr<ServerProcess> brief = short_lived_server(3);
    ASSERT_FALSE(brief->url().isEmpty());
    start();
    log_in(brief->url());
    ASSERT_TRUE(wait_until([&] { return gui_->collection_panel().ready(); }));
    // The token lives for 3 seconds and was issued at the login, so after this sleep the server
    // rejects it although the window still believes it is connected.
    QThread::msleep(3200);
    search(QStringLiteral("nuclear"));
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Search Error"));
    EXPECT_TRUE(messages_[0].text.endsWith(
        QStringLiteral("Server session expired. Click Database to reconnect.")));
    EXPECT_FALSE(gui_->server()->connected);
    EXPECT_EQ(gui_->server()->url, brief->url()) << "the address and token stay";
    EXPECT_FALSE(gui_->server()->token.isEmpty());

    // The rejected search has switched the window to local mode. This test stored no directory, so
    // the second search fails with a different message, which shows that it no longer goes to the
    // server.
    search(QStringLiteral("nuclear"));
    ASSERT_EQ(messages_.size(), 2U);
    EXPECT_EQ(messages_[1].text,
              QStringLiteral("Not connected to server and no local directory set."))
        << "the next search is a local one";
}

TEST_F(ServerModeTest, DisconnectReturnsToTheLocalFolder) {
    const QString local = temp_dir_.filePath(QStringLiteral("local"));
    ASSERT_TRUE(QDir().mkpath(local));
    // The folder exists but is empty. After the disconnect, the message about a missing database
    // therefore shows that the window went back to this folder.
    write_settings(SettingsMap{{"directory", local.toStdString()}});
    start();
    log_in(server_->url());
    ASSERT_TRUE(wait_until([&] { return gui_->collection_panel().ready(); }));
    EXPECT_EQ(read_settings()["directory"], local.toStdString()) << "kept while connected";
    gui_->settings_dialog()->disconnect_button()->click();
    EXPECT_EQ(gui_->library()->directory, local);
    EXPECT_EQ(gui_->db_status_var,
              QStringLiteral("No database found \u2014 click 'Update Database' to build"))
        << "the local folder is in use again";
    EXPECT_TRUE(gui_->collection_panel().collection_names().isEmpty());
    EXPECT_EQ(read_settings()["directory"], local.toStdString());
}

TEST_F(ServerModeTest, AServerThatGoesAwayIsShownAsLost) {
    auto going = std::make_unique<ServerProcess>(library_root_, users_file_, QStringList());
    ASSERT_FALSE(going->url().isEmpty());
    start();
    log_in(going->url());
    ASSERT_TRUE(wait_until([&] { return gui_->collection_panel().ready(); }));
    gui_->settings_dialog()->close();
    search(QStringLiteral("nuclear"));
    EXPECT_EQ(gui_->db_status_var, QStringLiteral("3 files, 5 cards"))
        << "the ping of an answer leaves the counts";
    // Stops the server process while the window is still logged in to it. The messages are cleared
    // next, so that the one counted below belongs to the second search.
    going.reset();
    messages_.clear();
    search(QStringLiteral("nuclear"));
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Server Unreachable"));
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("Searches go nowhere until it is back")));
    EXPECT_FALSE(messages_[0].text.contains(QStringLiteral("Failed to connect")));
    EXPECT_EQ(
        gui_->status_var,
        QStringLiteral("Server cannot be reached \u2014 searches go nowhere until it is back"))
        << "the status line ends the search";
    EXPECT_TRUE(gui_->db_status_var.startsWith(QStringLiteral("Connection lost: ")));
    EXPECT_EQ(gui_->header().ping_label()->text(), QStringLiteral("Server Ping: lost"));
}

TEST_F(ServerModeTest, OpenDocDownloadsIntoTheFolderAndRefusesAHostilePath) {
    start();
    log_in(server_->url());
    ASSERT_TRUE(wait_until([&] { return gui_->collection_panel().ready(); }));
    search(QStringLiteral("power"));
    ASSERT_EQ(gui_->search().results.size(), 1);
    gui_->_select_result(0);
    const QString folder = temp_dir_.filePath(QStringLiteral("tolvaris_docs"));
    // The download folder and the opener are replaced so that the test writes only below its
    // temporary folder and launches no program. The opener's return value tells the session
    // whether a program took the file.
    gui_->session().download_dir = folder;
    QList<QUrl> opened;
    gui_->session().opener = [&opened](const QUrl& url) {
        opened.append(url);
        return true;
    };
    gui_->button_bar().button(ActionButton::open_doc)->click();
    // Read right after the click, while the download is still running. The final status text
    // appears only once the session is idle again.
    EXPECT_EQ(gui_->status_var, QStringLiteral("Downloading document..."));
    ASSERT_TRUE(wait_until([&] { return !gui_->session().busy(); }));
    ASSERT_TRUE(messages_.empty()) << messages_.front().text.toStdString();
    EXPECT_EQ(gui_->status_var, QStringLiteral("Downloaded and opened: Other & More #1.docx"));
    const QString stored = QDir(folder).filePath(QStringLiteral("Other & More #1.docx"));
    ASSERT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(stored)});
    QFile downloaded(stored);
    QFile original(
        QDir(library_root_).filePath(QStringLiteral("Other/Files/Other & More #1.docx")));
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), original.readAll());

    // Kept because the loop below overwrites file_path, and the last part of the test needs the
    // real path again.
    const QString server_path = gui_->search().selected_result->file_path;
    // The four paths fail for different reasons: one climbs out of the library, one ends in ".."
    // instead of a file name, one is a reserved device name on Windows, and one does not end in
    // .docx. An idle session right after the call shows that the refusal comes before any request
    // is sent.
    for (const QString& hostile :
         {QStringLiteral("../../../etc/passwd"), QStringLiteral("Other/Files/.."),
          QStringLiteral("Other/Files/CON.docx"), QStringLiteral("Other/Files/notes.txt")}) {
        messages_.clear();
        gui_->search().selected_result->file_path = hostile;
        gui_->_download_document();
        EXPECT_FALSE(gui_->session().busy()) << "no request for " << hostile.toStdString();
        ASSERT_EQ(messages_.size(), 1U);
        EXPECT_EQ(messages_[0].title, QStringLiteral("Download Error"));
        EXPECT_TRUE(messages_[0].text.startsWith(QStringLiteral("Could not download document:\n")));
        EXPECT_EQ(gui_->status_var, QStringLiteral("Download failed"));
    }
    // Still the one file opened by the successful download: the refused paths neither reached the
    // opener nor left a file in the folder.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              QStringList{QStringLiteral("Other & More #1.docx")});

    // No program takes the file: the window says where it was saved.
    messages_.clear();
    // The same document is downloaded again, to the same local name. Only the opener fails, so the
    // window reports where the file is instead of reporting a failed download.
    gui_->session().opener = [](const QUrl&) { return false; };
    gui_->search().selected_result->file_path = server_path;
    gui_->_download_document();
    ASSERT_TRUE(wait_until([&] { return !gui_->session().busy(); }));
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_EQ(messages_[0].title, QStringLiteral("Document Not Opened"));
    EXPECT_TRUE(messages_[0].text.contains(QDir::toNativeSeparators(stored)));
    EXPECT_EQ(gui_->status_var, QStringLiteral("Downloaded to ") +
                                    QDir::toNativeSeparators(stored) +
                                    QStringLiteral(" (no program opened it)"));
}

TEST_F(ServerModeTest, ScreenshotsOfTheConnectedWindow) {
    const QString shots = QStringLiteral(TOLVARIS_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(shots));
    start();
    log_in(server_->url());
    ASSERT_TRUE(wait_until([&] { return gui_->collection_panel().ready(); }));
    gui_->settings_dialog()->close();
    search(QStringLiteral("nuclear"));
    window_->show();
    // The spy is created before the card is selected, because the page could otherwise finish
    // loading before anyone listens and the wait would run into its timeout. The window is shown
    // first, since a widget counts as visible only when its window is.
    QSignalSpy loaded(gui_->preview_pane().view(), &QWebEngineView::loadFinished);
    gui_->_select_result(0);
    EXPECT_TRUE(loaded.wait(10000));
    QTest::qWait(200); // let the compositor draw the page before grabbing it
    // The first pass grabs the folded panel, then the toggle at the end of the loop unfolds it for
    // the second. The second toggle folds it again, which is checked after the loop, so the order
    // of the names has to match the order of the states.
    for (const char* name : {"main_window_connected_folded", "main_window_connected_unfolded"}) {
        QCoreApplication::processEvents();
        EXPECT_EQ(gui_->collection_panel().column(QStringLiteral("Other"))->isVisible(),
                  gui_->_subdbs_expanded);
        const QString path = QDir(shots).filePath(QString::fromUtf8(name) + QStringLiteral(".png"));
        // Removes a picture left by an earlier run, so that a failed save cannot leave an outdated
        // image that looks current.
        QFile::remove(path);
        EXPECT_TRUE(window_->grab().save(path)) << path.toStdString();
        gui_->_toggle_all_subdbs();
    }
    EXPECT_FALSE(gui_->collection_panel().column(QStringLiteral("Other"))->isVisible())
        << "folded again after two clicks on the bookshelf";
}

} // namespace
} // namespace tolvaris::testing
