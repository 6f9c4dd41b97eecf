// Work off the UI thread and its reporting: the result-queue poller, the
// one-time store upgrade, the debug timer and the credential store.

#include "app_fixture.h"

#include "model/diagnostics.h"
#include "store/document_database.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>

#include <SQLiteCpp/SQLiteCpp.h>

#include <stdexcept>
#include <thread>

namespace tolvaris::testing {
namespace {

// A handler ends the poll by returning true. Of the four messages the third does so, which leaves
// three handled and the fourth never seen.
TEST_F(AppFixture, PollerHandsMessagesInOrderAndStopsAtTheFinalOne) {
    tolvarisGUI& app = start();
    std::vector<QString> handled;
    std::thread worker([queue = app.result_queue] {
        queue->post(QStringLiteral("progress"), QStringLiteral("one"));
        queue->post(QStringLiteral("progress"), QStringLiteral("two"));
        queue->post(QStringLiteral("db_complete"), QStringLiteral("done"));
        queue->post(QStringLiteral("progress"), QStringLiteral("after the end"));
    });
    // Joining before polling starts puts all four messages in the queue in a fixed order, so the
    // outcome does not depend on thread timing.
    worker.join();
    app.start_polling([&handled](const QueueMessage& message) {
        handled.push_back(message.text());
        return message.kind == QLatin1String("db_complete");
    });
    // The event loop has not run since start_polling, so this fails if the handler were called
    // directly from it.
    EXPECT_TRUE(handled.empty()) << "the first tick comes 100 ms later";
    ASSERT_TRUE(wait_until([&] { return !app.is_polling(); }, 2000));
    EXPECT_EQ(handled, (std::vector<QString>{QStringLiteral("one"), QStringLiteral("two"),
                                             QStringLiteral("done")}));
    EXPECT_EQ(app.result_queue->size(), 0U) << "what followed the final message is dropped";
}

// The inner start_polling runs while the outer handler is still on the stack, and the outer one
// then returns true. That return must end only the old poll, not the one just started.
TEST_F(AppFixture, PollStartedByAHandlerOutlivesTheOneThatEnded) {
    tolvarisGUI& app = start();
    bool second_saw = false;
    app.result_queue->post(QStringLiteral("complete"), QList<SearchResult>{SearchResult{}}, 7);
    app.start_polling([&](const QueueMessage& message) {
        EXPECT_EQ(message.results().size(), 1);
        EXPECT_EQ(message.request, 7U);
        // Captures by reference reach the test's own locals, not the outer lambda, so they stay
        // valid after the first handler is gone.
        app.start_polling([&](const QueueMessage& next) {
            second_saw = next.text() == QStringLiteral("follow-up");
            return true;
        });
        return true;
    });
    // Waits for the queue to empty, as is_polling() should stay true here. The handler runs on
    // this thread, so it has returned by the time the condition is checked again.
    ASSERT_TRUE(wait_until([&] { return app.result_queue->size() == 0; }, 2000));
    EXPECT_TRUE(app.is_polling());
    app.result_queue->post(QStringLiteral("error"), QStringLiteral("follow-up"));
    ASSERT_TRUE(wait_until([&] { return !app.is_polling(); }, 2000));
    EXPECT_TRUE(second_saw);
}

TEST_F(AppFixture, OneTimeUpgradeFillsOldCardsAndReportsOnTheStatusLine) {
    const QString library = temp_dir_.filePath(QStringLiteral("library"));
    ASSERT_TRUE(QDir().mkpath(library));
    {
        // The block closes this store and its connection before the window opens the same library.
        DocumentDatabase store(library);
        auto db = store.open_connection(true);
        db->exec("INSERT INTO documents (file_path, file_name, last_modified) VALUES ('a.docx', "
                 "'a.docx', 1)");
        // The card is stored without fingerprint, citation_md and read_words. Its section can give
        // a citation: citation_md_from_section skips the heading line and picks the block with the
        // bold text, "**Smith 19** professor".
        db->exec("INSERT INTO cards (file_path, h4_header_raw, body_text, section_markdown) VALUES "
                 "('a.docx', 'Old tag', 'Warming causes extinction', "
                 "'#### Old tag\n\n**Smith 19** professor\n\nWarming causes extinction')");
    }
    write_settings(SettingsMap{{"directory", library.toStdString()}});
    // Built by hand because start() runs the event loop before it returns, and the status texts
    // sent meanwhile would be missed.
    window_ = std::make_unique<QMainWindow>();
    std::vector<QString> statuses;
    GuiOptions options;
    options.settings_path = settings_path();
    options.credentials = credentials_;
    // The upgrade starts inside the constructor, so watch from the first event on.
    gui_ = new tolvarisGUI(window_.get(), options);
    QObject::connect(gui_, &tolvarisGUI::status_changed, gui_,
                     [&statuses](const QString& text) { statuses.push_back(text); });
    // The running flag alone is not enough, since the final status text may arrive after it is
    // cleared; two texts mean both the start and the end were reported.
    ASSERT_TRUE(wait_until([&] { return !gui_->_backfill_running->load() && statuses.size() >= 2; },
                           10000));
    // The number adds up what the three fills changed, so the single card counts once for each: 1
    // + 1 + 1 = 3.
    EXPECT_EQ(statuses, (std::vector<QString>{
                            QStringLiteral("Upgrading database (one-time)\u2026"),
                            // Fingerprint, citation and read-aloud count.
                            QStringLiteral("Database upgrade complete (3 cards updated)")}));
    EXPECT_FALSE(gui_->library()->db->needs_backfill());

    // A start while one runs is ignored.
    gui_->_backfill_running->store(true);
    {
        DocumentDatabase store(library);
        // Only the fingerprint is emptied. Citation and word count stay filled, so the next
        // upgrade has one thing to do and reports 1.
        store.open_connection(true)->exec("UPDATE cards SET fingerprint = ''");
    }
    statuses.clear();
    gui_->_start_backfill();
    QCoreApplication::processEvents();
    EXPECT_TRUE(gui_->library()->db->needs_backfill()) << "no second worker ran";
    // The flag was set by hand to stand for a running worker; once it is cleared, the same call
    // does start one.
    gui_->_backfill_running->store(false);
    gui_->_start_backfill();
    ASSERT_TRUE(wait_until([&] { return !gui_->_backfill_running->load() && statuses.size() >= 2; },
                           10000));
    EXPECT_EQ(statuses.back(), QStringLiteral("Database upgrade complete (1 cards updated)"));

    // Opening it again starts nothing.
    statuses.clear();
    // The status check is what would start an upgrade, and with the card complete it must find
    // nothing to do.
    gui_->_check_db_status();
    QCoreApplication::processEvents();
    EXPECT_FALSE(gui_->_backfill_running->load());
    EXPECT_TRUE(statuses.empty());
}

struct TimingCase {
    const char* value;
    bool prints;
};

class DebugTiming : public ::testing::TestWithParam<TimingCase> {
protected:
    // The switch is read from the environment only on reload, so the variable is removed first and
    // then reloaded. Otherwise the timing lines would stay on for later tests.
    void TearDown() override {
        qunsetenv("TOLVARIS_DEBUG");
        reload_debug_switch();
    }
};

TEST_P(DebugTiming, PrintsOneLineOnlyForExactlyOne) {
    qputenv("TOLVARIS_DEBUG", GetParam().value);
    reload_debug_switch();
    ::testing::internal::CaptureStdout();
    { ScopeTimer timer(QStringLiteral("quiet scope")); }
    // The timer reports from its destructor, so a scope left by an exception must print its line
    // too, during unwinding.
    try {
        ScopeTimer timer(QStringLiteral("failing scope"));
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (GetParam().prints) {
        // The pattern is anchored at both ends, so extra output, a missing line or a swapped order
        // fails.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\[TIMING\\] quiet scope: \\d+\\.\\dms\\n"
                                              "\\[TIMING\\] failing scope: \\d+\\.\\dms\\n$"))
                .match(QString::fromStdString(out))
                .hasMatch())
            << out;
    } else {
        EXPECT_EQ(out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Switch, DebugTiming,
                         ::testing::Values(TimingCase{"1", true}, TimingCase{"true", false},
                                           TimingCase{"0", false}, TimingCase{"", false}));

// No D-Bus at all: every job fails fast or times out; the program goes on.
TEST_F(AppFixture, NoCredentialStoreStartsAndSaysSoOnce) {
    // Set before the credential store is created and the window started, so that their keyring
    // jobs meet a bus that does not exist.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvaris-test-bus");
    credentials_ = std::make_shared<KeychainCredentialStore>(1500);
    write_settings(SettingsMap{{"server_url", "http://127.0.0.1:9"}});
    ::testing::internal::CaptureStdout();
    QElapsedTimer elapsed;
    elapsed.start();
    tolvarisGUI& app = start();
    app.server().set(&ServerConnectionValues::token, QStringLiteral("kept-in-memory-only"));
    app._save_settings();
    const qint64 ms = elapsed.elapsed();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Removed before the first ASSERT, which returns from the test on failure and would leave the
    // variable set for the tests after it.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Allows for two jobs that both run into their time-out, plus 2000 ms for everything else:
    // 5000 ms in all.
    EXPECT_LT(ms, 2 * 1500 + 2000) << "each job is bounded by its time-out";
    const auto first = out.find("[KEYRING] ");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("[KEYRING] ", first + 1), std::string::npos) << "one console line: " << out;
    EXPECT_TRUE(messages_.empty());
    EXPECT_FALSE(read_settings().contains("server_token"));
    QFile file(settings_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searching the raw bytes also catches the token if it were written under some other key.
    EXPECT_FALSE(file.readAll().contains("kept-in-memory-only"));
}

// Runs only inside the private keyring session of the tolvaris_app_keyring test.
TEST_F(AppFixture, KeyringTokenSurvivesARestartAndStaysOutOfTheFile) {
    if (qEnvironmentVariable("TOLVARIS_KEYRING_TEST") != QLatin1String("1")) {
        GTEST_SKIP() << "needs the private keyring session of the tolvaris_app_keyring test";
    }
    credentials_ = std::make_shared<KeychainCredentialStore>(10000);
    {
        tolvarisGUI& app = start();
        EXPECT_TRUE(app.server()->token.isEmpty());
        app.server().set(&ServerConnectionValues::url, QStringLiteral("http://127.0.0.1:9"));
        app.server().set(&ServerConnectionValues::token, QStringLiteral("token-\u00e9-123"));
        app._save_settings();
        // Destroying the window also destroys the gui it owns, which ends the first run. `app` and
        // gui_ must not be used until start() has set gui_ again.
        window_.reset();
    }
    // A new store object, so the token read below cannot come from memory held by the first one.
    credentials_ = std::make_shared<KeychainCredentialStore>(10000);
    tolvarisGUI& again = start();
    EXPECT_EQ(again.server()->token, QStringLiteral("token-\u00e9-123"));
    QFile file(settings_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Looks for the plain ASCII start of the token, because JSON may write the accented letter as
    // an escape and a search for the whole token would then miss it.
    EXPECT_FALSE(text.contains("token-")) << text.constData();
    EXPECT_FALSE(text.contains("server_token"));

    again.server().set(&ServerConnectionValues::token,
                       QString()); // an empty token removes the entry
    again._save_settings();
    // Read through a fresh store: the entry must be gone, not merely hold an empty text. This also
    // leaves the keyring without the test's token.
    EXPECT_FALSE(KeychainCredentialStore(10000).read_token().has_value());
}

} // namespace
} // namespace tolvaris::testing
