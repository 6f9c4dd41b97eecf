#pragma once

// The window's side of the library-server session: logging in and out from
// the settings dialog, the reconnection at start-up, the ping and database
// status labels, the collection panel's load, the server search launch, the
// on-demand card text and the source document download.
//
// The requests that the user waits for (login, health check, collection load,
// download) run on a worker thread while the window stays responsive and
// shows a busy cursor; their outcome is applied on the UI thread in the order
// a blocking call would have applied it. The card text of a selected card is
// fetched in place, because the preview needs it before it can be shown.
//
// The connection state lives twice: in the ServerConnection (read by the UI
// thread) and in the thread-safe client (read by the search worker). The
// session keeps them equal; a search answered with 401 clears the client's
// flag on the worker and the connection's on the UI thread. The window
// follows the connection's `changed` signal. UI thread only, unless a member
// says otherwise.

#include "app/settings/settings_dialog.h"
#include "app/state/server_connection.h"
#include "app/window/result_queue.h"
#include "app/window/window_messages.h"
#include "model/card.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tolvaris {

class ServerClient;
struct SearchRequest;
struct ServerCollection;
struct CollectionsOutcome;
struct DownloadOutcome;

// What the session tells the user and where the collections go.
struct SessionHooks {
    std::function<void(const QString& text)> set_status;
    std::function<void(MessageKind kind, const messages::Box& box)> show_message;
    // The collections of a fresh login or reconnection.
    std::function<void(const QList<ServerCollection>& collections)> show_collections;
};

class ServerSession : public QObject, public ConnectionControl {
    Q_OBJECT

public:
    ServerSession(ServerConnection& connection, SessionHooks hooks,
                  std::shared_ptr<ServerClient> client, QObject* parent);
    ~ServerSession() override;

    [[nodiscard]] ServerClient& client() const { return *client_; }

    // ---- Login and logout (the settings dialog) -----------------------------------
    [[nodiscard]] bool is_connected() const override;
    [[nodiscard]] QString connected_url() const override;
    void connect_to_server(const QString& url, const QString& username, const QString& password,
                           ConnectDone done) override;
    void disconnect_from_server() override;

    // The health check with the saved address and token; the window runs it
    // once, 500 ms after it is built, when both are known.
    void _try_auto_reconnect();
    // Fetches the collections and rebuilds the panel; does nothing when not
    // connected. A failure writes "[COLLECTIONS ERROR] {error}" to the console.
    void _populate_collections();

    // ---- Searching and cards ------------------------------------------------------------
    // Starts the server search on a detached worker that posts one "complete"
    // or "error" message tagged with `search_number`.
    void start_search(const SearchRequest& request, std::shared_ptr<ResultQueue> queue,
                      quint64 search_number);
    // The card's section markdown from the server, or an empty text (no
    // database path, id 0, or a failed fetch). Blocks for one request.
    [[nodiscard]] QString fetch_card_text(const SearchResult& result);

    // "Open Doc" while connected: downloads the card's document into the
    // download folder and opens it; status line and "Download Error" box.
    void _download_document(const SearchResult& result);

    // True while a request started here has not been applied yet.
    [[nodiscard]] bool busy() const { return pending_ > 0; }

    // Where downloads go (the "tolvaris_docs" folder by default) and what
    // opens them (the desktop's default application for a file URL). Tests
    // replace both.
    QString download_dir;
    std::function<bool(const QUrl&)> opener;

signals:
    // A request was answered and the ping label shows `ping_ms`.
    void ping_measured(int ping_ms);

private:
    // Runs `work` on a worker thread and `apply` with its outcome on the UI
    // thread, under a busy cursor; dropped when the session is gone by then.
    template <typename Outcome>
    void run_request(std::function<Outcome()> work, std::function<void(Outcome)> apply);
    void show_ping(int ping_ms);
    // Connected (or not) after a reconnection or a search: both flags.
    void set_connected(bool connected, ConnectionProblem problem);
    // A request while connected got no answer.
    void mark_lost();
    void apply_collections(const CollectionsOutcome& outcome);
    void finish_download(const DownloadOutcome& outcome);

    ServerConnection& connection_;
    SessionHooks hooks_;
    std::shared_ptr<ServerClient> client_;
    int pending_ = 0;
    // The card whose fetch failed in the action now running; forgotten when
    // the event loop turns, so the next click asks again.
    std::optional<std::pair<QString, qint64>> just_failed_;
    // Bumped by a login or a logout, so a reconnection that answers later
    // cannot overwrite the newer state.
    quint64 session_generation_ = 0;
};

} // namespace tolvaris
