#pragma once

// One set of threads, as many as the processor has cores, for the parts of
// every search in the process: concurrent searches share the cores instead
// of each starting threads of its own. A part is run by a pool thread or,
// when none has taken it yet, by the first caller that waits for it, so a
// busy pool delays a search but never blocks it.

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tolvaris {

class PoolJob {
public:
    virtual ~PoolJob() = default;
    // Runs the job here unless another thread took it; then waits for it.
    void run_or_wait() { take_or_wait(true); }
    // Drops the job unless another thread took it; then waits for it.
    void drop_or_wait() { take_or_wait(false); }
    // What a pool thread does with a queued job.
    void run_if_unclaimed();

protected:
    virtual void run() = 0;
    virtual void discard() = 0;

private:
    enum class State { kQueued, kRunning, kDone };
    bool claim();
    void finish();
    void take_or_wait(bool run_it);

    std::mutex mutex_; // guards state_
    std::condition_variable done_;
    State state_ = State::kQueued;
};

// Queues `job` for the shared threads (started on first use).
void post_to_part_pool(std::shared_ptr<PoolJob> job);

// Hands `value` to the shared threads to be destroyed there: freeing the
// hits of a broad search takes a while that its reply need not wait for.
template <class T> void destroy_on_part_pool(T value) {
    struct Release final : PoolJob {
        explicit Release(T held) : held_(std::move(held)) {}
        void run() override { held_.reset(); }
        void discard() override { held_.reset(); }
        std::optional<T> held_;
    };
    post_to_part_pool(std::make_shared<Release>(std::move(value)));
}

// The value of `work()`, computed on the shared pool. get() gives it (or
// rethrows what it threw); a task dropped before get() is run by nobody,
// or waited for when already running.
template <class T> class PooledTask {
public:
    PooledTask() = default;
    template <class Work>
    explicit PooledTask(Work work) : job_(std::make_shared<Job<Work>>(std::move(work))) {
        post_to_part_pool(job_);
    }
    PooledTask(PooledTask&&) noexcept = default;
    PooledTask& operator=(PooledTask&& other) noexcept {
        if (this != &other) {
            release();
            job_ = std::move(other.job_);
        }
        return *this;
    }
    PooledTask(const PooledTask&) = delete;
    PooledTask& operator=(const PooledTask&) = delete;
    ~PooledTask() { release(); }

    T get() {
        const std::shared_ptr<Outcome> job = std::move(job_);
        job->run_or_wait();
        if (job->error)
            std::rethrow_exception(job->error);
        return std::move(*job->value);
    }

private:
    struct Outcome : PoolJob {
        std::optional<T> value;
        std::exception_ptr error;
    };
    template <class Work> struct Job final : Outcome {
        explicit Job(Work work) : work_(std::move(work)) {}
        void run() override {
            try {
                this->value.emplace((*work_)());
            } catch (...) {
                this->error = std::current_exception();
            }
            work_.reset();
        }
        void discard() override { work_.reset(); }
        std::optional<Work> work_;
    };

    void release() {
        if (job_)
            job_->drop_or_wait();
        job_.reset();
    }

    std::shared_ptr<Outcome> job_;
};

} // namespace tolvaris
