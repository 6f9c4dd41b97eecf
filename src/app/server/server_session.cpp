/*
 * Runs the login, reconnect, collection, search and download requests on detached threads and
 * brings their results back to the UI thread, where the connection values and hooks are used.
 * Workers hold the shared client and copies of their arguments, and reach the session only through
 * a QPointer, so a request may outlive it. A successful login or reconnect marks the connection
 * and then loads the collections. A generation number, raised by each login and logout, keeps late
 * login and reconnect replies from changing a newer state. Card text is the exception: it is
 * fetched on the calling thread.
 */
#include "app/server/server_session.h"

#include "app/server/collection_panel.h"
#include "app/server/document_download.h"
#include "app/window/window_messages.h"
#include "client/server_client.h"
#include "model/diagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <thread>

namespace tolvaris {

// Lives outside the unnamed namespace because a member function, apply_collections, takes it as a
// parameter.
struct CollectionsOutcome {
    bool ok = false;
    QList<ServerCollection> collections;
    QString error;
};

// file_name stays empty when the server's path was refused, and stored_path is filled only once
// the document has been written.
struct DownloadOutcome {
    bool ok = false;
    QString file_name;
    QString stored_path;
    QString error;
};

namespace {

// ok says only that the health request was answered; status holds what the server said, and a
// reconnect needs both.
struct HealthOutcome {
    bool ok = false;
    QString status;
};

// Runs `call` on the UI thread unless `session` is gone by then.
void post_to_ui(const QPointer<ServerSession>& session, std::function<void(ServerSession&)> call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return; // the application is closing
    }
    // The call is queued on the application object, not the session, so the null check runs on the
    // UI thread right before the call.
    QMetaObject::invokeMethod(
        app,
        [session, call = std::move(call)] {
            if (!session.isNull()) {
                call(*session);
            }
        },
        Qt::QueuedConnection);
}

} // namespace

ServerSession::ServerSession(ServerConnection& connection, SessionHooks hooks,
                             std::shared_ptr<ServerClient> client, QObject* parent)
    : QObject(parent), download_dir(download_folder()), opener(open_with_default_application),
      connection_(connection), hooks_(std::move(hooks)), client_(std::move(client)) {
    // The client reports the ping on the thread of the request; the label is
    // the UI thread's.
    const QPointer<ServerSession> self(this);
    // The sink holds a QPointer instead of this because a ping may arrive from a request thread
    // after the session is gone.
    client_->set_ping_sink([self](int ping_ms) {
        post_to_ui(self, [ping_ms](ServerSession& session) { session.show_ping(ping_ms); });
    });
}

ServerSession::~ServerSession() {
    // The client is shared with running requests and may outlive the session, so its sink is
    // removed here.
    client_->set_ping_sink(nullptr);
}

// work runs on a new thread and must not touch the session; apply runs later on the UI thread, and
// only if the session still exists. An exception leaving work would end the program, so failures
// have to come back inside the Outcome.
template <typename Outcome>
void ServerSession::run_request(std::function<Outcome()> work, std::function<void(Outcome)> apply) {
    ++pending_;
    // Override cursors form a stack, so overlapping requests each push one and each need their own
    // restore.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const QPointer<ServerSession> self(this);
    std::thread([work = std::move(work), apply = std::move(apply), self]() mutable {
        Outcome outcome = work();
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [self, apply = std::move(apply), outcome = std::move(outcome)]() mutable {
                // Restored before the session check because the cursor belongs to the application:
                // otherwise it would stay busy after the session is destroyed.
                QGuiApplication::restoreOverrideCursor();
                if (self.isNull()) {
                    return;
                }
                // Counted down before apply, which may start the next request: a login that loads
                // the collections takes the count from 1 to 0 and back to 1.
                --self->pending_;
                apply(std::move(outcome));
            },
            Qt::QueuedConnection);
    }).detach();
}

void ServerSession::show_ping(int ping_ms) {
    // Both signs must be missing before a ping is dropped: while the address is still empty, a
    // client already marked connected lets it through.
    if (connection_->url.isEmpty() && !client_->server_connected()) {
        return; // logged out while the request ran
    }
    connection_.edit([ping_ms](ServerConnectionValues& values) {
        values.ping_ms = ping_ms;
        // A measured ping shows that the server answers again, which ends only the lost state;
        // reconnect_failed stays until the connection is set anew.
        if (values.problem == ConnectionProblem::lost) {
            values.problem = ConnectionProblem::none;
        }
    });
    emit ping_measured(ping_ms);
}

// Changes the problem and the ping but leaves connected true, so show_ping can undo it. The call
// arrives queued, and a logout may have come first; then nothing is marked.
void ServerSession::mark_lost() {
    if (!connection_->connected) {
        return;
    }
    connection_.edit([](ServerConnectionValues& values) {
        values.problem = ConnectionProblem::lost;
        values.ping_ms.reset();
    });
}

// Sets the client's flag and the connection's together so that they agree. The address and token
// are not touched, and a ping already shown survives a change to connected.
void ServerSession::set_connected(bool connected, ConnectionProblem problem) {
    client_->set_server_connected(connected);
    connection_.edit([connected, problem](ServerConnectionValues& values) {
        values.connected = connected;
        values.problem = problem;
        if (!connected) {
            values.ping_ms.reset();
        }
    });
}

// ---- Login and logout ------------------------------------------------------------------

bool ServerSession::is_connected() const {
    return connection_->connected;
}

QString ServerSession::connected_url() const {
    return connection_->url;
}

void ServerSession::connect_to_server(const QString& url, const QString& username,
                                      const QString& password, ConnectDone done) {
    // Each attempt takes a new number. If a login takes 5 and a logout then raises the counter to
    // 6, the login's reply compares 5 with 6 and leaves the connection alone.
    const quint64 generation = ++session_generation_;
    const std::shared_ptr<ServerClient> client = client_;
    run_request<LoginOutcome>(
        [client, url, username, password] {
            return client->_connect_to_server(url, username, password);
        },
        [this, done = std::move(done), generation](LoginOutcome outcome) {
            const bool current = generation == session_generation_;
            if (outcome.ok && current) {
                // The connection is filled before done runs, so the callback sees the new state.
                // The collections come last, since _populate_collections returns at once while the
                // connection is not connected. An outdated reply still calls done with its own
                // result.
                connection_.connected_to(client_->server_url(), client_->server_token());
                show_ping(outcome.ping_ms);
            }
            if (done) {
                done(outcome.ok, outcome.message);
            }
            if (outcome.ok && current) {
                _populate_collections();
            }
        });
}

void ServerSession::disconnect_from_server() {
    // Makes the replies of logins and reconnects still running outdated, so they cannot bring the
    // connection back after the logout.
    ++session_generation_;
    client_->clear_session();
    connection_.clear();
}

void ServerSession::_try_auto_reconnect() {
    if (connection_->url.isEmpty() || connection_->token.isEmpty()) {
        return;
    }
    client_->set_session(connection_->url, connection_->token);
    // Reads the number without raising it: a reconnect never outdates a login, but a login or
    // logout started meanwhile outdates the reconnect.
    const quint64 generation = session_generation_;
    const std::shared_ptr<ServerClient> client = client_;
    run_request<HealthOutcome>(
        [client] {
            try {
                return HealthOutcome{true, client->check_health()};
            } catch (const std::exception&) {
                return HealthOutcome{false, QString()};
            }
        },
        [this, generation](HealthOutcome outcome) {
            if (generation != session_generation_) {
                return; // a login or logout came first
            }
            if (!outcome.ok) {
                // The address and token stay, so the next start tries again.
                set_connected(false, ConnectionProblem::reconnect_failed);
                return;
            }
            if (outcome.status != QLatin1String("ok")) {
                return;
            }
            set_connected(true, ConnectionProblem::none);
            _populate_collections();
        });
}

void ServerSession::_populate_collections() {
    if (!connection_->connected) {
        return;
    }
    const std::shared_ptr<ServerClient> client = client_;
    run_request<CollectionsOutcome>(
        [client] {
            CollectionsOutcome outcome;
            try {
                outcome.collections = client->fetch_collections();
                // Set only after the fetch returned, so an exception leaves ok false and the error
                // text filled.
                outcome.ok = true;
            } catch (const std::exception& error) {
                outcome.error = QString::fromUtf8(error.what());
            }
            return outcome;
        },
        [this](CollectionsOutcome outcome) { apply_collections(outcome); });
}

void ServerSession::apply_collections(const CollectionsOutcome& outcome) {
    if (!outcome.ok) {
        // The panel and the status label keep what they showed.
        console_line(QStringLiteral("[COLLECTIONS ERROR] ") + outcome.error);
        return;
    }
    // This hook may be left unset; set_status and show_message are called without a test and must
    // be present.
    if (hooks_.show_collections) {
        hooks_.show_collections(outcome.collections);
    }
}

// ---- Searching and cards ---------------------------------------------------------------

void ServerSession::start_search(const SearchRequest& request, std::shared_ptr<ResultQueue> queue,
                                 quint64 search_number) {
    const std::shared_ptr<ServerClient> client = client_;
    const QPointer<ServerSession> self(this);
    // Does not go through run_request: a search shows no busy cursor and is not counted as
    // pending. The request is copied because the caller's reference may be gone by the time the
    // thread reads it.
    std::thread([client, request, queue, search_number, self] {
        ServerSearchOutcome outcome = client->_perform_search_server(request);
        if (outcome.session_expired) {
            // The client's flag is already clear; the connection's follows on
            // its own thread, before the outcome is taken from the queue.
            post_to_ui(self, [](ServerSession& session) {
                session.set_connected(false, ConnectionProblem::none);
            });
        } else if (outcome.unreachable) {
            // The login holds; the next answer of the server ends the problem.
            post_to_ui(self, [](ServerSession& session) { session.mark_lost(); });
        }
        // Posted straight from the worker thread, one entry for either result. The search number
        // goes back unchanged, so the reader can match the entry to its search.
        if (outcome.ok) {
            queue->post(QStringLiteral("complete"), std::move(outcome.results), search_number);
        } else {
            queue->post(QStringLiteral("error"), outcome.error, search_number);
        }
    }).detach();
}

// Blocks the calling thread until the client returns. An empty string stands for both a result
// without a server card and a failed fetch.
QString ServerSession::fetch_card_text(const SearchResult& result) {
    if (result.server_db_path.isEmpty() || result.card_id == 0) {
        return {};
    }
    // Selecting a card loads its text and then builds its preview, which asks
    // again: a card that just failed is not asked for twice in one action, so
    // an unreachable server costs one time-out per click, not two.
    const CardKey key{result.server_db_path, result.card_id};
    if (just_failed_ == key) {
        return {};
    }
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const QString text = client_->fetch_section_markdown(result);
    QGuiApplication::restoreOverrideCursor();
    if (text.isEmpty()) {
        just_failed_ = key;
        // Fires when control returns to the event loop: a second call within the same click gets
        // the empty text without a request, and the next click asks again. With this as context,
        // the timer is dropped if the session is destroyed.
        QTimer::singleShot(0, this, [this] { just_failed_.reset(); });
    }
    return text;
}

// ---- Source documents --------------------------------------------------------------------

void ServerSession::_download_document(const SearchResult& result) {
    const std::optional<QString> name = download_file_name(result.file_path);
    if (!name) {
        // A refused name ends in the same place as a failed download, before any request is made
        // or the status changes.
        finish_download({false, QString(), QString(),
                         messages::not_storable_document(printable_text(result.file_path))});
        return;
    }
    hooks_.set_status(messages::downloading());
    const std::shared_ptr<ServerClient> client = client_;
    const QString path = result.file_path;
    // Copied here because the worker must not read the session's members.
    const QString folder = download_dir;
    const QString file_name = *name;
    run_request<DownloadOutcome>(
        [client, path, folder, file_name] {
            DownloadOutcome outcome;
            outcome.file_name = file_name;
            try {
                const QByteArray bytes = client->download_document(path);
                // Fetching and writing both happen on the worker, and an exception from either
                // ends up in the same error text.
                outcome.stored_path = store_downloaded_document(folder, file_name, bytes);
                outcome.ok = true;
            } catch (const std::exception& error) {
                outcome.error = QString::fromUtf8(error.what());
            }
            return outcome;
        },
        [this](DownloadOutcome outcome) { finish_download(outcome); });
}

void ServerSession::finish_download(const DownloadOutcome& outcome) {
    if (!outcome.ok) {
        hooks_.show_message(MessageKind::error, messages::download_failed(outcome.error));
        hooks_.set_status(messages::download_failed_status());
        return;
    }
    // An unset opener counts as a failed open. The stored file is kept either way, so this ends in
    // a warning that gives its path, not in an error.
    if (!(opener && opener(QUrl::fromLocalFile(outcome.stored_path)))) {
        // The download worked: the user needs to know where the file is.
        const QString saved = QDir::toNativeSeparators(outcome.stored_path);
        hooks_.show_message(MessageKind::warning, messages::downloaded_not_opened(saved));
        hooks_.set_status(messages::downloaded_not_opened_status(saved));
        return;
    }
    hooks_.set_status(messages::downloaded_and_opened(outcome.file_name));
}

} // namespace tolvaris
