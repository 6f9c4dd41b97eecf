#include "search/search_timing.h"

#include <cstdio>

namespace tolvaris {

bool search_debug_enabled() {
    static const bool enabled = qgetenv("TOLVARIS_DEBUG") == "1";
    return enabled;
}

SearchTimer::SearchTimer(const char* label) : label_(label) {
    if (search_debug_enabled())
        timer_.start();
}

SearchTimer::~SearchTimer() {
    if (!search_debug_enabled())
        return;
    const double ms = static_cast<double>(timer_.nsecsElapsed()) / 1e6;
    std::printf("[TIMING] %s: %.1fms\n", label_, ms);
    std::fflush(stdout);
}

void search_debug_line(const QString& line) {
    if (!search_debug_enabled())
        return;
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace tolvaris
