#pragma once

// The library-server client: the session (address, token, connected flag),
// the request framing every endpoint shares, and one operation per endpoint.
// It holds no widget and no connection: each request opens its own and
// closes it. All members are thread-safe (the session is guarded by a mutex),
// so the window calls it on the UI thread and its search worker calls it at
// the same time.
//
//   ServerClient client;
//   LoginOutcome login = client._connect_to_server(url, user, password);
//   if (login.ok) {
//       QList<ServerCollection> collections = client.fetch_collections();
//       ServerSearchOutcome found = client._perform_search_server(request);
//   }
//
// Request framing: every request but the login carries "Authorization:
// Bearer {token}"; JSON requests also carry "Content-Type: application/json"
// (on GET too) and a body only when there is data, written as UTF-8 with
// every non-ASCII character as a \u escape. Time-outs: 10 s for the login,
// 30 s otherwise, for connecting and for each wait for data.

#include "client/client_errors.h"
#include "model/card.h"
#include "model/search_request.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace tolvaris {

using ClientJson = nlohmann::ordered_json;

struct ClientTimeouts {
    int login_ms = 10000;
    int request_ms = 30000;
};

// What _api_request returns: the parsed reply and the ping time.
struct ApiReply {
    ClientJson body;
    double ping_ms = 0;
};

// The login's outcome. On success `message` is "{ms}ms"; on failure it is
// "Invalid username or password" (401), "HTTP {code}", "Cannot reach server:
// {reason}" or the error's own description.
struct LoginOutcome {
    bool ok = false;
    QString message;
    int ping_ms = 0; // rounded; meaningful when ok
};

struct ServerDatabase {
    QString name;     // "Aff", or a prefix and a topic: "Backfiles [NDT]/Aff"
    QString rel_path; // what a search sends in "db_paths"
    int doc_count = 0;
    int card_count = 0;
};

struct ServerCollection {
    QString name;
    int sort_order = 9999;           // 9999 when the server gives none
    QList<ServerDatabase> databases; // in the server's order
    int doc_count = 0;               // the collection's own counts, used when it has no databases
    int card_count = 0;
};

// A search's one outcome: the results, or the error text for the "Search
// Error" box. `session_expired` is set for a 401 (the connected flag has then
// been cleared already).
struct ServerSearchOutcome {
    bool ok = false;
    QList<SearchResult> results;
    QString error;
    bool session_expired = false;
    bool unreachable = false; // no answer at all: the server is down or unreachable
};

// A card on the server: its database path and its id inside that database.
using CardKey = std::pair<QString, qint64>;

class ServerClient {
public:
    explicit ServerClient(ClientTimeouts timeouts = {});

    // Session state. The URL is kept as given (the caller trims trailing "/").
    void set_session(const QString& server_url, const QString& server_token);
    void clear_session(); // empties URL and token, clears connected and the ping
    [[nodiscard]] QString server_url() const;
    [[nodiscard]] QString server_token() const;
    [[nodiscard]] bool server_connected() const;
    void set_server_connected(bool connected);
    [[nodiscard]] std::optional<double> last_ping_ms() const;

    // Certificates (PEM) to trust for an https server, instead of the system's:
    // for a team whose server has a certificate of its own authority. Empty
    // (the default): the system's certificate store.
    void set_ca_file(const QString& ca_file);

    // Called with the rounded ping after every successful login and
    // _api_request, on the thread that made the request (a window posts it
    // on to its UI thread). Set it before requests start.
    void set_ping_sink(std::function<void(int ping_ms)> sink);

    // POST /api/login. On success sets URL, token (empty when the reply has
    // none), connected and the ping, in that order. Never throws; no state
    // changes on failure.
    [[nodiscard]] LoginOutcome _connect_to_server(const QString& base_url, const QString& username,
                                                  const QString& password);

    // One request through the session: throws NotConnectedError without URL
    // or token, HttpError, NetworkError or ReplyError (malformed or too
    // large reply). `endpoint` begins with "/"; an empty object or null
    // `data` sends no body.
    ApiReply _api_request(const QString& endpoint, const QString& method = QStringLiteral("GET"),
                          const ClientJson& data = ClientJson());

    // GET /api/health: the reply's "status" text ("ok" while the token is
    // valid; empty when missing). Throws like _api_request.
    [[nodiscard]] QString check_health();

    // GET /api/collections, in display order (sort_order, then name without
    // case). Throws like _api_request.
    [[nodiscard]] QList<ServerCollection> fetch_collections();

    // POST /api/cards for the given cards in the given order; pairs with an
    // empty database or id 0 are dropped first (none left: no request). Any
    // failure writes "[CARD FETCH ERROR] {error}" to the console and gives an
    // empty map.
    [[nodiscard]] std::map<CardKey, QString> _fetch_cards_server(const QList<CardKey>& cards);

    // The section markdown of one server result (one card request); empty
    // when it has no database or id, or on any failure (logged as above).
    [[nodiscard]] QString fetch_section_markdown(const SearchResult& result);

    // POST /api/search, then the rows as SearchResult records (duplicates
    // folded, frequencies fixed) with the top cards of each ordering
    // prefetched. Never throws.
    [[nodiscard]] ServerSearchOutcome _perform_search_server(const SearchRequest& request);

    // Fills full_section_text of the first ten results by relevance, by
    // frequency and by date (one card request; at most 30 cards).
    void _prefetch_top_cards(QList<SearchResult>& results);

    // GET /api/doc?path={file_path percent-encoded}: the document's bytes.
    // Only the authorisation header is sent. Throws like _api_request; a path
    // whose file name does not end in ".docx" is refused before any request
    // (ReplyError). The ping is not updated.
    [[nodiscard]] QByteArray download_document(const QString& file_path);

private:
    [[nodiscard]] std::pair<QString, QString> session_or_throw() const;
    [[nodiscard]] QString ca_file() const;
    void record_ping(double ping_ms);

    ClientTimeouts timeouts_;
    mutable std::mutex mutex_; // guards the members below
    QString server_url_;
    QString server_token_;
    bool server_connected_ = false;
    std::optional<double> ping_ms_;
    std::function<void(int)> ping_sink_;
    QString ca_file_;
};

// Pure helpers, exposed for the window and for tests.

// A typed server address as the session keeps it: trimmed of white space,
// then of every trailing "/": " https://lib.example.org// " -> "https://lib.example.org".
[[nodiscard]] QString normalize_server_url(const QString& typed);

// Every character except ASCII letters, digits, "_", ".", "-" and "~" as "%XX"
// per UTF-8 byte, upper-case hex: "a b/c" -> "a%20b%2Fc".
[[nodiscard]] QString percent_encode_all(const QString& text);

// A JSON value as request-body text: UTF-8 with every non-ASCII character as
// a \u escape (pairs for characters beyond the basic plane).
[[nodiscard]] QByteArray json_request_body(const ClientJson& data);

// The JSON object of a search request, members in the order the server reads.
[[nodiscard]] ClientJson search_request_json(const SearchRequest& request);

// The rows of a search reply as results: rows without matched terms and
// repeats of a (file path, plain tag) pair dropped, duplicates folded by
// fingerprint when `hide_dupes`, and db_frequency raised to the duplicate
// count (hiding) or to the count of kept results sharing the fingerprint.
[[nodiscard]] QList<SearchResult> server_rows_to_results(const ClientJson& rows, bool hide_dupes);

// The collection reply in display order.
[[nodiscard]] QList<ServerCollection> parse_collections(const ClientJson& reply);

// The cards the prefetch fetches: the first ten of each ordering (match
// count, frequency, date; stable, highest first), joined in that order,
// without cards lacking a database or id, without repeats.
[[nodiscard]] QList<CardKey> prefetch_picks(const QList<SearchResult>& results);

// The messages of a failed login and a failed search, built in one place.
[[nodiscard]] QString login_failure_message(const std::exception& error);
[[nodiscard]] QString search_failure_message(const std::exception& error);

} // namespace tolvaris
