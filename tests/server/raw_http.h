#pragma once

// HTTP spoken by hand over a socket to 127.0.0.1: what a careless or hostile
// client sends (dripping headers, huge chunked bodies, idle connections),
// which no HTTP library would.

#include <chrono>
#include <string>

namespace tolvaris::server_testing {

// A connected socket, closed when destroyed. `source` picks the local
// address (another 127.x.y.z stands for another client).
class RawConnection {
public:
    explicit RawConnection(int port, const std::string& source = "127.0.0.1");
    ~RawConnection();
    RawConnection(RawConnection&& other) noexcept;
    RawConnection& operator=(RawConnection&& other) noexcept;
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    [[nodiscard]] bool connected() const { return fd_ >= 0; }
    // False when the server has closed or reset the connection.
    bool send(const std::string& bytes);
    // One whole reply (status line, headers, a Content-Length body), or ""
    // when none arrives within `timeout` (0: what has arrived already) or
    // the connection closes first.
    [[nodiscard]] std::string read_reply(std::chrono::milliseconds timeout);
    // True when the server closes the connection within `timeout`.
    [[nodiscard]] bool closed_within(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    std::string pending_;
};

// The status code of a reply ("HTTP/1.1 413 ..." -> 413), 0 for none.
[[nodiscard]] int status_of(const std::string& reply);
// The body of a reply.
[[nodiscard]] std::string body_of_reply(const std::string& reply);

} // namespace tolvaris::server_testing
