#pragma once

// Sorting a broad search's hits on the shared pool: a million of them take
// tens of milliseconds on one core, a good part of such a search.

#include "search/part_pool.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tolvaris {

// Below two runs of this many items a sort is not worth handing out.
inline constexpr size_t kLeastPooledSortRun = 65536;
inline constexpr size_t kMostPooledSortRuns = 8;

// Sorts `items` by `less`, a strict total order, so the outcome is the one
// std::sort gives: runs of at least `least_run` items, at most `most_runs` of
// them, are sorted on the shared pool, then merged pairwise, the merges of
// one round side by side too. Fewer than two runs' worth sorts here.
template <class T, class Less>
void sort_on_pool(std::vector<T>& items, Less less, size_t least_run = kLeastPooledSortRun,
                  size_t most_runs = kMostPooledSortRuns) {
    const size_t runs = std::min(most_runs, items.size() / std::max<size_t>(least_run, 1));
    if (runs < 2) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<size_t> bounds;
    for (size_t run = 0; run <= runs; ++run)
        bounds.push_back(items.size() * run / runs);
    const auto at = [&items](size_t pos) {
        return items.begin() + static_cast<std::ptrdiff_t>(pos);
    };
    std::vector<PooledTask<bool>> tasks;
    for (size_t run = 1; run < runs; ++run)
        tasks.emplace_back([&, run] {
            std::sort(at(bounds[run]), at(bounds[run + 1]), less);
            return true;
        });
    std::sort(at(bounds[0]), at(bounds[1]), less);
    for (PooledTask<bool>& task : tasks)
        task.get();
    while (bounds.size() > 2) {
        std::vector<size_t> merged{0};
        tasks.clear();
        for (size_t pair = 0; pair + 2 < bounds.size(); pair += 2) {
            const size_t first = bounds[pair];
            const size_t middle = bounds[pair + 1];
            const size_t last = bounds[pair + 2];
            tasks.emplace_back([&, first, middle, last] {
                std::inplace_merge(at(first), at(middle), at(last), less);
                return true;
            });
            merged.push_back(last);
        }
        // An odd last run waits for the next round as it is.
        if (merged.back() != items.size())
            merged.push_back(items.size());
        for (PooledTask<bool>& task : tasks)
            task.get();
        bounds = std::move(merged);
    }
}

} // namespace tolvaris
