/*
 * Serves a fixed route table over HTTP or HTTPS on an asio event loop run by two threads. A
 * connection admitted by ConnectionCounts becomes a Session, which reads the headers, picks the
 * route, reads the body, has the handler run and writes the reply, then starts again if the
 * connection is kept. Pending operations and queued jobs hold shared pointers to the Session, and
 * it ends when the last is gone. Handlers run on the loop or on one of two worker pools, whose
 * replies are posted back to the connection's strand. Call bind() before run(), which blocks until
 * stop().
 */
#include "server/http_server.h"

#include "model/diagnostics.h"
#include "server/work_pool.h"

// Asio's coroutine header (pulled in by Beast) uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include <sys/resource.h>

namespace tolvaris::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = beast::error_code;

namespace {

// Compares without regard to ASCII case, as header names and codings need. The sizes are compared
// first because std::equal reads as many characters of `b` as `a` has. The casts matter:
// std::tolower is undefined for a negative char.
bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Escapes quotes and backslashes and copies everything else as it is, so a message must not hold
// control characters. A message of a"b gives {"error":"a\"b"}.
std::string json_error_body(const std::string& message) {
    std::string body = "{\"error\":\"";
    for (const char ch : message) {
        if (ch == '"' || ch == '\\')
            body.push_back('\\');
        body.push_back(ch);
    }
    return body + "\"}";
}

// The event loop only parses and writes; two threads keep up with far more
// requests than the workers can answer.
constexpr size_t kIoThreads = 2;

// An open connection, counted overall and for its address while it lives.
class ConnectionCounts {
public:
    // The total is capped for all connections, the per-address count just for those entered with
    // `counted_per_address` set.
    ConnectionCounts(size_t max_total, size_t max_per_address)
        : max_total_(max_total), max_per_address_(max_per_address) {}

    // False when the connection is one too many; `counted_per_address` is
    // false for a trusted proxy, through which many clients come.
    bool enter(const std::string& address, bool counted_per_address) {
        // Both loop threads can open and close connections at the same time, so the test and the
        // increment happen under one lock; otherwise two connections could take the last place
        // together.
        const std::lock_guard lock(mutex_);
        if (total_ >= max_total_)
            return false;
        if (counted_per_address) {
            // Looking the address up creates an entry of 0 when there is none, so a first
            // connection goes from 0 to 1 below.
            size_t& mine = per_address_[address];
            if (mine >= max_per_address_) {
                // Reached with a count of 0 just when the per-address limit is 0: the entry was
                // created by the lookup above and is removed again, so refused addresses do not
                // fill the map.
                if (mine == 0)
                    per_address_.erase(address);
                return false;
            }
            ++mine;
        }
        ++total_;
        return true;
    }
    // Undoes one successful enter() and must get the same address and flag. After a refused
    // enter() it must not be called, since nothing was counted and the unsigned total would wrap
    // below 0.
    void leave(const std::string& address, bool counted_per_address) {
        const std::lock_guard lock(mutex_);
        --total_;
        if (!counted_per_address)
            return;
        // An entry is erased when its count falls to 0, so the map holds no more addresses than
        // there are open connections.
        const auto found = per_address_.find(address);
        if (found != per_address_.end() && --found->second == 0)
            per_address_.erase(found);
    }

private:
    const size_t max_total_;
    const size_t max_per_address_;
    std::mutex mutex_; // guards total_ and per_address_
    size_t total_ = 0;
    std::unordered_map<std::string, size_t> per_address_;
};

} // namespace

// Gives the first header of that name, in any case. A missing header and one with an empty value
// both give an empty string.
std::string Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (same_text(key, name))
            return value;
    return {};
}

// Splits the raw query first and decodes the pieces afterwards, so an encoded & or = inside a
// value does not split it. The first match wins: for "a=1&a=2", param("a") is "1". A name without
// = gives an empty string, as a missing one does. Names are decoded too, so "%61=1" also answers
// to "a".
std::string Request::param(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const size_t eq = pair.find('=');
        if (percent_decode(pair.substr(0, eq), true) == name)
            return eq == std::string_view::npos ? std::string()
                                                : percent_decode(pair.substr(eq + 1), true);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    }
    return {};
}

// Looks for an item named gzip and lets the first one decide. "br, gzip;q=0.5" gives true, while
// "br, gzip;q=0" gives false because a weight of zero refuses the coding. Without such an item the
// answer is false, and the wildcard * is not taken as gzip.
bool Request::accepts_gzip() const {
    const std::string accepted = header("Accept-Encoding");
    std::string_view rest = accepted;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        const size_t semi = item.find(';');
        std::string_view coding = item.substr(0, semi);
        while (!coding.empty() && coding.back() == ' ')
            coding.remove_suffix(1);
        if (!same_text(coding, "gzip"))
            continue;
        if (semi == std::string_view::npos)
            return true;
        // Spaces are dropped so that "q = 0" compares equal to "q=0". The four spellings are zero
        // with up to three decimals; a weight such as q=0.001 still accepts gzip.
        std::string params(item.substr(semi + 1));
        std::erase(params, ' ');
        return !(params == "q=0" || params == "q=0.0" || params == "q=0.00" || params == "q=0.000");
    }
    return false;
}

Reply error_reply(int status, const std::string& message) {
    Reply reply;
    reply.status = status;
    reply.body = json_error_body(message);
    return reply;
}

std::string gzip_compress(std::string_view data) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own, which is what Content-Encoding: gzip promises. The fastest level is used because
    // this runs while a client waits.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot start a gzip stream");
    // deflateBound gives the largest size the output can reach, so a single deflate call with
    // Z_FINISH has room to complete and no loop is needed.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // The string is cut from the bound to the bytes written. The size is taken from the stream
    // before deflateEnd, and the stream is ended before the result is tested, so its memory is
    // freed on the failing path too.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("zlib could not compress a reply");
    return out;
}

// Decodes in one pass, so decoded text is not decoded again: "%2541" becomes "%41", not "A". A %
// without two hex digits after it stays as it is, as in "100%" or "%zz". The result may hold any
// byte, including zero.
std::string percent_decode(std::string_view text, bool plus_is_space) {
    auto hex = [](char ch) -> int {
        if (ch >= '0' && ch <= '9')
            return ch - '0';
        if (ch >= 'a' && ch <= 'f')
            return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F')
            return ch - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t idx = 0; idx < text.size(); ++idx) {
        const char ch = text[idx];
        if (ch == '%' && idx + 2 < text.size() && hex(text[idx + 1]) >= 0 &&
            hex(text[idx + 2]) >= 0) {
            // For "%4A" this is 4 * 16 + 10 = 74, the letter J. The loop's own step passes the %
            // and the 2 added below passes the digits.
            out.push_back(static_cast<char>(hex(text[idx + 1]) * 16 + hex(text[idx + 2])));
            idx += 2;
        } else if (ch == '+' && plus_is_space) {
            out.push_back(' ');
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Finds the client by walking X-Forwarded-For from the right, since each proxy appends the address
// it was reached from. The first address that is not a trusted proxy is the answer; what stands
// left of it is merely what that client claimed. With P and Q trusted, peer P and the header "X,
// C, Q" give C. If all entries are trusted proxies, the leftmost is returned.
std::string client_address(const std::string& peer, const std::string& forwarded_for,
                           const std::vector<std::string>& trusted_proxies) {
    auto trusted = [&trusted_proxies](const std::string& address) {
        return std::find(trusted_proxies.begin(), trusted_proxies.end(), address) !=
               trusted_proxies.end();
    };
    // A peer that is not a trusted proxy could write anything into the header, so the header is
    // then ignored.
    if (!trusted(peer) || forwarded_for.empty())
        return peer;
    std::string_view rest = forwarded_for;
    std::string last = peer;
    while (!rest.empty()) {
        const size_t comma = rest.rfind(',');
        std::string_view item = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (item.empty())
            continue;
        boost::system::error_code error;
        const asio::ip::address parsed = asio::ip::make_address(std::string(item), error);
        if (error)
            return last; // a made-up entry: the nearest hop we can name
        // Written back from the parsed address, so that different spellings of one address compare
        // equal to the trusted list and come out the same for the caller.
        last = parsed.to_string();
        if (!trusted(last))
            return last;
    }
    return last;
}

// What the loop, the sessions and the pools share. The order of the members matters: `limits` is
// declared before the counts and pools that are built from it. Zero workers means one for each
// hardware thread, and at least one, as hardware_concurrency() may return 0.
struct HttpServer::State {
    State(std::vector<Route> routes_in, HttpLimits limits_in, std::vector<std::string> proxies)
        : routes(std::move(routes_in)), limits(limits_in), trusted_proxies(std::move(proxies)),
          counts(limits.max_connections, limits.max_connections_per_address),
          pool(limits.workers == 0 ? std::max(1u, std::thread::hardware_concurrency())
                                   : limits.workers,
               limits.max_queued),
          slow_pool(std::max<size_t>(1, limits.slow_workers), limits.max_queued) {}

    asio::io_context io{static_cast<int>(kIoThreads)};
    tcp::acceptor acceptor{io};
    asio::steady_timer accept_pause{io};
    // Set in the HttpServer constructor or left empty. Its presence makes every session a TLS one,
    // and the sessions' streams are built on this context.
    std::optional<asio::ssl::context> tls;
    // Never changed after construction, so sessions and queued jobs can keep pointers and
    // references to a route without a lock.
    const std::vector<Route> routes;
    const HttpLimits limits;
    const std::vector<std::string> trusted_proxies;
    ConnectionCounts counts;
    // Called from either loop thread, possibly from both at once for different connections, so it
    // has to do its own locking.
    std::function<void(const Request&, int)> observer;
    // Declared after the loop: they end (and drop the connections their
    // queued jobs hold) before it does.
    WorkPool pool;
    WorkPool slow_pool;

    void accept();
    void start_session(tcp::socket socket);
    [[nodiscard]] bool trusted(const std::string& address) const {
        return std::find(trusted_proxies.begin(), trusted_proxies.end(), address) !=
               trusted_proxies.end();
    }
};

namespace {

// One connection: reads a request, hands it to its route and writes the
// reply, as long as the client keeps the connection alive.
template <class Stream> class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    // The initializers rely on the order of the members: the timer takes its executor from the
    // stream, which puts both on the connection's strand, and `per_address_` is worked out from
    // `peer_` after the move.
    template <class... Args>
    Session(HttpServer::State& server, std::string peer, Args&&... stream_args)
        : server_(server), stream_(std::forward<Args>(stream_args)...),
          idle_timer_(stream_.get_executor()), peer_(std::move(peer)),
          per_address_(!server.trusted(peer_)) {}

    // Gives back the place start_session() took with enter(). It is done here because a session
    // can end in many ways, and all of them end in the last shared pointer going away.
    ~Session() { server_.counts.leave(peer_, per_address_); }

    // Must be called on a session already owned by a shared_ptr, as shared_from_this() needs one.
    // The TLS handshake gets the header deadline for itself, and the headers then get a new one.
    void start() {
        auto& lowest = beast::get_lowest_layer(stream_);
        error_code ignored;
        // Sends small replies at once instead of letting the system hold them back to join them
        // with later data. A failure costs some delay at most, so it is ignored.
        lowest.socket().set_option(tcp::no_delay(true), ignored);
        if constexpr (kTls) {
            lowest.expires_after(server_.limits.header_deadline);
            stream_.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](error_code error) {
                                        if (!error)
                                            self->read_header(self->server_.limits.header_deadline);
                                    });
        } else {
            read_header(server_.limits.header_deadline);
        }
    }

private:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    // Between requests: the connection may wait idle for the next one, but
    // once its first byte arrives the headers have their own deadline.
    void await_next_request() {
        // The client may have sent its next request without waiting for the reply. Those bytes are
        // already in the buffer, and waiting for the socket to become readable could then wait in
        // vain.
        if (buffer_.size() > 0) {
            read_header(server_.limits.header_deadline);
            return;
        }
        // The buffer is empty here, so its memory is released for the time the connection sits
        // idle.
        buffer_.shrink_to_fit();
        if constexpr (kTls) {
            // Bytes may wait inside the TLS layer: the idle time and the
            // headers share one deadline.
            read_header(server_.limits.idle_timeout + server_.limits.header_deadline);
        } else {
            auto& socket = beast::get_lowest_layer(stream_).socket();
            // The timer and the socket wait end each other. If the timer fires first, it cancels
            // the wait, whose handler then gets an error and starts nothing, so the session ends.
            // If bytes come first, the timer is cancelled.
            idle_timer_.expires_after(server_.limits.idle_timeout);
            idle_timer_.async_wait([self = this->shared_from_this()](error_code error) {
                if (!error)
                    beast::get_lowest_layer(self->stream_).socket().cancel();
            });
            socket.async_wait(tcp::socket::wait_read,
                              [self = this->shared_from_this()](error_code error) {
                                  self->idle_timer_.cancel();
                                  if (!error)
                                      self->read_header(self->server_.limits.header_deadline);
                              });
        }
    }

    // Starts a request with a new parser, because a Beast parser handles one message. The deadline
    // covers the headers as a whole and is not extended by each piece that arrives, so sending
    // them a byte at a time gains no time.
    void read_header(std::chrono::milliseconds deadline) {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.max_header_bytes));
        // The cap is the route's: set once the headers name the route, and
        // checked before a byte of the body is read.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        beast::get_lowest_layer(stream_).expires_after(deadline);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](error_code error, size_t) {
                                    self->on_header(error);
                                });
    }

    // Decides all that can be decided without the body: the route, the size limit and the route's
    // own admission. Refusals leave through finish_early(), and the rest goes to dispatch(),
    // directly or by way of read_body().
    void on_header(error_code error) {
        if (error) {
            if (error == http::error::header_limit) {
                const std::string_view seen(static_cast<const char*>(buffer_.data().data()),
                                            buffer_.size());
                // Without a line end in the buffer the request line alone went over the limit,
                // which is 414; otherwise the header fields did, which is 431.
                if (seen.find("\r\n") == std::string_view::npos)
                    finish_early(error_reply(414, "Request line too long"));
                else
                    finish_early(error_reply(431, "Request headers too large"));
            } else if (error == http::error::body_limit) {
                finish_early(error_reply(413, "Request body too large"));
            } else if (error != http::error::end_of_stream && error != beast::error::timeout &&
                       error != asio::error::operation_aborted && buffer_.size() > 0) {
                finish_early(error_reply(400, "Malformed request"));
            }
            // A client that closed, timed out or sent nothing gets no reply. No new operation is
            // started, so the session ends here.
            return;
        }
        const auto& message = parser_->get();
        request_ = Request{};
        request_.method = std::string(message.method_string());
        request_.target = std::string(message.target());
        // The path is decoded here and the query kept raw for param(). "/a%20b?q=x+y" gives the
        // path "/a b" and the query "q=x+y". A + in the path stays a plus sign.
        const size_t mark = request_.target.find('?');
        request_.path = percent_decode(std::string_view(request_.target).substr(0, mark), false);
        if (mark != std::string::npos)
            request_.query = request_.target.substr(mark + 1);
        for (const auto& field : message)
            request_.headers.emplace_back(std::string(field.name_string()),
                                          std::string(field.value()));
        request_.peer = peer_;
        request_.client =
            client_address(peer_, request_.header("X-Forwarded-For"), server_.trusted_proxies);
        keep_alive_ = message.keep_alive();

        route_ = nullptr;
        std::string allowed;
        for (const Route& route : server_.routes) {
            const bool prefix = route.path.ends_with('*');
            const bool matches =
                prefix ? request_.path.starts_with(
                             std::string_view(route.path).substr(0, route.path.size() - 1))
                       : request_.path == route.path;
            if (!matches)
                continue;
            if (route.method == request_.method) {
                route_ = &route;
                break;
            }
            allowed += (allowed.empty() ? "" : ", ") + route.method;
        }
        if (!route_) {
            // No method gathered means no route has this path, which is 404. Otherwise the path
            // exists for other methods, which is 405 with the list of them.
            if (allowed.empty()) {
                finish_early(error_reply(404, "Not found"));
            } else {
                Reply reply = error_reply(405, "Method not allowed");
                reply.headers.emplace_back("Allow", allowed);
                finish_early(std::move(reply));
            }
            return;
        }
        // A route's limit of 0 means the server's default. A declared length over the limit is
        // refused now; a chunked body declares none and is stopped by the parser's limit while it
        // is read.
        const size_t cap =
            route_->max_body_bytes > 0 ? route_->max_body_bytes : server_.limits.max_body_bytes;
        if (const auto length = parser_->content_length(); length && *length > cap) {
            finish_early(error_reply(413, "Request body too large"));
            return;
        }
        parser_->body_limit(cap);
        // Runs on the loop thread before the body is read, so a refusal costs no upload. The
        // request has its headers and client address by now, but its body is still empty.
        if (route_->admit) {
            if (std::optional<Reply> refused = route_->admit(request_)) {
                finish_early(std::move(*refused));
                return;
            }
        }
        // A request without a body is complete once its headers are read.
        if (parser_->is_done()) {
            dispatch();
            return;
        }
        const auto expect = message[http::field::expect];
        // Such a client holds its body back until it is told to go on. This comes after the checks
        // above so that a refused request gets its final status instead of the go-ahead. The
        // handler keeps `interim` alive, since the write refers to it until it ends.
        if (same_text(std::string_view(expect.data(), expect.size()), "100-continue")) {
            auto interim = std::make_shared<http::response<http::empty_body>>(
                http::status::continue_, message.version());
            beast::get_lowest_layer(stream_).expires_after(server_.limits.write_deadline);
            http::async_write(
                stream_, *interim,
                [self = this->shared_from_this(), interim](error_code failed, size_t) {
                    if (!failed)
                        self->read_body();
                });
            return;
        }
        read_body();
    }

    void read_body() {
        // One deadline for the whole body, starting now; the header deadline no longer applies.
        beast::get_lowest_layer(stream_).expires_after(server_.limits.body_deadline);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](error_code error, size_t) {
                             if (error == http::error::body_limit)
                                 self->finish_early(error_reply(413, "Request body too large"));
                             else if (error == beast::error::timeout)
                                 self->finish_early(error_reply(408, "Request body too slow"));
                             else if (error && error != http::error::end_of_stream &&
                                      error != asio::error::operation_aborted)
                                 self->finish_early(error_reply(400, "Malformed request body"));
                             else if (!error)
                                 self->dispatch();
                         });
    }

    void dispatch() {
        // The body moves out of the parser, which is finished with this request; read_header()
        // makes a new one for the next.
        request_.body = parser_->release().body();
        // The time a handler takes must not count against a read deadline. respond() sets the
        // write deadline.
        beast::get_lowest_layer(stream_).expires_never();
        const Route& route = *route_;
        // An inline handler runs on a loop thread and holds up other connections while it does, so
        // it has to be quick.
        if (route.work == Work::Inline) {
            respond(run_handler(route, request_));
            return;
        }
        WorkPool& pool = route.work == Work::Slow ? server_.slow_pool : server_.pool;
        // The job holds the session, so the connection outlives a wait in the queue. It may read
        // `request_` off the strand because no operation is pending on this connection meanwhile.
        // The reply is posted back to the strand, as the stream must not be used from a worker
        // thread.
        const bool queued = pool.submit([self = this->shared_from_this(), &route] {
            Reply reply = self->run_handler(route, self->request_);
            asio::post(self->stream_.get_executor(), [self, reply = std::move(reply)]() mutable {
                self->respond(std::move(reply));
            });
        });
        // The pool did not take the job, so the client is told to come back in a second. The
        // request was read whole, so the connection can still be kept.
        if (!queued) {
            Reply busy = error_reply(503, "The server is busy; try again shortly");
            busy.headers.emplace_back("Retry-After", "1");
            respond(std::move(busy));
        }
    }

    // Runs on a loop thread or a worker, so it leaves the session's members alone and returns the
    // reply. An exception is reported on the server's console, and the client sees a plain 500
    // without its text.
    Reply run_handler(const Route& route, const Request& request) const {
        Reply reply;
        try {
            reply = route.handle(request);
        } catch (const std::exception& failure) {
            report_failure(failure.what());
            reply = error_reply(500, "Internal server error");
        }
        if (reply.compressible && reply.body.size() >= server_.limits.gzip_min_bytes &&
            request.accepts_gzip()) {
            reply.body = gzip_compress(reply.body);
            reply.headers.emplace_back("Content-Encoding", "gzip");
        }
        // Added to uncompressed replies as well: a cache must know that the answer depends on
        // Accept-Encoding, or it could give a gzip body to a client that cannot read it.
        if (reply.compressible)
            reply.headers.emplace_back("Vary", "Accept-Encoding");
        return reply;
    }

    static void report_failure(const char* what) {
        console_line(QStringLiteral("[SERVER ERROR] ") + QString::fromUtf8(what));
    }

    // A reply before the request was read whole: the rest of it is never
    // read, so the connection closes after the reply.
    void finish_early(Reply reply) {
        // The connection is kept just when the request was read to its end, as with a 404 for a
        // GET without a body. Otherwise the unread body would be taken for the next request.
        keep_alive_ = keep_alive_ && parser_ && parser_->is_header_done() && parser_->is_done();
        unread_ = !keep_alive_;
        if (request_.method.empty()) {
            request_.method = "-";
            request_.peer = peer_;
            request_.client = peer_;
        }
        respond(std::move(reply));
    }

    void respond(Reply reply) {
        // A delayed reply waits on the timer, which no idle wait is using now, and no thread is
        // blocked. The delay is set to 0 before the second call, which then goes on to write.
        if (reply.delay.count() > 0) {
            idle_timer_.expires_after(reply.delay);
            reply.delay = std::chrono::milliseconds(0);
            idle_timer_.async_wait([self = this->shared_from_this(),
                                    reply = std::move(reply)](error_code error) mutable {
                if (!error)
                    self->respond(std::move(reply));
            });
            return;
        }
        response_ = {};
        response_.version(11);
        response_.result(static_cast<unsigned>(reply.status));
        response_.set(http::field::content_type, reply.content_type);
        // insert() keeps fields of the same name side by side, where set() would replace the
        // earlier one, so a reply can carry a header more than once.
        for (const auto& [name, value] : reply.headers)
            response_.insert(name, value);
        response_.body() = std::move(reply.body);
        response_.keep_alive(keep_alive_);
        // Sets Content-Length from the body, so it has to come after the body is in place.
        response_.prepare_payload();
        // Logged before the write, so that a reply the client has is always in the log.
        if (server_.observer) {
            // The observer gets the request without its body, whose memory is freed before the
            // write.
            request_.body.clear();
            server_.observer(request_, reply.status);
        }
        beast::get_lowest_layer(stream_).expires_after(server_.limits.write_deadline);
        // The write refers to `response_` until it completes, which is why the response is a
        // member and not a local.
        http::async_write(stream_, response_,
                          [self = this->shared_from_this()](error_code error, size_t) {
                              self->on_written(error);
                          });
    }

    void on_written(error_code error) {
        // Frees the reply and the request before the connection goes idle. The empty method is
        // also what tells finish_early() that the next request's headers were never read.
        response_ = {};
        request_ = Request{};
        if (error || !keep_alive_) {
            error_code ignored;
            // Closes the sending side, so the client sees the end of the reply while this side can
            // still read.
            beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
            if (!error && unread_) {
                // Closing with unread bytes would reset the connection and
                // could destroy the reply before the client reads it: read
                // and drop what still comes, for a short while.
                beast::get_lowest_layer(stream_).expires_after(kLinger);
                drop_rest();
            }
            return;
        }
        await_next_request();
    }

    void drop_rest() {
        // Allocated on first use, so that connections that never get here do not carry the 16 KB.
        if (!discard_)
            discard_ = std::make_unique<std::array<char, 16384>>();
        // Reads from the lowest layer, below TLS, because the bytes are thrown away and need no
        // decryption. It repeats until the client closes or the linger time is over.
        beast::get_lowest_layer(stream_).async_read_some(
            asio::buffer(*discard_), [self = this->shared_from_this()](error_code error, size_t) {
                if (!error)
                    self->drop_rest();
            });
    }

    // The limit for the whole of drop_rest(), as it is set once before the first read and not
    // renewed by later ones.
    static constexpr std::chrono::seconds kLinger{2};

    HttpServer::State& server_;
    Stream stream_;
    asio::steady_timer idle_timer_;
    beast::flat_buffer buffer_;
    // Optional so that each request can have a parser built anew in place.
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    Request request_;
    const Route* route_ = nullptr;
    bool keep_alive_ = false;
    bool unread_ = false; // the request was answered before it was read whole
    std::unique_ptr<std::array<char, 16384>> discard_;
    const std::string peer_;
    const bool per_address_;
};

} // namespace

// Accepts one connection and then calls itself for the next, so a single accept is pending at a
// time. Each socket gets a strand of its own, which keeps the handlers of one connection from
// running at once on the two loop threads. The chain ends when the acceptor is closed.
void HttpServer::State::accept() {
    acceptor.async_accept(asio::make_strand(io), [this](error_code error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (error) {
            // Out of descriptors: wait for connections to close rather than spin.
            accept_pause.expires_after(std::chrono::milliseconds(50));
            accept_pause.async_wait([this](error_code failed) {
                if (!failed)
                    accept();
            });
            return;
        }
        start_session(std::move(socket));
        accept();
    });
}

void HttpServer::State::start_session(tcp::socket socket) {
    error_code error;
    // This fails when the client has already gone; returning drops the socket and nothing has been
    // counted yet.
    const tcp::endpoint remote = socket.remote_endpoint(error);
    if (error)
        return;
    asio::ip::address address = remote.address();
    // A listener on IPv6 can report an IPv4 client in mapped form. It is turned back into plain
    // IPv4, so that it matches the trusted list and shares one count with the same client's other
    // connections.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = address.to_v6().to_v4();
    std::string peer = address.to_string();
    // Session works this out again from the same peer text and the unchanging proxy list, so its
    // leave() matches the enter() below.
    const bool per_address = !trusted(peer);
    if (!counts.enter(peer, per_address)) {
        // Too many connections: a plain connection is told so, a TLS one closed.
        if (tls)
            return;
        // Written by hand and built once, as a refused connection gets no session. It is static
        // because the asynchronous write refers to it after this function has returned. The length
        // is taken from the body itself.
        static const std::string kRefusal = [] {
            const std::string body = json_error_body("Too many connections");
            return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                   "Retry-After: 1\r\nConnection: close\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body;
        }();
        // The write's handler owns the socket, which closes when the handler is done. No place was
        // taken in the counts, so none is given back.
        auto held = std::make_shared<tcp::socket>(std::move(socket));
        asio::async_write(*held, asio::buffer(kRefusal), [held](error_code, size_t) {
            error_code ignored;
            held->shutdown(tcp::socket::shutdown_send, ignored);
        });
        return;
    }
    if (tls)
        std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(peer),
                                                                        std::move(socket), *tls)
            ->start();
    else
        std::make_shared<Session<beast::tcp_stream>>(*this, std::move(peer), std::move(socket))
            ->start();
}

// Builds the shared state and, when TLS is wanted, loads the certificate at once, so that bad
// files fail here and not at the first connection. The options leave TLS 1.2 and later. The key is
// loaded only if the certificate chain was, so `error` tells of the first failure.
HttpServer::HttpServer(std::vector<Route> routes, HttpLimits limits, std::optional<TlsFiles> tls,
                       std::vector<std::string> trusted_proxies)
    : state_(std::make_unique<State>(std::move(routes), limits, std::move(trusted_proxies))) {
    if (tls) {
        auto& context = state_->tls.emplace(asio::ssl::context::tls_server);
        context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                            asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                            asio::ssl::context::no_tlsv1_1);
        error_code error;
        context.use_certificate_chain_file(tls->cert_file.string(), error);
        if (!error)
            context.use_private_key_file(tls->key_file.string(), asio::ssl::context::pem, error);
        if (error)
            throw std::runtime_error("Cannot load the TLS certificate or key");
    }
}

// The loop is stopped first, then the pools, while the state is still whole: a running job uses
// the limits and posts its reply to the loop.
HttpServer::~HttpServer() {
    stop();
    state_->pool.stop();
    state_->slow_pool.stop();
}

// To be set before run(): the sessions read the observer without a lock.
void HttpServer::set_observer(std::function<void(const Request&, int status)> observer) {
    state_->observer = std::move(observer);
}

bool HttpServer::uses_tls() const {
    return state_->tls.has_value();
}

// Opens the listening socket and returns the port it got, which differs from `port` when that is 0
// and the system chooses a free one. Throws when it cannot listen.
int HttpServer::bind(const std::string& host, int port) {
    // An IPv6 address is put in brackets in the messages, since its own colons would run into the
    // port.
    const std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                              ":" + std::to_string(port);
    error_code error;
    asio::ip::address address =
        asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, error);
    if (error)
        throw std::runtime_error("Cannot listen on " + where + ": not an IP address");
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    tcp::acceptor& acceptor = state_->acceptor;
    acceptor.open(endpoint.protocol(), error);
    // SO_REUSEADDR lets a restart bind while old connections linger in
    // TIME_WAIT; unlike SO_REUSEPORT it never lets two listeners share a port.
    if (!error)
        acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    // Each step runs only if the one before succeeded, so the tests at the end see the first
    // error.
    if (!error)
        acceptor.bind(endpoint, error);
    if (error == asio::error::address_in_use)
        throw std::runtime_error(where + " is in use: another server listens there");
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        throw std::runtime_error("Cannot listen on " + where + ": " + error.message());
    // Each connection is a descriptor: make room for as many as are allowed.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // The 256 are for descriptors other than client connections. With 1000 connections allowed
        // and a soft limit of 1024, 1256 are wanted and the soft limit is raised to that, or to
        // the hard limit if it is lower. A failure is ignored: the server then runs with the limit
        // it has.
        const rlim_t wanted = static_cast<rlim_t>(state_->limits.max_connections) + 256;
        if (files.rlim_cur < wanted) {
            files.rlim_cur = std::min(wanted, files.rlim_max);
            setrlimit(RLIMIT_NOFILE, &files);
        }
    }
    return acceptor.local_endpoint().port();
}

// Starts the first accept before the loop runs, as io_context::run() returns at once when it has
// no work. The calling thread serves as one of the loop threads, so one more is started, and this
// returns when both have left the loop.
void HttpServer::run() {
    state_->accept();
    std::vector<std::thread> threads;
    for (size_t idx = 1; idx < kIoThreads; ++idx)
        threads.emplace_back([this] { state_->io.run(); });
    state_->io.run();
    for (std::thread& thread : threads)
        thread.join();
}

// Makes run() return once the handlers in progress have finished, without waiting for requests or
// replies still under way. The acceptor is closed from a posted handler, since it must not be
// touched while a loop thread may be using it.
void HttpServer::stop() {
    asio::post(state_->io, [this] {
        error_code ignored;
        state_->acceptor.close(ignored);
    });
    state_->io.stop();
}

} // namespace tolvaris::server
