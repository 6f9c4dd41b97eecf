#pragma once

// The server's request log, written on a thread of its own. The event loop
// only queues a line: a standard error that is slow or not read at all (a
// full pipe) never stalls the connections. Past `max_queued` waiting lines,
// new ones are dropped and counted, and a line says how many once the
// writer catches up.

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace tolvaris::server {

class RequestLog {
public:
    explicit RequestLog(size_t max_queued = 10000);
    // Writes what is queued, then ends the writer.
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // From any thread; never blocks on the output.
    void add(QString line);

private:
    void write_lines();

    const size_t max_queued_;
    std::mutex mutex_; // guards lines_, dropped_ and ending_
    std::condition_variable wake_;
    std::deque<QString> lines_;
    size_t dropped_ = 0;
    bool ending_ = false;
    std::thread writer_;
};

} // namespace tolvaris::server
