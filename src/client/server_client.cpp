/*
 * Talks to the library server: logs in, sends JSON requests with the session's token, fetches
 * cards and documents, and words failures for the user. A login or set_session supplies the
 * address and token that later requests need; without them session_or_throw ends the call before
 * anything is sent. The session, ping, ping sink and certificate file are guarded by mutex_, and
 * requests copy what they need and go out with the lock released. Failures travel as exceptions up
 * to the two message functions at the end, except that login and the card fetch catch their own.
 */
#include "client/server_client.h"

#include "client/http_request.h"
#include "model/diagnostics.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tolvaris {

namespace {

const QByteArray kJsonType = QByteArrayLiteral("application/json");

// Documents may be far larger than any JSON reply.
constexpr qint64 kMaxDocumentBytes = 512LL * 1024 * 1024;

// Halves round away from zero, so 12.5 becomes 13.
int rounded(double ping_ms) {
    return static_cast<int>(std::lround(ping_ms));
}

// Turns the JSON library's exception into a ReplyError, so callers meet a malformed reply as a
// ServerError like the other failures.
ClientJson parse_reply(const QByteArray& body) {
    try {
        return ClientJson::parse(body.constBegin(), body.constEnd());
    } catch (const ClientJson::exception& error) {
        throw ReplyError(std::string("Malformed server reply: ") + error.what());
    }
}

// A missing key and a value of another type both give an empty string, so callers cannot tell them
// from an empty text.
QString text_member(const ClientJson& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// Any JSON number is accepted, and a fraction is cut off: 3.7 gives 3.
int int_member(const ClientJson& object, const char* key, int fallback) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return fallback;
    return it->get<int>();
}

// The error a status outside 200-299 becomes, with the "error" of a JSON
// reply and the Retry-After header when the server sent them.
HttpError http_error(const HttpReply& reply) {
    // Parses without exceptions: an error page that is not JSON gives a discarded value,
    // is_object() is false, and the HTTP status is still reported with an empty message.
    const ClientJson body =
        ClientJson::parse(reply.body.constBegin(), reply.body.constEnd(), nullptr, false);
    const QString message = body.is_object() ? text_member(body, "error") : QString();
    return HttpError(reply.status, message, QString::fromLatin1(reply.retry_after));
}

// A refusal to try again later (429, 503) in the server's words, with when
// to try again; nullopt for any other failure. A 503 without words of its
// own comes from a balancer that has no server to send the request to.
std::optional<QString> refusal_message(const std::exception& error) {
    const auto* http = dynamic_cast<const HttpError*>(&error);
    if (http == nullptr || (http->status_code() != 429 && http->status_code() != 503))
        return std::nullopt;
    QString message = http->server_message();
    if (message.isEmpty())
        message = http->status_code() == 429
                      ? QStringLiteral("Too many attempts")
                      : QStringLiteral("No library server is available just now");
    const QString retry = http->retry_after();
    if (retry.isEmpty())
        return message;
    // The server's words may already name the time: "Locked for 30 s" with a Retry-After of 30
    // stays as it is.
    if (message.contains(retry))
        return message;
    // Retry-After is either a number of seconds or a date, and only the conversion's success flag
    // matters here. A 429 without words and with "30" gives "Too many attempts (try again in 30
    // s)".
    bool seconds = false;
    (void)retry.toLongLong(&seconds);
    return message + (seconds ? QStringLiteral(" (try again in %1 s)").arg(retry)
                              : QStringLiteral(" (try again after %1)").arg(retry));
}

} // namespace

ServerClient::ServerClient(ClientTimeouts timeouts) : timeouts_(timeouts) {}

// Address and token change under one lock, so a request cannot pair the new address with the old
// token. The connected flag and the last ping are left as they were.
void ServerClient::set_session(const QString& server_url, const QString& server_token) {
    const std::lock_guard lock(mutex_);
    server_url_ = server_url;
    server_token_ = server_token;
}

// A request already under way has its own copies of the address and token and carries on with
// them. The ping sink and the certificate file are kept for the next session.
void ServerClient::clear_session() {
    const std::lock_guard lock(mutex_);
    server_url_.clear();
    server_token_.clear();
    server_connected_ = false;
    ping_ms_.reset();
}

QString ServerClient::server_url() const {
    const std::lock_guard lock(mutex_);
    return server_url_;
}

QString ServerClient::server_token() const {
    const std::lock_guard lock(mutex_);
    return server_token_;
}

bool ServerClient::server_connected() const {
    const std::lock_guard lock(mutex_);
    return server_connected_;
}

void ServerClient::set_server_connected(bool connected) {
    const std::lock_guard lock(mutex_);
    server_connected_ = connected;
}

std::optional<double> ServerClient::last_ping_ms() const {
    const std::lock_guard lock(mutex_);
    return ping_ms_;
}

// The sink is called on the thread that made the request. One that a request has already copied
// may still be called once after it is replaced here; an empty function turns the reports off.
void ServerClient::set_ping_sink(std::function<void(int)> sink) {
    const std::lock_guard lock(mutex_);
    ping_sink_ = std::move(sink);
}

void ServerClient::set_ca_file(const QString& ca_file) {
    const std::lock_guard lock(mutex_);
    ca_file_ = ca_file;
}

QString ServerClient::ca_file() const {
    const std::lock_guard lock(mutex_);
    return ca_file_;
}

// The sink is copied under the lock and called after its release, so it may call this client's own
// methods without blocking on mutex_.
void ServerClient::record_ping(double ping_ms) {
    std::function<void(int)> sink;
    {
        const std::lock_guard lock(mutex_);
        ping_ms_ = ping_ms;
        sink = ping_sink_;
    }
    if (sink)
        sink(rounded(ping_ms));
}

// Returns both values from a single lock, so they belong to the same session even if another
// thread logs in or out meanwhile.
std::pair<QString, QString> ServerClient::session_or_throw() const {
    const std::lock_guard lock(mutex_);
    if (server_url_.isEmpty() || server_token_.isEmpty())
        throw NotConnectedError();
    return {server_url_, server_token_};
}

// Reports failure through the outcome's message instead of throwing. The session is written only
// after the reply has been accepted and parsed, so a refused login leaves the earlier session
// untouched.
LoginOutcome ServerClient::_connect_to_server(const QString& base_url, const QString& username,
                                              const QString& password) {
    LoginOutcome outcome;
    try {
        HttpRequest request;
        request.url = base_url + QStringLiteral("/api/login");
        request.method = QStringLiteral("POST");
        request.headers.append({QByteArrayLiteral("Content-Type"), kJsonType});
        request.body = json_request_body(
            ClientJson{{"username", username.toStdString()}, {"password", password.toStdString()}});
        request.timeout_ms = timeouts_.login_ms;
        request.ca_file = ca_file();
        const HttpReply reply = send_http_request(request);
        if (reply.status < 200 || reply.status > 299)
            throw http_error(reply);
        const ClientJson body = parse_reply(reply.body);
        const QString token = body.is_object() ? text_member(body, "token") : QString();
        std::function<void(int)> sink;
        {
            // The four values change together, so no other thread sees the new session half set.
            // The sink is again called after the lock is released.
            const std::lock_guard lock(mutex_);
            server_url_ = base_url;
            server_token_ = token;
            server_connected_ = true;
            ping_ms_ = reply.ping_ms;
            sink = ping_sink_;
        }
        if (sink)
            sink(rounded(reply.ping_ms));
        outcome.ok = true;
        // The same rounding as for the sink, so both show one number: 41.6 gives 42 and the
        // message "42ms".
        outcome.ping_ms = rounded(reply.ping_ms);
        outcome.message = QString::number(outcome.ping_ms) + QStringLiteral("ms");
    } catch (const std::exception& error) {
        outcome.message = login_failure_message(error);
    }
    return outcome;
}

// Sends one request with the session's token and returns the parsed reply. Throws
// NotConnectedError without a session, HttpError for a status outside 200-299, ReplyError for a
// reply that is not JSON, and whatever send_http_request throws. The endpoint must begin with a
// slash, since it is put straight after the address.
ApiReply ServerClient::_api_request(const QString& endpoint, const QString& method,
                                    const ClientJson& data) {
    const auto [url, token] = session_or_throw();
    HttpRequest request;
    request.url = url + endpoint;
    request.method = method;
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    request.headers.append({QByteArrayLiteral("Content-Type"), kJsonType});
    // Null and an empty object or array both mean no body.
    if (!data.is_null() && !data.empty())
        request.body = json_request_body(data);
    request.timeout_ms = timeouts_.request_ms;
    request.ca_file = ca_file();
    const HttpReply reply = send_http_request(request);
    if (reply.status < 200 || reply.status > 299)
        throw http_error(reply);
    // Parsing comes before record_ping, so a refused or malformed reply does not change the last
    // ping.
    ApiReply result{parse_reply(reply.body), reply.ping_ms};
    record_ping(reply.ping_ms);
    return result;
}

// An empty result means the server answered without a status text; a failed request throws
// instead.
QString ServerClient::check_health() {
    const ApiReply reply = _api_request(QStringLiteral("/api/health"));
    return reply.body.is_object() ? text_member(reply.body, "status") : QString();
}

QList<ServerCollection> ServerClient::fetch_collections() {
    const ApiReply reply = _api_request(QStringLiteral("/api/collections"));
    // parse_collections walks the members with items(), which would also accept an array and take
    // "0", "1" and so on as the collections' names.
    if (!reply.body.is_object())
        throw ReplyError("Malformed server reply: the collections are not a JSON object");
    return parse_collections(reply.body);
}

// Returns the texts that could be fetched, keyed by database and id. It does not pass a failure
// on: the error goes to the console and the map comes back empty, so callers must read a missing
// key as "no text", whatever the cause.
std::map<CardKey, QString> ServerClient::_fetch_cards_server(const QList<CardKey>& cards) {
    ClientJson items = ClientJson::array();
    for (const auto& [db, id] : cards)
        if (!db.isEmpty() && id != 0)
            items.push_back(ClientJson{{"db", db.toStdString()}, {"id", id}});
    std::map<CardKey, QString> texts;
    // With no usable key the server is not asked at all, so this works without a session too.
    if (items.empty())
        return texts;
    try {
        const ApiReply reply = _api_request(QStringLiteral("/api/cards"), QStringLiteral("POST"),
                                            ClientJson{{"items", std::move(items)}});
        const auto results = reply.body.is_object() ? reply.body.find("results") : reply.body.end();
        if (results == reply.body.end() || !results->is_array())
            return texts;
        for (const ClientJson& row : *results) {
            // A row without a database or an id cannot be matched to a request.
            if (!row.is_object() || !row.contains("db") || !row.contains("id") ||
                !row["id"].is_number_integer())
                continue;
            // If the server repeats a card, its last row wins. A row without a text gives an entry
            // with an empty string.
            texts[{text_member(row, "db"), row["id"].get<qint64>()}] =
                text_member(row, "section_markdown");
        }
    } catch (const std::exception& error) {
        console_line(QStringLiteral("[CARD FETCH ERROR] ") + QString::fromUtf8(error.what()));
        texts.clear();
    }
    return texts;
}

// Found only if the server repeats the same database path and id that were sent. A failed request,
// an unknown card and an empty section all give an empty string.
QString ServerClient::fetch_section_markdown(const SearchResult& result) {
    const CardKey key{result.server_db_path, result.card_id};
    const std::map<CardKey, QString> texts = _fetch_cards_server({key});
    const auto found = texts.find(key);
    return found == texts.end() ? QString() : found->second;
}

// Goes around _api_request because the reply is the document's bytes and not JSON, and needs the
// larger limit. The file ending is checked before the session, and the download's time is not
// recorded as a ping.
QByteArray ServerClient::download_document(const QString& file_path) {
    if (!file_path.endsWith(QStringLiteral(".docx"), Qt::CaseInsensitive))
        throw ReplyError("Only .docx documents can be downloaded: " + file_path.toStdString());
    const auto [url, token] = session_or_throw();
    HttpRequest request;
    request.url = url + QStringLiteral("/api/doc?path=") + percent_encode_all(file_path);
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
    request.timeout_ms = timeouts_.request_ms;
    request.ca_file = ca_file();
    request.max_reply_bytes = kMaxDocumentBytes;
    HttpReply reply = send_http_request(request);
    if (reply.status < 200 || reply.status > 299)
        throw http_error(reply);
    // The body is a member of a local, which a plain return would copy; the move spares a copy of
    // what may be hundreds of megabytes.
    return std::move(reply.body);
}

// Endpoints begin with a slash, so trailing ones must go or the joined address would hold two.
// Text made of slashes alone becomes empty, which session_or_throw treats as no session.
QString normalize_server_url(const QString& typed) {
    QString url = typed.trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// Encodes the UTF-8 bytes, not the characters, and leaves only letters, digits and _ . - ~ as they
// are. Slashes are encoded too, so a whole path fits into one query value: "é/a b" becomes
// "%C3%A9%2Fa%20b".
QString percent_encode_all(const QString& text) {
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char raw : bytes) {
        // char may be signed; without the cast a byte such as 0xC3 would be negative and index
        // outside kHex. As unsigned it gives kHex[12] and kHex[3], "C3".
        const auto byte = static_cast<unsigned char>(raw);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '_' || byte == '.' ||
                           byte == '-' || byte == '~';
        if (plain) {
            out.append(QLatin1Char(static_cast<char>(byte)));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(kHex[byte >> 4]));
            out.append(QLatin1Char(kHex[byte & 0x0F]));
        }
    }
    return out;
}

// Writes compact JSON in plain ASCII. Invalid UTF-8 is replaced by U+FFFD, where the library's
// default would throw.
QByteArray json_request_body(const ClientJson& data) {
    // ensure_ascii: every non-ASCII character becomes a \u escape.
    return QByteArray::fromStdString(
        data.dump(-1, ' ', true, ClientJson::error_handler_t::replace));
}

// Expects an object whose keys are the collections' names. A collection whose value is not an
// object is still listed, with its name alone, and database entries that are not objects are left
// out.
QList<ServerCollection> parse_collections(const ClientJson& reply) {
    QList<ServerCollection> collections;
    for (const auto& [name, value] : reply.items()) {
        ServerCollection collection;
        collection.name = QString::fromStdString(name);
        if (value.is_object()) {
            // A collection without a sort order of its own goes behind those with a number below
            // 9999.
            collection.sort_order = int_member(value, "sort_order", 9999);
            collection.doc_count = int_member(value, "doc_count", 0);
            collection.card_count = int_member(value, "card_count", 0);
            const auto databases = value.find("databases");
            if (databases != value.end() && databases->is_array()) {
                for (const ClientJson& entry : *databases) {
                    if (!entry.is_object())
                        continue;
                    collection.databases.append(
                        {text_member(entry, "name"), text_member(entry, "rel_path"),
                         int_member(entry, "doc_count", 0), int_member(entry, "card_count", 0)});
                }
            }
        }
        collections.append(std::move(collection));
    }
    // Sorts by number, then by name regardless of case: (2, "b"), (1, "Z"), (1, "a") become a, Z,
    // b. Names that differ only in case keep the order they had in the reply.
    std::stable_sort(collections.begin(), collections.end(),
                     [](const ServerCollection& a, const ServerCollection& b) {
                         if (a.sort_order != b.sort_order)
                             return a.sort_order < b.sort_order;
                         return a.name.toLower() < b.name.toLower();
                     });
    return collections;
}

// The server's own words are used only for 429 and 503; a 500, for instance, reads "HTTP 500"
// whatever its body said. Errors that are neither HttpError nor NetworkError show their own text.
QString login_failure_message(const std::exception& error) {
    if (const auto* http = dynamic_cast<const HttpError*>(&error)) {
        if (http->status_code() == 401)
            return QStringLiteral("Invalid username or password");
        if (const std::optional<QString> refusal = refusal_message(error))
            return *refusal;
        return QStringLiteral("HTTP %1").arg(http->status_code());
    }
    if (const auto* network = dynamic_cast<const NetworkError*>(&error))
        return QStringLiteral("Cannot reach server: ") + network->reason();
    return QString::fromUtf8(error.what());
}

// Differs from the login's wording at 401: here a token was sent and refused, so the user is told
// to log in again. It only makes the text; the stored session stays until clear_session or a new
// login.
QString search_failure_message(const std::exception& error) {
    if (const auto* http = dynamic_cast<const HttpError*>(&error)) {
        if (http->status_code() == 401)
            return QStringLiteral("Server session expired. Click Database to reconnect.");
        if (const std::optional<QString> refusal = refusal_message(error))
            return *refusal;
        return QStringLiteral("Server error: HTTP %1").arg(http->status_code());
    }
    if (const auto* network = dynamic_cast<const NetworkError*>(&error))
        return QStringLiteral("Cannot reach server: ") + network->reason();
    return QString::fromUtf8(error.what());
}

} // namespace tolvaris
