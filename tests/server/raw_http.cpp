/*
 * Drives one blocking TCP socket by hand, so a test decides which bytes are sent and when. The
 * constructor either connects or leaves fd_ at -1, which the other methods treat as a closed
 * connection. read_reply gathers bytes in pending_ and cuts one reply at a time off its front, so
 * replies that arrive together come out in order. closed_within throws away what it receives, so
 * read a wanted reply first.
 */
#include "raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tolvaris::server_testing {

RawConnection::RawConnection(int port, const std::string& source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding is needed only for a source other than the default; local.sin_port stays 0, so the
    // system picks a free local port.
    if ((source != "127.0.0.1" &&
         ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0)
        ::close(fd_);
}

RawConnection::RawConnection(RawConnection&& other) noexcept
    : fd_(other.fd_), pending_(std::move(other.pending_)) {
    // Otherwise both objects would own the descriptor and it would be closed twice.
    other.fd_ = -1;
}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        pending_ = std::move(other.pending_);
        other.fd_ = -1;
    }
    return *this;
}

bool RawConnection::send(const std::string& bytes) {
    size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        // send may take only part of the buffer, hence the loop; MSG_NOSIGNAL turns a write to a
        // closed peer into an error return instead of a SIGPIPE that would end the test program.
        const ssize_t wrote = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (wrote <= 0)
            return false;
        sent += static_cast<size_t>(wrote);
    }
    return fd_ >= 0;
}

std::string RawConnection::read_reply(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const size_t head_end = pending_.find("\r\n\r\n");
        if (head_end != std::string::npos) {
            size_t length = 0;
            const std::string head = pending_.substr(0, head_end);
            for (const char* name : {"Content-Length: ", "content-length: "}) {
                const size_t at = head.find(name);
                if (at != std::string::npos)
                    length =
                        std::strtoul(head.c_str() + at + std::string(name).size(), nullptr, 10);
            }
            // With the blank line at offset 40 and Content-Length 5, the reply needs 40 + 4 + 5 =
            // 49 bytes; what follows stays in pending_ for the next call.
            if (pending_.size() >= head_end + 4 + length) {
                std::string reply = pending_.substr(0, head_end + 4 + length);
                pending_.erase(0, reply.size());
                return reply;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (fd_ < 0)
            return {};
        pollfd watch{fd_, POLLIN, 0};
        // poll waits forever on a negative timeout, so an expired deadline becomes 0, which still
        // picks up data already received.
        if (::poll(&watch, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0)
            return {};
        char buffer[65536];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0)
            return {};
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

bool RawConnection::closed_within(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watch{fd_, POLLIN, 0};
        if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        if (::recv(fd_, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
    return true;
}

int status_of(const std::string& reply) {
    // The prefix takes 9 characters and the code 3, hence 12; atoi starts at offset 9 and stops at
    // the space after the code.
    if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12)
        return 0;
    return std::atoi(reply.c_str() + 9);
}

std::string body_of_reply(const std::string& reply) {
    const size_t head_end = reply.find("\r\n\r\n");
    return head_end == std::string::npos ? std::string() : reply.substr(head_end + 4);
}

} // namespace tolvaris::server_testing
