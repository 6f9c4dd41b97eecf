#pragma once

// tolvaris-server: the library server over a folder of card stores. It keeps
// no session state (tokens are signed and expire), reads its stores only, and
// so any number of instances with the same users file and secret can serve
// one library behind an ordinary HTTP load balancer.
//
//   GET  /healthz          "ok" while every served store can be read, else 503
//                          (no token: for load balancers' health checks)
//   POST /api/login        {"username", "password"} -> {"token", "expires_in"}
//   GET  /api/health       -> {"status": "ok"} while the token is valid
//   GET  /api/collections  -> {name: {"sort_order"?, "databases": [...]}}
//   POST /api/search       the query and the databases -> {"results": [slim rows]}
//   POST /api/cards        {"items": [{"db", "id"}]}
//                          -> {"results": [{"db", "id", "section_markdown"}]}
//   GET  /api/doc?path=P   the bytes of a stored .docx
//   POST /api/preview      {"db", "id", "query"?, "read_mode"?, "scheme"?: "light"|"dark"}
//                          -> {"html" (the preview page), "copy_html", "plain"}
//   GET  /, /app/*         the search page and its assets (no token: the page
//                          logs in itself)
//
// Every request but the login, the page and /healthz needs "Authorization: Bearer
// {token}"; a missing, forged or expired token gets 401, before any body is
// read. A search or card request over a store that cannot be read just now
// (being replaced, damaged) gets 503 with Retry-After, never a partial answer.

#include "server/http_server.h"
#include "server/library_catalog.h"
#include "server/login_throttle.h"
#include "server/request_log.h"
#include "server/session_tokens.h"
#include "server/user_file.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvaris::server {

struct ServerLimits {
    size_t max_login_bytes = 16 * 1024; // a login body: a name and a password
    size_t max_items = 500;             // cards per /api/cards request
    size_t max_db_paths = 1000;         // databases per search
    int max_results = 5000;             // rows per search reply
    int max_query_chars = 2000;         // query text
    size_t max_name_chars = 256;        // user name and password at login
};

struct ServerConfig {
    std::filesystem::path library_root;
    std::string host = "127.0.0.1";
    int port = 8765; // 0: any free port
    std::filesystem::path users_file;
    std::chrono::seconds token_ttl{12 * 3600};
    std::filesystem::path cert_file; // TLS when both are given
    std::filesystem::path key_file;
    // Only from these addresses is X-Forwarded-For believed (a load balancer).
    std::vector<std::string> trusted_proxies;
    ServerLimits limits;
    HttpLimits http;
};

// The secret file kept beside a users file: "{users file}.secret".
[[nodiscard]] std::filesystem::path secret_file_for(const std::filesystem::path& users_file);

// True for 127.0.0.0/8, ::1 and "localhost".
[[nodiscard]] bool is_loopback_host(const std::string& host);

class LibraryServer {
public:
    // Reads the users (at least one, else std::runtime_error), the secret
    // (created on first start) and the library.
    explicit LibraryServer(ServerConfig config);
    ~LibraryServer();
    LibraryServer(const LibraryServer&) = delete;
    LibraryServer& operator=(const LibraryServer&) = delete;

    [[nodiscard]] const LibraryCatalog& catalog() const { return catalog_; }
    [[nodiscard]] bool uses_tls() const;

    // Binds and serves until stop(); `on_listening` gets the bound port first.
    // Throws std::runtime_error when the address cannot be bound (a port in
    // use: "127.0.0.1:8765 is in use: ...").
    void run(const std::function<void(int port)>& on_listening);
    void stop();

private:
    [[nodiscard]] std::vector<Route> routes();
    [[nodiscard]] std::optional<std::string> authorised(const Request& request) const;
    [[nodiscard]] Reply login(const Request& request);
    [[nodiscard]] Reply search(const Request& request) const;
    [[nodiscard]] Reply cards(const Request& request) const;
    [[nodiscard]] Reply document(const Request& request) const;
    [[nodiscard]] Reply preview(const Request& request) const;
    [[nodiscard]] Reply collections() const;
    [[nodiscard]] Reply liveness() const;

    ServerConfig config_;
    UserHashes users_;
    TokenSigner signer_;
    LibraryCatalog catalog_;
    LoginThrottle throttle_;
    // Declared before the layer, so it outlives it and writes the last lines.
    RequestLog request_log_;
    // Password checks run on the layer's few slow workers: each takes 64 MB
    // for a moment, so a burst of logins cannot exhaust the machine's memory.
    std::unique_ptr<HttpServer> http_;
};

} // namespace tolvaris::server
