#pragma once

// Runs a pure per-item computation over all cores. The store's bulk upgrades
// spend their time in text processing (fingerprints, word counts, years), not
// in SQLite, so they compute in parallel and then write in one transaction.

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace tolvaris {

// Calls work(index) for every index in [0, count); blocks until all are done.
// Each thread gets at least `items_per_thread` items, so small inputs stay on
// the calling thread. `work` must be safe to run concurrently for different
// indexes.
template <typename Work>
void parallel_for(std::size_t count, Work&& work, std::size_t items_per_thread = 2000) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t thread_count =
        std::min(cores, 1 + count / std::max<std::size_t>(1, items_per_thread));
    if (thread_count <= 1) {
        for (std::size_t index = 0; index < count; ++index)
            work(index);
        return;
    }
    const std::size_t chunk = (count + thread_count - 1) / thread_count;
    std::vector<std::thread> workers;
    for (std::size_t start = 0; start < count; start += chunk) {
        const std::size_t end = std::min(count, start + chunk);
        workers.emplace_back([&work, start, end] {
            for (std::size_t index = start; index < end; ++index)
                work(index);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace tolvaris
