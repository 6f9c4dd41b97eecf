#pragma once

// Diagnostics switched on by TOLVARIS_DEBUG=1 (exactly "1"; read once).
//
//   { ScopeTimer timer(QStringLiteral("card search")); ... }
//   prints "[TIMING] card search: 12.3ms" when the scope is left, also by an
//   exception, which goes on unchanged.

#include <QElapsedTimer>
#include <QString>

namespace tolvaris {

[[nodiscard]] bool timing_enabled();

// Re-reads TOLVARIS_DEBUG; for tests that change the variable.
void reload_timing_switch();

// The scope timer the design calls `_Timer` (a leading underscore before a
// capital letter is reserved in C++, hence the name).
class ScopeTimer {
public:
    explicit ScopeTimer(QString label);
    ~ScopeTimer();
    ScopeTimer(const ScopeTimer&) = delete;
    ScopeTimer& operator=(const ScopeTimer&) = delete;

private:
    QString label_;
    QElapsedTimer elapsed_;
};

} // namespace tolvaris
