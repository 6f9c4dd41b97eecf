#pragma once

// Stand-ins for a library server on 127.0.0.1: an HTTP server whose replies
// each test writes (recording every request it gets), a socket that accepts
// connections and never answers, and a port where nothing listens.

#include <httplib.h>

#include <QString>

#include <gtest/gtest.h>

#include "qt_print.h"

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvaris::client_testing {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string target; // path and query string as sent
    httplib::Headers headers;
    std::string body;
};

class FakeServer {
public:
    FakeServer();
    ~FakeServer();

    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // Register handlers first, then start(). Each request is recorded before
    // its handler runs, so it is there when the client has its reply.
    void on(const std::string& method, const std::string& path, Handler handler);
    void start();
    [[nodiscard]] QString url() const;
    [[nodiscard]] std::vector<RecordedRequest> requests();

private:
    httplib::Server http_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_; // guards requests_
    std::vector<RecordedRequest> requests_;
};

// Accepts TCP connections (the kernel completes them) and never reads or
// writes: the client's wait for a reply can only end by its time-out.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    [[nodiscard]] QString url() const;

private:
    int socket_ = -1;
    int port_ = 0;
};

// An address on 127.0.0.1 where nothing listens.
QString refused_url();

} // namespace tolvaris::client_testing
