/*
 * Runs submitted jobs on a fixed set of threads that take them from one queue in order of arrival.
 * Submitting, taking and stopping meet under a single mutex.
 */
#include "server/work_pool.h"

namespace tolvaris::server {

WorkPool::WorkPool(size_t threads, size_t max_queued) : max_queued_(max_queued) {
    for (size_t idx = 0; idx < threads; ++idx)
        threads_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool() {
    stop();
}

bool WorkPool::submit(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= max_queued_)
            return false;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void WorkPool::stop() {
    // Outlives the lock, so the dropped jobs are destroyed without holding the mutex.
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
    // The joinable test lets the destructor follow an explicit stop; a job must not call this, as
    // its thread would join itself.
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
}

void WorkPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs unlocked, so other workers can proceed.
        job();
    }
}

} // namespace tolvaris::server
