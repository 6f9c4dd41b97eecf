#pragma once

// Slows down repeated failed logins. Failures are counted per client address
// and per user name; past a few free attempts, each further attempt must wait
// a delay that doubles with every failure (up to 5 minutes), and is refused
// with 429 until it has passed. The counts are this instance's own: behind a
// load balancer an attacker's attempts spread over the instances, which
// multiplies the allowance by their number and nothing more.
// Thread-safe.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace tolvaris::server {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // Seconds the client must still wait before it may try (0: it may).
    [[nodiscard]] int retry_after(const std::string& address, const std::string& user,
                                  Clock::time_point now);
    void record_failure(const std::string& address, const std::string& user, Clock::time_point now);
    void record_success(const std::string& address, const std::string& user);

    static constexpr int kFreeAttemptsPerUser = 5;
    static constexpr int kFreeAttemptsPerAddress = 20;
    static constexpr std::chrono::seconds kMaxDelay{300};
    // A key without failures for this long starts again from zero.
    static constexpr std::chrono::minutes kForgetAfter{15};

private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
    };
    [[nodiscard]] int wait(const std::string& key, int free_attempts, Clock::time_point now);
    void prune(Clock::time_point now);

    std::mutex mutex_; // guards failures_
    std::map<std::string, Failures> failures_;
};

} // namespace tolvaris::server
