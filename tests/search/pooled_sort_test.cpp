// Sorting on the shared pool gives exactly what one std::sort gives, for any
// number of runs (an odd one waits a merge round) and for keys that repeat.

#include "search/pooled_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace tolvaris {
namespace {

struct SortCase {
    size_t items;
    size_t least_run;
    size_t most_runs;
};

class PooledSortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(PooledSortTest, SameAsOneSort) {
    const SortCase c = GetParam();
    // Few distinct keys, so equal keys meet across runs; the position breaks
    // ties, which makes the order total.
    std::mt19937 random(static_cast<unsigned>(c.items * 31 + c.least_run));
    std::uniform_int_distribution<int> key(0, 40);
    std::vector<std::pair<int, size_t>> items;
    for (size_t pos = 0; pos < c.items; ++pos)
        items.emplace_back(key(random), pos);
    std::vector<std::pair<int, size_t>> expected = items;
    const auto less = [](const auto& a, const auto& b) { return a < b; };
    std::sort(expected.begin(), expected.end(), less);
    sort_on_pool(items, less, c.least_run, c.most_runs);
    EXPECT_EQ(items, expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, PooledSortTest,
                         ::testing::Values(SortCase{0, 10, 8},     // nothing to sort
                                           SortCase{15, 10, 8},    // one run: sorted here
                                           SortCase{1000, 100, 8}, // eight runs
                                           SortCase{1000, 300, 8}, // three: one waits a round
                                           SortCase{1001, 100, 5}, // five, uneven lengths
                                           SortCase{997, 50, 7},   // seven
                                           SortCase{5000, 1, 16}));

} // namespace
} // namespace tolvaris
