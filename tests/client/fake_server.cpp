/*
 * Runs an httplib server on a thread of its own while the test thread drives the client; the
 * request log is shared by both and guarded by a mutex. Handlers are wrapped when registered, so
 * logging happens ahead of the test's reply. The silent and refusing peers are bare sockets
 * instead. Each peer takes a free port from the kernel, so tests running side by side don't
 * collide.
 */
#include "fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace tolvaris::client_testing {

namespace {

// Binds a socket to 127.0.0.1 and any free port; returns the port.
int bind_loopback(int socket_fd) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel to choose; getsockname() below then reads the choice back. A failed
    // bind gives 0.
    address.sin_port = 0;
    if (::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 0;
    socklen_t length = sizeof address;
    ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

} // namespace

FakeServer::FakeServer() = default;

void FakeServer::on(const std::string& method, const std::string& path, Handler handler) {
    auto recorded = [this, handler](const httplib::Request& request, httplib::Response& response) {
        {
            // The lock ends before the handler runs, so a slow handler doesn't block requests().
            const std::lock_guard lock(mutex_);
            requests_.push_back(
                {request.method, request.path, request.target, request.headers, request.body});
        }
        handler(request, response);
    };
    if (method == "GET")
        http_.Get(path, recorded);
    else
        http_.Post(path, recorded);
}

FakeServer::~FakeServer() {
    // Must come before join(): the thread sits in listen_after_bind() until the server is stopped.
    // Without a start() there is no thread to join.
    http_.stop();
    if (thread_.joinable())
        thread_.join();
}

void FakeServer::start() {
    port_ = http_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    // Waits at most about one second (200 times 5 ms) for the listener.
    for (int wait = 0; wait < 200 && !http_.is_running(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

QString FakeServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

std::vector<RecordedRequest> FakeServer::requests() {
    const std::lock_guard lock(mutex_);
    return requests_;
}

SilentServer::SilentServer() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    port_ = bind_loopback(socket_);
    ::listen(socket_, 16);
}

SilentServer::~SilentServer() {
    ::close(socket_);
}

QString SilentServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QString refused_url() {
    const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int port = bind_loopback(socket_fd);
    ::close(socket_fd); // bound but never listening: connections are refused
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace tolvaris::client_testing
