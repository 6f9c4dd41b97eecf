/*
 * Carries messages between threads through a deque under one mutex, and hands the whole backlog
 * over in a single locked step. A payload is a std::any whose readers test for the exact stored
 * type and return an empty value for anything else.
 */
#include "app/window/result_queue.h"

namespace tolvaris {

QString QueueMessage::text() const {
    if (const auto* value = std::any_cast<QString>(&payload)) {
        return *value;
    }
    return {};
}

ResultList QueueMessage::result_list() const {
    if (const auto* value = std::any_cast<ResultList>(&payload))
        return *value;
    if (const auto* value = std::any_cast<QList<SearchResult>>(&payload))
        return *value;
    return {};
}

QList<SearchResult> QueueMessage::results() const {
    const ResultList list = result_list();
    return list.first(list.size());
}

void ResultQueue::post(QueueMessage message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}

void ResultQueue::post(const QString& kind, std::any payload, quint64 request) {
    // No lock is taken here, because the overload it calls takes it and a std::mutex must not be
    // locked twice by one thread.
    post(QueueMessage{kind, std::move(payload), request});
}

std::vector<QueueMessage> ResultQueue::take_all() {
    std::lock_guard lock(mutex_);
    std::vector<QueueMessage> taken(std::make_move_iterator(messages_.begin()),
                                    std::make_move_iterator(messages_.end()));
    messages_.clear();
    return taken;
}

void ResultQueue::clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

std::size_t ResultQueue::size() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

} // namespace tolvaris
