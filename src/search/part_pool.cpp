/*
 * Worker threads pop jobs in posting order, but the job's own state decides who handles it:
 * whichever thread claims it first, worker or caller, carries it through to done. A job claimed by
 * a caller stays queued, and the worker that later pops it just moves on.
 */
#include "search/part_pool.h"

#include <algorithm>
#include <deque>
#include <thread>
#include <vector>

namespace tolvaris {

namespace {

class PartPool {
public:
    PartPool() {
        // hardware_concurrency() may return 0 when the count is unknown, so there are at least two
        // threads.
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned idx = 0; idx < count; ++idx)
            threads_.emplace_back([this] { work(); });
    }
    ~PartPool() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }
    PartPool(const PartPool&) = delete;
    PartPool& operator=(const PartPool&) = delete;

    void post(std::shared_ptr<PoolJob> job) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::shared_ptr<PoolJob> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                // Stopping alone does not end a worker: it leaves once the queue is empty, so jobs
                // still queued at destruction are handled before join() returns.
                if (queue_.empty())
                    return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            // Runs outside the pool's lock, so a long job holds up neither post() nor the other
            // workers.
            job->run_if_unclaimed();
        }
    }

    std::mutex mutex_; // guards queue_ and stopping_
    std::condition_variable wake_;
    std::deque<std::shared_ptr<PoolJob>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

bool PoolJob::claim() {
    const std::lock_guard lock(mutex_);
    // Only one caller can see kQueued, as the check and the change share one lock.
    if (state_ != State::kQueued)
        return false;
    state_ = State::kRunning;
    return true;
}

void PoolJob::finish() {
    {
        const std::lock_guard lock(mutex_);
        state_ = State::kDone;
    }
    done_.notify_all();
}

void PoolJob::run_if_unclaimed() {
    if (!claim())
        return;
    run();
    finish();
}

void PoolJob::take_or_wait(bool run_it) {
    if (claim()) {
        if (run_it)
            run();
        else
            discard();
        finish();
        return;
    }
    std::unique_lock lock(mutex_);
    // The predicate returns at once if the job finished before the wait began.
    done_.wait(lock, [this] { return state_ == State::kDone; });
}

void post_to_part_pool(std::shared_ptr<PoolJob> job) {
    static PartPool pool;
    pool.post(std::move(job));
}

} // namespace tolvaris
