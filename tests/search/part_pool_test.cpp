// The shared pool for the parts of searches: far more waiting parts than it
// has threads still finish (a waiting caller runs what nobody took), errors
// reach the caller, and a part dropped while it runs is waited for.

#include "search/part_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvaris {
namespace {

TEST(PartPool, NestedWaitsFarBeyondThePoolsThreadsAllFinish) {
    // Every outer part waits for inner parts queued behind all the outer
    // ones: with only pool threads to run them this would never end.
    const unsigned outer_count = 8 * std::max(2u, std::thread::hardware_concurrency());
    std::vector<PooledTask<int>> outer;
    for (unsigned idx = 0; idx < outer_count; ++idx)
        outer.emplace_back([idx] {
            std::vector<PooledTask<int>> inner;
            for (int part = 0; part < 4; ++part)
                inner.emplace_back([idx, part] { return static_cast<int>(idx) * 4 + part; });
            int sum = 0;
            for (PooledTask<int>& task : inner)
                sum += task.get();
            return sum;
        });
    long long total = 0;
    for (PooledTask<int>& task : outer)
        total += task.get();
    const long long parts = outer_count * 4LL;
    EXPECT_EQ(total, parts * (parts - 1) / 2);
}

TEST(PartPool, ErrorsReachTheCallerAndARunningPartIsWaitedForWhenDropped) {
    PooledTask<int> failing([]() -> int { throw std::runtime_error("store gone"); });
    EXPECT_THROW((void)failing.get(), std::runtime_error);

    // A part a pool thread is running is waited for when dropped.
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    {
        PooledTask<int> dropped([&] {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done = true;
            return 0;
        });
        while (!started)
            std::this_thread::yield();
    }
    EXPECT_TRUE(done);
}

} // namespace
} // namespace tolvaris
