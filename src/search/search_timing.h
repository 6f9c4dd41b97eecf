#pragma once

// Debug diagnostics of the searches. Output is on exactly when the environment
// variable TOLVARIS_DEBUG is "1" (read once per process).

#include <QElapsedTimer>
#include <QString>

namespace tolvaris {

[[nodiscard]] bool search_debug_enabled();

// Prints "[TIMING] {label}: {ms}ms" (one decimal) to standard output when its
// scope ends, also by an exception, if debug output is on.
class SearchTimer {
public:
    explicit SearchTimer(const char* label);
    ~SearchTimer();
    SearchTimer(const SearchTimer&) = delete;
    SearchTimer& operator=(const SearchTimer&) = delete;

private:
    const char* label_;
    QElapsedTimer timer_;
};

// Prints "[TIMING] {label}: {ms}ms" for a duration measured elsewhere, when
// debug output is on.
void print_timing(const char* label, qint64 nanoseconds);

// Writes one diagnostic line to standard output when debug output is on.
void search_debug_line(const QString& line);

} // namespace tolvaris
