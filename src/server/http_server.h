#pragma once

// The server's HTTP/1.1 layer. Connections live on a small event loop (a
// few threads): an idle, slow or dripping connection costs a descriptor and
// a few kilobytes, never a worker. Complete requests go to a bounded pool
// that runs the handlers, and the reply goes back to the loop to be written
// in one gather write (TCP_NODELAY is set, so kept-alive replies never wait
// for a delayed ACK).
//
// What a client may hold is bounded before anything is buffered:
//   - the request line and headers must arrive within `header_deadline` and
//     fit in `max_header_bytes` (414 or 431 otherwise);
//   - the body must arrive within `body_deadline` and stay under its route's
//     cap, whatever the transfer encoding: a declared length over the cap
//     gets 413 before a byte of the body is read, a chunked body as soon as
//     its chunks pass the cap;
//   - a route's `admit` check (a token) runs on the headers alone, so a
//     refused request is answered without reading its body, as is a request
//     for a path no route serves;
//   - open connections are capped overall and per client address (trusted
//     proxies are not counted per address), an over-full pool answers 503.
//
// Routes are one table: a method, a path (exact, or a prefix ending in "*"),
// where the handler runs and what it may read. A handler gets the whole
// request and returns a whole reply of any content type and headers.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvaris::server {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string target; // as sent: path and query
    std::string path;   // percent-decoded, without the query
    std::string query;  // after "?", not decoded
    HeaderList headers;
    std::string body;
    std::string peer;   // the address the connection comes from
    std::string client; // the peer, or the client a trusted proxy names in X-Forwarded-For

    // The first header of that name (case-insensitive), "" when absent.
    [[nodiscard]] std::string header(std::string_view name) const;
    // A query parameter, percent- and "+"-decoded; "" when absent.
    [[nodiscard]] std::string param(std::string_view name) const;
    // True when the client takes gzip (Accept-Encoding names it without q=0).
    [[nodiscard]] bool accepts_gzip() const;
};

struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    HeaderList headers;
    // Large replies are gzipped for clients that accept it; not bodies that
    // are compressed already (a .docx is a zip file).
    bool compressible = true;
    // Written only after this wait, which holds the connection but no worker
    // (slows down password guessing without tying up the pool).
    std::chrono::milliseconds delay{0};
};

// {"error": message} with that status.
[[nodiscard]] Reply error_reply(int status, const std::string& message);

// Where a route's handler runs.
enum class Work {
    Inline, // on the event loop: only for handlers that never block (a fixed answer)
    Pool,   // the bounded pool of search workers
    Slow,   // a few workers of their own, for costly steps such as password checks
};

struct Route {
    std::string method;
    std::string path; // exact, or a prefix when it ends in "*"
    Work work = Work::Pool;
    size_t max_body_bytes = 0; // 0: the server's limit
    // Runs on the headers alone, before the body is read; a reply ends the request.
    std::function<std::optional<Reply>(const Request&)> admit;
    std::function<Reply(const Request&)> handle;
};

struct HttpLimits {
    size_t max_body_bytes = 1024 * 1024;
    size_t max_header_bytes = 16 * 1024;
    std::chrono::milliseconds header_deadline{5000};
    std::chrono::milliseconds body_deadline{30000};
    std::chrono::milliseconds idle_timeout{60000}; // between requests on a kept-alive connection
    std::chrono::milliseconds write_deadline{60000};
    size_t max_connections = 4096;
    size_t max_connections_per_address = 128;
    size_t workers = 0; // 0: one per core
    size_t slow_workers = 4;
    size_t max_queued = 1024; // requests waiting for a worker before 503
    size_t gzip_min_bytes = 2048;
};

struct TlsFiles {
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
};

// The gzip stream of `data`, at zlib's fastest level: a 3.5 MB search reply
// shrinks about 4.8 times in some 25 ms (the default level gains a fifth
// more for three times the work, on the worker that answers searches).
[[nodiscard]] std::string gzip_compress(std::string_view data);

// "%41b+c" -> "Ab c" when `plus_is_space`; malformed escapes stay as written.
[[nodiscard]] std::string percent_decode(std::string_view text, bool plus_is_space);

// The client a request comes from: the peer, unless the peer is a trusted
// proxy; then the last address of X-Forwarded-For that is not itself a
// trusted proxy (earlier entries are the client's own claims).
[[nodiscard]] std::string client_address(const std::string& peer, const std::string& forwarded_for,
                                         const std::vector<std::string>& trusted_proxies);

class HttpServer {
public:
    // Throws std::runtime_error when the TLS files cannot be loaded.
    HttpServer(std::vector<Route> routes, HttpLimits limits, std::optional<TlsFiles> tls = {},
               std::vector<std::string> trusted_proxies = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Called as each reply is sent (the access log): the request without
    // its body, and the status. Runs on the event loop: keep it short.
    void set_observer(std::function<void(const Request&, int status)> observer);

    // Binds HOST:PORT (0: any free port) and returns the port. The port is
    // never shared: a port another process listens on is an error
    // ("127.0.0.1:8765 is in use"), as is any other bind failure.
    int bind(const std::string& host, int port);
    // Serves until stop(). Call bind() first.
    void run();
    // From any thread; run() returns once the loop has ended.
    void stop();

    [[nodiscard]] bool uses_tls() const;

    struct State; // the loop, the listener, the pools: http_server.cpp's own

private:
    std::unique_ptr<State> state_;
};

} // namespace tolvaris::server
