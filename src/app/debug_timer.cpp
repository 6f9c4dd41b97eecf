/*
 * Prints how long a scope took, provided the switch is on when the scope ends; the switch is read
 * from the environment on first use and then kept in an atomic.
 */
#include "app/debug_timer.h"

#include <atomic>
#include <cstdio>

namespace tolvaris {

namespace {

bool read_switch() {
    return qEnvironmentVariable("TOLVARIS_DEBUG") == QLatin1String("1");
}

std::atomic<bool>& timing_switch() {
    static std::atomic<bool> enabled{read_switch()};
    return enabled;
}

} // namespace

bool timing_enabled() {
    return timing_switch().load();
}

void reload_timing_switch() {
    timing_switch().store(read_switch());
}

ScopeTimer::ScopeTimer(QString label) : label_(std::move(label)) {
    elapsed_.start();
}

ScopeTimer::~ScopeTimer() {
    if (!timing_enabled()) {
        return;
    }
    // Nanoseconds to milliseconds: 12,300,000 ns prints as 12.3ms.
    const double ms = static_cast<double>(elapsed_.nsecsElapsed()) / 1.0e6;
    std::printf("[TIMING] %s: %.1fms\n", label_.toUtf8().constData(), ms);
    std::fflush(stdout);
}

} // namespace tolvaris
