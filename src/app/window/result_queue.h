#pragma once

// The one channel from worker threads to the window. Workers post messages of
// a kind ("progress", "complete", "error", "db_complete", "db_error") with a
// payload; the UI thread takes every waiting message on a 100 ms timer.

#include "app/window/result_list.h"
#include "model/card.h"

#include <QList>
#include <QString>

#include <any>
#include <deque>
#include <mutex>
#include <vector>

namespace tolvaris {

struct QueueMessage {
    QString kind;
    // A QString for status and error texts, a ResultList (a local search) or
    // a QList<SearchResult> (a server's) for "complete";
    // other workflows may carry their own types.
    std::any payload;
    // The search that posted it; a poller drops messages of superseded searches.
    // Index update messages carry 0.
    quint64 request = 0;

    // The payload as text, or an empty string when it holds something else.
    [[nodiscard]] QString text() const;
    // The payload as search results, or an empty list when it holds something else.
    [[nodiscard]] ResultList result_list() const;
    // The same, every result built.
    [[nodiscard]] QList<SearchResult> results() const;
};

// Thread-safe unbounded FIFO. Any thread may post; the UI thread takes.
class ResultQueue {
public:
    void post(QueueMessage message);
    void post(const QString& kind, std::any payload, quint64 request = 0);

    // Every waiting message, oldest first, without blocking.
    [[nodiscard]] std::vector<QueueMessage> take_all();
    void clear();
    [[nodiscard]] std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<QueueMessage> messages_; // guarded by mutex_
};

} // namespace tolvaris
