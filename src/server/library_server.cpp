#include "server/library_server.h"

#include "model/diagnostics.h"
#include "server/search_service.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include <arpa/inet.h>

namespace tolvaris::server {

namespace fs = std::filesystem;

namespace {

constexpr const char* kJsonType = "application/json";
constexpr const char* kDocxType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
constexpr std::uintmax_t kMaxDocumentBytes = 512ULL * 1024 * 1024;

void send_json(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

void send_error(httplib::Response& response, int status, const std::string& message) {
    send_json(response, status, Json{{"error", message}});
}

// The request body as a JSON object, or an error reply and nullopt.
std::optional<Json> body_object(const httplib::Request& request, httplib::Response& response) {
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        send_error(response, 400, "The request body is not a JSON object");
        return std::nullopt;
    }
    return body;
}

bool bool_member(const Json& body, const char* key, bool fallback) {
    const auto it = body.find(key);
    return it != body.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

} // namespace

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
          if (!fs::exists(config_.users_file))
              throw std::runtime_error("No users file at " + config_.users_file.string() +
                                       ": add a user with 'tolvaris-server adduser " +
                                       config_.users_file.string() + " NAME'");
          UserHashes users = load_users(config_.users_file);
          if (users.empty())
              throw std::runtime_error("The users file " + config_.users_file.string() +
                                       " holds no user: add one with 'tolvaris-server adduser " +
                                       config_.users_file.string() + " NAME'");
          return users;
      }()),
      signer_(load_or_create_secret(secret_file_for(config_.users_file))),
      catalog_(config_.library_root) {
    if (config_.cert_file.empty() != config_.key_file.empty())
        throw std::runtime_error("TLS needs both --cert and --key");
    if (!config_.cert_file.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(config_.cert_file.c_str(),
                                                        config_.key_file.c_str());
        if (!tls->is_valid())
            throw std::runtime_error("Cannot load the TLS certificate or key");
        http_ = std::move(tls);
    } else {
        http_ = std::make_unique<httplib::Server>();
    }
    routes();
}

LibraryServer::~LibraryServer() = default;

bool LibraryServer::uses_tls() const {
    return !config_.cert_file.empty();
}

void LibraryServer::routes() {
    httplib::Server& http = *http_;
    const size_t threads = std::max(8u, std::thread::hardware_concurrency());
    http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    http.set_payload_max_length(config_.limits.max_body_bytes);
    http.set_read_timeout(std::chrono::seconds(10));
    http.set_write_timeout(std::chrono::seconds(30));
    // Requests, never their headers or bodies: tokens and passwords stay out of the log.
    http.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        console_line(QStringLiteral("[REQUEST] ") + QString::fromStdString(request.remote_addr) +
                     QLatin1Char(' ') + QString::fromStdString(request.method) + QLatin1Char(' ') +
                     printable_text(QString::fromStdString(request.path)) + QLatin1Char(' ') +
                     QString::number(response.status));
    });
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            try {
                if (error)
                    std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                console_line(QStringLiteral("[SERVER ERROR] ") + QString::fromUtf8(failure.what()));
            } catch (...) {
                console_line(QStringLiteral("[SERVER ERROR] unknown"));
            }
            send_error(response, 500, "Internal server error");
        });
    http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty())
            send_error(response, response.status,
                       response.status == 413 ? "Request body too large" : "Not found");
    });

    http.Post("/api/login", [this](const httplib::Request& request, httplib::Response& response) {
        login(request, response);
    });
    auto guarded = [this](auto handler) {
        return [this, handler](const httplib::Request& request, httplib::Response& response) {
            if (!authorised(request)) {
                response.set_header("WWW-Authenticate", "Bearer");
                send_error(response, 401, "Missing, invalid or expired token");
                return;
            }
            handler(request, response);
        };
    };
    http.Get("/api/health", guarded([](const httplib::Request&, httplib::Response& response) {
                 send_json(response, 200, Json{{"status", "ok"}});
             }));
    http.Get("/api/collections",
             guarded([this](const httplib::Request&, httplib::Response& response) {
                 collections(response);
             }));
    http.Post("/api/search",
              guarded([this](const httplib::Request& request, httplib::Response& response) {
                  search(request, response);
              }));
    http.Post("/api/cards",
              guarded([this](const httplib::Request& request, httplib::Response& response) {
                  cards(request, response);
              }));
    http.Get("/api/doc",
             guarded([this](const httplib::Request& request, httplib::Response& response) {
                 document(request, response);
             }));
}

std::optional<std::string> LibraryServer::authorised(const httplib::Request& request) const {
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (!header.starts_with(kBearer))
        return std::nullopt;
    std::optional<std::string> user =
        signer_.verify(header.substr(kBearer.size()), std::chrono::system_clock::now());
    // A user removed from the users file loses access at the next start.
    if (!user || !users_.contains(*user))
        return std::nullopt;
    return user;
}

void LibraryServer::login(const httplib::Request& request, httplib::Response& response) {
    const std::optional<Json> body = body_object(request, response);
    if (!body)
        return;
    const auto user_it = body->find("username");
    const auto password_it = body->find("password");
    if (user_it == body->end() || !user_it->is_string() || password_it == body->end() ||
        !password_it->is_string()) {
        send_error(response, 400, "A login needs a username and a password");
        return;
    }
    const std::string user = user_it->get<std::string>();
    const std::string password = password_it->get<std::string>();
    if (user.size() > config_.limits.max_name_chars ||
        password.size() > 4 * config_.limits.max_name_chars) {
        send_error(response, 400, "User name or password too long");
        return;
    }
    const auto now = LoginThrottle::Clock::now();
    if (const int wait = throttle_.retry_after(request.remote_addr, user, now); wait > 0) {
        response.set_header("Retry-After", std::to_string(wait));
        send_error(response, 429,
                   "Too many failed logins: try again in " + std::to_string(wait) + " s");
        return;
    }
    bool valid = false;
    {
        password_checks_.acquire();
        struct Release {
            std::counting_semaphore<>& checks;
            ~Release() { checks.release(); }
        } release{password_checks_};
        valid = check_login(users_, user, password);
    }
    if (!valid) {
        throttle_.record_failure(request.remote_addr, user, LoginThrottle::Clock::now());
        console_line(QStringLiteral("[LOGIN FAILED] from ") +
                     QString::fromStdString(request.remote_addr));
        send_error(response, 401, "Invalid username or password");
        return;
    }
    throttle_.record_success(request.remote_addr, user);
    const auto expiry = std::chrono::system_clock::now() + config_.token_ttl;
    send_json(
        response, 200,
        Json{{"token", signer_.issue(user, expiry)}, {"expires_in", config_.token_ttl.count()}});
}

void LibraryServer::collections(httplib::Response& response) const {
    Json reply = Json::object();
    for (const ServedCollection& collection : catalog_.collections()) {
        Json entry = Json::object();
        if (collection.sort_order)
            entry["sort_order"] = *collection.sort_order;
        Json databases = Json::array();
        int docs = 0;
        int cards = 0;
        for (const ServedDatabase* db : collection.databases) {
            databases.push_back(Json{{"name", db->name},
                                     {"rel_path", db->rel_path},
                                     {"doc_count", db->doc_count},
                                     {"card_count", db->card_count}});
            docs += db->doc_count;
            cards += db->card_count;
        }
        entry["databases"] = std::move(databases);
        entry["doc_count"] = docs;
        entry["card_count"] = cards;
        reply[collection.name] = std::move(entry);
    }
    send_json(response, 200, reply);
}

void LibraryServer::search(const httplib::Request& request, httplib::Response& response) const {
    const std::optional<Json> body = body_object(request, response);
    if (!body)
        return;
    const ServerLimits& limits = config_.limits;
    SearchJob job;
    const auto query = body->find("query");
    if (query == body->end() || !query->is_string()) {
        send_error(response, 400, "A search needs a query text");
        return;
    }
    job.request.query = QString::fromStdString(query->get<std::string>());
    if (job.request.query.size() > limits.max_query_chars) {
        send_error(response, 400,
                   "The query is too long (at most " + std::to_string(limits.max_query_chars) +
                       " characters)");
        return;
    }
    const auto db_paths = body->find("db_paths");
    if (db_paths != body->end() && !db_paths->is_array()) {
        send_error(response, 400, "db_paths must be a list");
        return;
    }
    if (db_paths != body->end()) {
        if (db_paths->size() > limits.max_db_paths) {
            send_error(response, 400,
                       "Too many databases (at most " + std::to_string(limits.max_db_paths) + ")");
            return;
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
    const auto scope_it = body->find("scope");
    const std::string scope = scope_it == body->end() ? std::string("cards")
                              : scope_it->is_string() ? scope_it->get<std::string>()
                                                      : std::string();
    if (scope != "cards" && scope != "blocks") {
        send_error(response, 400, "scope is \"cards\" or \"blocks\"");
        return;
    }
    job.request.scope = scope == "blocks" ? SearchScope::blocks : SearchScope::cards;
    const std::optional<SortMode> order =
        sort_mode_from_name(body->contains("sort_mode") && (*body)["sort_mode"].is_string()
                                ? QString::fromStdString((*body)["sort_mode"].get<std::string>())
                                : QStringLiteral("relevance"));
    if (!order) {
        send_error(response, 400, "sort_mode is \"relevance\", \"frequency\" or \"date\"");
        return;
    }
    job.request.sort = *order;
    job.request.max_results = limits.max_results;
    if (const auto max = body->find("max_results"); max != body->end() && max->is_number_integer())
        job.request.max_results =
            static_cast<int>(std::clamp<long long>(max->get<long long>(), 0, limits.max_results));
    response.status = 200;
    response.set_content("{\"results\":" + run_search(catalog_, job) + "}", kJsonType);
}

void LibraryServer::cards(const httplib::Request& request, httplib::Response& response) const {
    const std::optional<Json> body = body_object(request, response);
    if (!body)
        return;
    const auto items = body->find("items");
    if (items == body->end() || !items->is_array()) {
        send_error(response, 400, "A card request needs a list of items");
        return;
    }
    if (items->size() > config_.limits.max_items) {
        send_error(response, 400,
                   "Too many cards (at most " + std::to_string(config_.limits.max_items) +
                       " per request)");
        return;
    }
    std::vector<CardRequest> cards;
    for (const Json& item : *items) {
        if (!item.is_object() || !item.contains("db") || !item["db"].is_string() ||
            !item.contains("id") || !item["id"].is_number_integer())
            continue;
        cards.push_back({item["db"].get<std::string>(), item["id"].get<qint64>()});
    }
    send_json(response, 200, Json{{"results", read_cards(catalog_, cards)}});
}

void LibraryServer::document(const httplib::Request& request, httplib::Response& response) const {
    // One answer for every refusal: the reply does not tell which files exist.
    const std::optional<fs::path> file = catalog_.resolve_document(request.get_param_value("path"));
    std::error_code error;
    if (!file || fs::file_size(*file, error) > kMaxDocumentBytes || error) {
        send_error(response, 404, "No such document");
        return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        send_error(response, 404, "No such document");
        return;
    }
    response.status = 200;
    response.set_content(std::move(bytes), kDocxType);
}

bool LibraryServer::run(const std::function<void(int port)>& on_listening) {
    int port = config_.port;
    if (port == 0) {
        port = http_->bind_to_any_port(config_.host);
        if (port < 0)
            return false;
    } else if (!http_->bind_to_port(config_.host, port)) {
        return false;
    }
    if (on_listening)
        on_listening(port);
    return http_->listen_after_bind();
}

void LibraryServer::stop() {
    http_->stop();
}

} // namespace tolvaris::server
