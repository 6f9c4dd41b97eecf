/*
 * Prints timings and diagnostic lines to standard output behind one flag, fixed at first use.
 * Since it cannot change, SearchTimer's destructor reads the clock only if the constructor started
 * it.
 */
#include "search/search_timing.h"

#include <cstdio>

namespace tolvaris {

bool search_debug_enabled() {
    static const bool enabled = qgetenv("TOLVARIS_DEBUG") == "1";
    return enabled;
}

// Only the pointer is kept, so the label must outlive the timer.
SearchTimer::SearchTimer(const char* label) : label_(label) {
    if (search_debug_enabled())
        timer_.start();
}

SearchTimer::~SearchTimer() {
    if (search_debug_enabled())
        print_timing(label_, timer_.nsecsElapsed());
}

void print_timing(const char* label, qint64 nanoseconds) {
    if (!search_debug_enabled())
        return;
    std::printf("[TIMING] %s: %.1fms\n", label, static_cast<double>(nanoseconds) / 1e6);
    std::fflush(stdout);
}

void search_debug_line(const QString& line) {
    if (!search_debug_enabled())
        return;
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace tolvaris
