/*
 * Turns HTTP requests into answers from a folder of card stores. Construction loads the users, the
 * signing secret and the catalog, then hands the route table to the HTTP layer; run() binds and
 * serves. A guarded request passes the token check first; a POST handler then parses its body with
 * body_object(), checks each field, fills a job and passes it with the shared catalog to the
 * search, card or preview code. Bad input ends in an error reply, while an unreadable store
 * arrives as an exception that a wrapper in routes() turns into 503. Login is the one non-const
 * handler method, since it updates the throttle's counts.
 */
#include "server/library_server.h"

#include "model/diagnostics.h"
#include "server/preview_service.h"
#include "server/search_service.h"
#include "server/web_assets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>
#include <variant>

#include <arpa/inet.h>
#include <sys/stat.h>

namespace tolvaris::server {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDocxType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
// 536,870,912 bytes. document() holds the whole file in memory while it answers, so this also
// bounds the memory one download can take.
constexpr std::uintmax_t kMaxDocumentBytes = 512ULL * 1024 * 1024;

// Serialises without indentation. The replace handler matters for text from stores or requests:
// invalid UTF-8 becomes U+FFFD, where the default handler would throw in the middle of an answer.
Reply json_reply(int status, const Json& body) {
    Reply reply;
    reply.status = status;
    reply.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return reply;
}

// The request body as a JSON object, or the 400 reply that refuses it.
std::variant<Json, Reply> body_object(const Request& request) {
    // With exceptions off, malformed text gives a discarded value instead of a throw. Valid JSON
    // that is no object, such as [1] or "x", is refused as well, so callers may use find() with
    // keys straight away.
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
        return error_reply(400, "The request body is not a JSON object");
    return body;
}

// A member of the wrong type counts as absent: for "emph_only": 1 or "emph_only": "no" the
// caller's fallback applies, and no error is reported.
bool bool_member(const Json& body, const char* key, bool fallback) {
    const auto it = body.find(key);
    return it != body.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Password hashes, like the secret, are for the owner's eyes only.
void refuse_if_others_may_read(const fs::path& file, const char* what) {
    // The struct keyword is needed because stat is also the name of the function called below.
    struct stat info {};
    // One group or other bit of any kind is enough to refuse: mode 0640 leaves 040 under the mask
    // and throws, 0600 leaves 0 and passes.
    if (::stat(file.c_str(), &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error(std::string("The ") + what + " " + file.string() +
                                 " may be read by others; make it readable by its owner only "
                                 "(chmod 600)");
}

} // namespace

// Appends to the whole name and does not replace an extension: "users.txt" gives
// "users.txt.secret". A changed rule would make the next start look for the secret elsewhere, and
// tokens signed with the old one would no longer verify.
fs::path secret_file_for(const fs::path& users_file) {
    return users_file.string() + ".secret";
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "::1")
        return true;
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

LibraryServer::LibraryServer(ServerConfig config)
    : config_(std::move(config)), users_([this] {
          // This runs inside the initialiser list and reads config_, which works because config_
          // is declared before users_. Keep that order in the class. The signer and the catalog
          // come after it, so a missing or empty users file stops the start before a secret is
          // created.
          if (!fs::exists(config_.users_file))
              throw std::runtime_error("No users file at " + config_.users_file.string() +
                                       ": add a user with 'tolvaris-server adduser " +
                                       config_.users_file.string() + " NAME'");
          UserHashes users = load_users(config_.users_file);
          if (users.empty())
              throw std::runtime_error("The users file " + config_.users_file.string() +
                                       " holds no user: add one with 'tolvaris-server adduser " +
                                       config_.users_file.string() + " NAME'");
          refuse_if_others_may_read(config_.users_file, "users file");
          return users;
      }()),
      signer_(load_or_create_secret(secret_file_for(config_.users_file))),
      catalog_(config_.library_root) {
    // True when exactly one of the two paths is given. Both empty means plain HTTP, and tls then
    // stays without a value.
    if (config_.cert_file.empty() != config_.key_file.empty())
        throw std::runtime_error("TLS needs both --cert and --key");
    std::optional<TlsFiles> tls;
    if (!config_.cert_file.empty())
        tls = TlsFiles{config_.cert_file, config_.key_file};
    // Comes last because the handlers made by routes() capture this and use the users, signer,
    // catalog and throttle, which must all exist by then.
    http_ = std::make_unique<HttpServer>(routes(), config_.http, tls, config_.trusted_proxies);
    // Requests, never their headers or bodies: tokens and passwords stay out of the log.
    http_->set_observer([this](const Request& request, int status) {
        request_log_.add(QStringLiteral("[REQUEST] ") + QString::fromStdString(request.client) +
                         QLatin1Char(' ') + QString::fromStdString(request.method) +
                         QLatin1Char(' ') + printable_text(QString::fromStdString(request.path)) +
                         QLatin1Char(' ') + QString::number(status));
    });
}

LibraryServer::~LibraryServer() = default;

bool LibraryServer::uses_tls() const {
    return http_->uses_tls();
}

// Builds the table in two stages: the API routes first, then a loop that wraps their handlers,
// then the page routes, which the loop must not touch. The lambdas hold a pointer to this server,
// so the table must not be used after it is gone; deleting the copy operations keeps that pointer
// valid.
std::vector<Route> LibraryServer::routes() {
    // Refused on the headers alone, before any body is read.
    auto guard = [this](const Request& request) -> std::optional<Reply> {
        // An empty optional lets the request through; a Reply ends it. The user name that
        // authorised() returns is not passed on, so handlers do not know who is asking.
        if (authorised(request))
            return std::nullopt;
        Reply refused = error_reply(401, "Missing, invalid or expired token");
        refused.headers.emplace_back("WWW-Authenticate", "Bearer");
        return refused;
    };
    // A store being replaced or damaged: refused for now, never answered without it.
    auto readable = [](auto handler) {
        // Captures the handler by value, since the parameter is gone once routes() returns. Only
        // StoreUnavailable is turned into a reply here; other exceptions pass on to the caller.
        return [handler](const Request& request) {
            try {
                return handler(request);
            } catch (const StoreUnavailable& unavailable) {
                Reply refused = error_reply(503, "The database " + unavailable.rel_path() +
                                                     " cannot be read just now; try again shortly");
                refused.headers.emplace_back("Retry-After", "5");
                return refused;
            }
        };
    };
    std::vector<Route> table;
    // For load balancers: no token, no detail, only whether searches can be answered.
    table.push_back(
        {"GET", "/healthz", Work::Pool, 0, nullptr, [this](const Request&) { return liveness(); }});
    // Has no guard, as this is where a token is obtained, and sets its own body limit because
    // anyone may post to it. Work::Slow keeps the costly password check away from the workers that
    // answer searches.
    table.push_back({"POST", "/api/login", Work::Slow, config_.limits.max_login_bytes, nullptr,
                     [this](const Request& request) { return login(request); }});
    // The handler has nothing to check: reaching it means the guard accepted the token, and that
    // is what the client wants to know.
    table.push_back({"GET", "/api/health", Work::Inline, 0, guard, [](const Request&) {
                         return json_reply(200, Json{{"status", "ok"}});
                     }});
    table.push_back({"GET", "/api/collections", Work::Pool, 0, guard,
                     [this](const Request&) { return collections(); }});
    table.push_back({"POST", "/api/search", Work::Pool, 0, guard,
                     readable([this](const Request& request) { return search(request); })});
    table.push_back({"POST", "/api/cards", Work::Pool, 0, guard,
                     readable([this](const Request& request) { return cards(request); })});
    table.push_back({"GET", "/api/doc", Work::Pool, 0, guard,
                     [this](const Request& request) { return document(request); }});
    table.push_back({"POST", "/api/preview", Work::Pool, 0, guard,
                     readable([this](const Request& request) { return preview(request); })});
    // No answer of the API is ever taken for a page or a script by a browser.
    for (Route& route : table) {
        // The old handler is moved into the new closure before the assignment replaces it.
        // Capturing route by reference instead would make the wrapper call itself, and would
        // dangle once the table is moved or destroyed.
        route.handle = [handle = std::move(route.handle)](const Request& request) {
            Reply reply = handle(request);
            reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
            return reply;
        };
    }
    auto page = [](const Request& request) {
        std::optional<Reply> asset = web_asset(request.path);
        // web_asset() decides which paths exist. Only the 404 built here needs add_page_headers();
        // a found asset is returned as it came.
        if (!asset) {
            Reply missing = error_reply(404, "No such page");
            add_page_headers(missing);
            return missing;
        }
        return std::move(*asset);
    };
    // Added after the loop above, so these two keep the headers web_asset() gave them. They carry
    // no guard because the page must load before anyone can log in.
    table.push_back({"GET", "/", Work::Inline, 0, nullptr, page});
    table.push_back({"GET", "/app/*", Work::Inline, 0, nullptr, page});
    return table;
}

std::optional<std::string> LibraryServer::authorised(const Request& request) const {
    const std::string header = request.header("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (!header.starts_with(kBearer))
        return std::nullopt;
    // Takes what follows the 7 characters of "Bearer "; the prefix match is case-sensitive. Expiry
    // is judged by the system clock, the same one login() uses to set it.
    std::optional<std::string> user =
        signer_.verify(header.substr(kBearer.size()), std::chrono::system_clock::now());
    // A user removed from the users file loses access at the next start.
    if (!user || !users_.contains(*user))
        return std::nullopt;
    return user;
}

// The order of steps matters: shape and length checks first, then the throttle, then the expensive
// password check, so a client that has to wait costs no hashing. Failures are recorded before the
// delay is computed, and a success clears the count of this client and name.
Reply LibraryServer::login(const Request& request) {
    std::variant<Json, Reply> parsed = body_object(request);
    if (Reply* refused = std::get_if<Reply>(&parsed))
        return std::move(*refused);
    // Points into parsed, which must stay alive and unmoved while body is used. The other POST
    // handlers follow the same pattern.
    const Json* body = &std::get<Json>(parsed);
    const auto user_it = body->find("username");
    const auto password_it = body->find("password");
    if (user_it == body->end() || !user_it->is_string() || password_it == body->end() ||
        !password_it->is_string()) {
        return error_reply(400, "A login needs a username and a password");
    }
    const std::string user = user_it->get<std::string>();
    const std::string password = password_it->get<std::string>();
    // Both sizes are in bytes of UTF-8, not characters. With the default limit of 256, a name may
    // take 256 bytes and a password 1024.
    if (user.size() > config_.limits.max_name_chars ||
        password.size() > 4 * config_.limits.max_name_chars) {
        return error_reply(400, "User name or password too long");
    }
    const auto now = LoginThrottle::Clock::now();
    if (const int wait = throttle_.retry_after(request.client, user, now); wait > 0) {
        Reply refused =
            error_reply(429, "Too many failed logins: try again in " + std::to_string(wait) + " s");
        refused.headers.emplace_back("Retry-After", std::to_string(wait));
        return refused;
    }
    if (!check_login(users_, user, password)) {
        // The clock is read again because the password check takes time; using the earlier value
        // would start the client's wait too soon.
        const auto failed_at = LoginThrottle::Clock::now();
        throttle_.record_failure(request.client, user, failed_at);
        console_line(QStringLiteral("[LOGIN FAILED] from ") +
                     QString::fromStdString(request.client));
        Reply refused = error_reply(401, "Invalid username or password");
        // Must follow record_failure(), so that this failure already counts. The delay travels
        // with the reply, so this worker does not sleep; a successful login never gets one.
        refused.delay = throttle_.failure_delay(failed_at);
        return refused;
    }
    throttle_.record_success(request.client, user);
    // Token times use the system clock, since a token must stay meaningful across restarts and
    // instances; the throttle uses its own steady clock. With the default lifetime, expires_in is
    // 43200 seconds.
    const auto expiry = std::chrono::system_clock::now() + config_.token_ttl;
    return json_reply(200, Json{{"token", signer_.issue(user, expiry)},
                                {"expires_in", config_.token_ttl.count()}});
}

Reply LibraryServer::liveness() const {
    // Starts false for a library without databases, so an empty one answers 503 as well.
    bool readable = catalog_.database_count() > 0;
    // check() stands left of the &&, so every database is checked even after one has failed.
    // Results of ok, failed, ok give true, false, false: one failure decides the answer.
    for (const ServedCollection& collection : catalog_.collections())
        for (const ServedDatabase* db : collection.databases)
            readable = catalog_.check(*db).ok && readable;
    Reply reply;
    reply.status = readable ? 200 : 503;
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = readable ? "ok\n" : "unavailable\n";
    if (!readable)
        reply.headers.emplace_back("Retry-After", "5");
    return reply;
}

Reply LibraryServer::collections() const {
    Json reply = Json::object();
    for (const ServedCollection& collection : catalog_.collections()) {
        Json entry = Json::object();
        // The key is left out when the collection has no order of its own, so clients must treat
        // it as optional.
        if (collection.sort_order)
            entry["sort_order"] = *collection.sort_order;
        Json databases = Json::array();
        int docs = 0;
        int cards = 0;
        for (const ServedDatabase* db : collection.databases) {
            // Counts as the store holds them now, after any re-index or replacement.
            const StoreStatus status = catalog_.check(*db);
            // status.ok is not consulted, so a database is listed whatever its state, with the
            // counts that check() returned.
            databases.push_back(Json{{"name", db->name},
                                     {"rel_path", db->rel_path},
                                     {"doc_count", status.doc_count},
                                     {"card_count", status.card_count}});
            docs += status.doc_count;
            cards += status.card_count;
        }
        entry["databases"] = std::move(databases);
        entry["doc_count"] = docs;
        entry["card_count"] = cards;
        reply[collection.name] = std::move(entry);
    }
    return json_reply(200, reply);
}

Reply LibraryServer::search(const Request& request) const {
    std::variant<Json, Reply> parsed = body_object(request);
    if (Reply* refused = std::get_if<Reply>(&parsed))
        return std::move(*refused);
    const Json* body = &std::get<Json>(parsed);
    const ServerLimits& limits = config_.limits;
    SearchJob job;
    const auto query = body->find("query");
    if (query == body->end() || !query->is_string()) {
        return error_reply(400, "A search needs a query text");
    }
    job.request.query = QString::fromStdString(query->get<std::string>());
    // QString counts UTF-16 units, so a character outside the basic plane, such as an emoji,
    // counts as two.
    if (job.request.query.size() > limits.max_query_chars) {
        return error_reply(400, "The query is too long (at most " +
                                    std::to_string(limits.max_query_chars) + " characters)");
    }
    const auto db_paths = body->find("db_paths");
    if (db_paths != body->end() && !db_paths->is_array()) {
        return error_reply(400, "db_paths must be a list");
    }
    if (db_paths != body->end()) {
        // Counts the raw list, before unknown or repeated paths are dropped. That also bounds the
        // linear duplicate search below: 1000 distinct paths need at most about 500,000 pointer
        // comparisons.
        if (db_paths->size() > limits.max_db_paths) {
            return error_reply(400, "Too many databases (at most " +
                                        std::to_string(limits.max_db_paths) + ")");
        }
        for (const Json& path : *db_paths) {
            // Unknown paths (a selection older than the library) are skipped.
            const ServedDatabase* db =
                path.is_string() ? catalog_.find_database(path.get<std::string>()) : nullptr;
            if (db &&
                std::find(job.databases.begin(), job.databases.end(), db) == job.databases.end())
                job.databases.push_back(db);
        }
    }
    job.request.emphasized_only = bool_member(*body, "emph_only", true);
    job.request.hide_duplicates = bool_member(*body, "hide_dupes", true);
    job.request.case_sensitive = bool_member(*body, "case_sensitive", false);
    // A missing scope means "cards". One that is not a string becomes empty text and so fails the
    // check below, unlike the booleans above, which fall back silently.
    const auto scope_it = body->find("scope");
    const std::string scope = scope_it == body->end() ? std::string("cards")
                              : scope_it->is_string() ? scope_it->get<std::string>()
                                                      : std::string();
    if (scope != "cards" && scope != "blocks") {
        return error_reply(400, "scope is \"cards\" or \"blocks\"");
    }
    job.request.scope = scope == "blocks" ? SearchScope::blocks : SearchScope::cards;
    // Here a value that is not a string falls back to "relevance"; only a string that
    // sort_mode_from_name() does not know is refused.
    const std::optional<SortMode> order =
        sort_mode_from_name(body->contains("sort_mode") && (*body)["sort_mode"].is_string()
                                ? QString::fromStdString((*body)["sort_mode"].get<std::string>())
                                : QStringLiteral("relevance"));
    if (!order) {
        return error_reply(400, "sort_mode is \"relevance\", \"frequency\" or \"date\"");
    }
    job.request.sort = *order;
    // The server's limit is also the default. An integer from the client is clamped to 0..5000
    // under default limits: 9000 gives 5000 and -3 gives 0, while 2.5 is no integer and leaves the
    // limit in place.
    job.request.max_results = limits.max_results;
    if (const auto max = body->find("max_results"); max != body->end() && max->is_number_integer())
        job.request.max_results =
            static_cast<int>(std::clamp<long long>(max->get<long long>(), 0, limits.max_results));
    Reply reply;
    // run_search() returns finished JSON text, which is pasted in without being parsed or escaped
    // again. It must stay a complete JSON value, or the whole reply becomes invalid.
    reply.body = "{\"results\":" + run_search(catalog_, job) + "}";
    return reply;
}

Reply LibraryServer::cards(const Request& request) const {
    std::variant<Json, Reply> parsed = body_object(request);
    if (Reply* refused = std::get_if<Reply>(&parsed))
        return std::move(*refused);
    const Json* body = &std::get<Json>(parsed);
    const auto items = body->find("items");
    if (items == body->end() || !items->is_array()) {
        return error_reply(400, "A card request needs a list of items");
    }
    if (items->size() > config_.limits.max_items) {
        return error_reply(400, "Too many cards (at most " +
                                    std::to_string(config_.limits.max_items) + " per request)");
    }
    std::vector<CardRequest> cards;
    for (const Json& item : *items) {
        // A malformed item is skipped, not refused, so one bad entry does not cost the client the
        // other cards. Clients should match results by db and id, not by position.
        if (!item.is_object() || !item.contains("db") || !item["db"].is_string() ||
            !item.contains("id") || !item["id"].is_number_integer())
            continue;
        cards.push_back({item["db"].get<std::string>(), item["id"].get<qint64>()});
    }
    return json_reply(200, Json{{"results", read_cards(catalog_, cards)}});
}

Reply LibraryServer::document(const Request& request) const {
    // One answer for every refusal: the reply does not tell which files exist.
    const std::optional<fs::path> file = catalog_.resolve_document(request.param("path"));
    std::error_code error;
    // The order of the tests counts: file is dereferenced only when set, and error is read only
    // after file_size() has written it. A file of exactly the maximum size is still served.
    if (!file || fs::file_size(*file, error) > kMaxDocumentBytes || error) {
        return error_reply(404, "No such document");
    }
    std::ifstream in(*file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has its fail bit set without the end-of-file bit and is
    // refused here. An empty file passes and gives an empty body.
    if (!in.good() && !in.eof()) {
        return error_reply(404, "No such document");
    }
    Reply reply;
    reply.content_type = kDocxType;
    reply.body = std::move(bytes);
    // A .docx is a ZIP archive, so compressing it again would cost time and save next to nothing.
    reply.compressible = false;
    return reply;
}

Reply LibraryServer::preview(const Request& request) const {
    std::variant<Json, Reply> parsed = body_object(request);
    if (Reply* refused = std::get_if<Reply>(&parsed))
        return std::move(*refused);
    const Json* body = &std::get<Json>(parsed);
    const auto db = body->find("db");
    const auto id = body->find("id");
    if (db == body->end() || !db->is_string() || id == body->end() || !id->is_number_integer())
        return error_reply(400, "A preview needs a db and a card id");
    PreviewJob job;
    job.db = db->get<std::string>();
    job.id = id->get<qint64>();
    // The query is optional, but one that is present must be a string within the same length limit
    // as in search().
    if (const auto query = body->find("query"); query != body->end()) {
        if (!query->is_string())
            return error_reply(400, "query must be a text");
        job.query = QString::fromStdString(query->get<std::string>());
        if (job.query.size() > config_.limits.max_query_chars)
            return error_reply(400, "The query is too long (at most " +
                                        std::to_string(config_.limits.max_query_chars) +
                                        " characters)");
    }
    job.read_mode = bool_member(*body, "read_mode", false);
    const auto scheme = body->find("scheme");
    const std::string scheme_name = scheme == body->end() ? std::string("light")
                                    : scheme->is_string() ? scheme->get<std::string>()
                                                          : std::string();
    if (scheme_name != "light" && scheme_name != "dark")
        return error_reply(400, "scheme is \"light\" or \"dark\"");
    job.scheme = scheme_name == "dark" ? ColorScheme::dark : ColorScheme::light;
    const std::optional<CardPreview> card = preview_card(catalog_, job);
    // An empty result means there is no such card. A store that cannot be read throws instead and
    // becomes a 503 in the wrapper from routes().
    if (!card)
        return error_reply(404, "No such card");
    return json_reply(200, Json{{"html", card->page.toStdString()},
                                {"copy_html", card->copy_html.toStdString()},
                                {"plain", card->plain.toStdString()}});
}

void LibraryServer::run(const std::function<void(int port)>& on_listening) {
    // The returned port is the one really bound, which differs from the configured one when that
    // is 0. The callback runs after binding and before serving, so it must return for requests to
    // be handled.
    const int port = http_->bind(config_.host, config_.port);
    if (on_listening)
        on_listening(port);
    http_->run();
}

void LibraryServer::stop() {
    http_->stop();
}

} // namespace tolvaris::server
