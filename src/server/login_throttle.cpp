/*
 * Counts failed logins in one map, under a key for the address and a key for address plus name,
 * and derives waits from the count and the time of the last failure. A caller asks retry_after()
 * first, then reports the outcome; after a failure, failure_delay() follows record_failure().
 * Public methods take the mutex, and wait() and prune() expect it to be held already.
 */
#include "server/login_throttle.h"

#include <algorithm>

namespace tolvaris::server {

namespace {

// The prefixes "a:" and "p:" keep the two kinds of key apart in the shared map.
std::string address_key(const std::string& address) {
    return "a:" + address;
}
// A NUL cannot be in an address: the pair key is unambiguous.
std::string pair_key(const std::string& address, const std::string& user) {
    return "p:" + address + '\0' + user;
}

} // namespace

int LoginThrottle::wait(const std::string& key, int free_attempts, Clock::time_point now) {
    const auto found = failures_.find(key);
    if (found == failures_.end() || found->second.count < free_attempts)
        return 0;
    if (now - found->second.last > kForgetAfter) {
        failures_.erase(found);
        return 0;
    }
    // For a name with 5 free attempts, the 5th failure gives 1 s, the 6th 2 s, the 13th 256 s and
    // the 14th the 300 s cap. Limiting the exponent to 16 keeps the shift in range.
    const int extra = std::min(found->second.count - free_attempts, 16);
    const auto delay =
        std::min<std::chrono::seconds>(std::chrono::seconds(1LL << extra), kMaxDelay);
    const auto remaining = found->second.last + delay - now;
    if (remaining <= Clock::duration::zero())
        return 0;
    // Rounds up, so a remaining 0.2 s is reported as 1 and not as 0, which would mean "go ahead".
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(remaining).count());
}

int LoginThrottle::retry_after(const std::string& address, const std::string& user,
                               Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    return std::max(wait(address_key(address), kFreeAttemptsPerAddress, now),
                    wait(pair_key(address, user), kFreeAttemptsPerName, now));
}

std::chrono::milliseconds LoginThrottle::failure_delay(Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    if (now - window_start_ > std::chrono::minutes(1) || window_failures_ <= kGlobalCeiling)
        return std::chrono::milliseconds(0);
    // One second more for each further ceiling's worth of failures this minute.
    const auto delay = std::chrono::milliseconds(1000) * (window_failures_ / kGlobalCeiling);
    return std::min<std::chrono::milliseconds>(delay, kMaxFailureDelay);
}

void LoginThrottle::record_failure(const std::string& address, const std::string& user,
                                   Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    prune(now);
    if (now - window_start_ > std::chrono::minutes(1)) {
        window_start_ = now;
        window_failures_ = 0;
    }
    ++window_failures_;
    for (const std::string& key : {address_key(address), pair_key(address, user)}) {
        Failures& entry = failures_[key];
        if (entry.count > 0 && now - entry.last > kForgetAfter)
            entry.count = 0;
        entry.count += 1;
        entry.last = now;
    }
}

void LoginThrottle::record_success(const std::string& address, const std::string& user) {
    const std::lock_guard lock(mutex_);
    failures_.erase(pair_key(address, user));
}

void LoginThrottle::prune(Clock::time_point now) {
    // Bounded memory under a flood of made-up names.
    if (failures_.size() < 100000)
        return;
    std::erase_if(failures_,
                  [now](const auto& entry) { return now - entry.second.last > kForgetAfter; });
}

} // namespace tolvaris::server
