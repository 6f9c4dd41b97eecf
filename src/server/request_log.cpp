/*
 * Hands log lines from the threads that call add() to one writer thread, through a queue under a
 * mutex. The writer swaps the whole queue out and prints with the mutex released, so adding never
 * waits for the output.
 */
#include "server/request_log.h"

#include "model/diagnostics.h"

#include <utility>

namespace tolvaris::server {

// The thread starts here and uses the other members at once, so writer_ must stay declared last.
RequestLog::RequestLog(size_t max_queued)
    : max_queued_(max_queued), writer_([this] { write_lines(); }) {}

RequestLog::~RequestLog() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    writer_.join();
}

void RequestLog::add(QString line) {
    {
        const std::lock_guard lock(mutex_);
        if (lines_.size() >= max_queued_) {
            ++dropped_;
            return;
        }
        lines_.push_back(std::move(line));
    }
    wake_.notify_one();
}

void RequestLog::write_lines() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !lines_.empty(); });
        // Ending alone is not enough to return: lines still queued are written first.
        if (lines_.empty() && ending_)
            return;
        std::deque<QString> batch;
        batch.swap(lines_);
        const size_t dropped = std::exchange(dropped_, 0);
        lock.unlock();
        for (const QString& line : batch)
            console_line(line);
        if (dropped > 0)
            console_line(QStringLiteral("tolvaris-server: %1 log lines dropped while standard "
                                        "error was not being read")
                             .arg(dropped));
        lock.lock();
    }
}

} // namespace tolvaris::server
