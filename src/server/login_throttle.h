#pragma once

// Slows down repeated failed logins without letting anyone lock a user out.
//
// Failures are counted per (client address, user name) and per client
// address. Past a few free attempts, each further attempt of that key must
// wait a delay that doubles with every failure (up to 5 minutes), and is
// refused with 429 until it has passed. A name is never throttled on its
// own: guesses at "alice" from one address leave alice's correct login from
// another address untouched.
//
// Over all clients, a ceiling on failures per minute: past it, the answer
// to each failed login is held back a little longer (never the answer to a
// correct one), which slows down guessing spread over many addresses.
//
// The counts are this instance's own: behind a load balancer an attacker's
// attempts spread over the instances; the balancer's table is the shared
// count. Thread-safe.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace tolvaris::server {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // Seconds the client must still wait before it may try this name (0: it may).
    [[nodiscard]] int retry_after(const std::string& address, const std::string& user,
                                  Clock::time_point now);
    // How long to hold back the answer to a failed login just recorded.
    [[nodiscard]] std::chrono::milliseconds failure_delay(Clock::time_point now);
    void record_failure(const std::string& address, const std::string& user, Clock::time_point now);
    // Clears this client's count for this name; the address's own count
    // stays, so one good account does not buy an address more guesses.
    void record_success(const std::string& address, const std::string& user);

    static constexpr int kFreeAttemptsPerName = 5;
    static constexpr int kFreeAttemptsPerAddress = 20;
    static constexpr std::chrono::seconds kMaxDelay{300};
    // A key without failures for this long starts again from zero.
    static constexpr std::chrono::minutes kForgetAfter{15};
    // Failures per minute over all clients before failed answers are held back.
    static constexpr int kGlobalCeiling = 120;
    static constexpr std::chrono::milliseconds kMaxFailureDelay{8000};

private:
    struct Failures {
        int count = 0;
        Clock::time_point last;
    };
    [[nodiscard]] int wait(const std::string& key, int free_attempts, Clock::time_point now);
    void prune(Clock::time_point now);

    std::mutex mutex_; // guards everything below
    std::map<std::string, Failures> failures_;
    Clock::time_point window_start_{};
    int window_failures_ = 0;
};

} // namespace tolvaris::server
