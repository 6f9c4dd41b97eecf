#pragma once

// A fixed set of worker threads over a bounded queue: what the server runs
// its handlers on, so that at most `threads` requests do work at once and a
// flood of requests is refused rather than queued without end.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvaris::server {

class WorkPool {
public:
    WorkPool(size_t threads, size_t max_queued);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // False (and the job dropped) when `max_queued` jobs already wait.
    [[nodiscard]] bool submit(std::function<void()> job);
    // Lets the running jobs end, drops the waiting ones, joins the threads.
    void stop();

private:
    void work();

    const size_t max_queued_;
    std::mutex mutex_; // guards queue_ and stopping_
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tolvaris::server
