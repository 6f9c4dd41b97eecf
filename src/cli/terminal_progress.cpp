/*
 * Shows the progress of a long task as one terminal line that is rewritten in place. Each call to
 * show() measures the time since construction, builds the text with count, rate and time left, and
 * cuts it to the terminal width. Calls that follow too closely are dropped, and the destructor
 * clears the line. Callers can ask available() first whether standard output can take such a line.
 */
#include "cli/terminal_progress.h"

#include "model/diagnostics.h"

#include <cmath>
#include <cstdio>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tolvaris::cli {
namespace {

constexpr qint64 kRedrawEveryMs = 100;
// A rate read off less time than this jumps about too much to show.
constexpr double kSteadyAfterSeconds = 0.5;

// Columns of the terminal; the line is kept shorter, since a line that wraps
// can no longer be rewritten in place.
int terminal_columns() {
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    // A terminal may report success with a width of 0, which counts as unknown and falls through
    // to 80.
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

} // namespace

QString time_left_text(double seconds) {
    if (seconds < 1)
        return QStringLiteral("less than 1 s");
    // Rounding comes before the split into units, so 59.7 s reads "about 1 min 0 s" and never "60
    // s". 3725 s gives "about 1 h 2 min".
    const auto total = static_cast<long long>(std::lround(seconds));
    const long long hours = total / 3600;
    const long long minutes = total % 3600 / 60;
    if (hours > 0)
        return QStringLiteral("about %1 h %2 min").arg(hours).arg(minutes);
    if (minutes > 0)
        return QStringLiteral("about %1 min %2 s").arg(minutes).arg(total % 60);
    return QStringLiteral("about %1 s").arg(total);
}

QString progress_text(const QString& verb, const QString& noun, int done, int total,
                      double elapsed_seconds) {
    QString text = QStringLiteral("%1 %2/%3 %4").arg(verb).arg(done).arg(total).arg(noun);
    // Also keeps the divisions below away from zero. With 30 of 120 done after 10 s the rate is
    // 3.0 per second, and the remaining 90 take "about 30 s".
    if (done <= 0 || elapsed_seconds < kSteadyAfterSeconds)
        return text;
    const double rate = done / elapsed_seconds;
    text += QStringLiteral(" \u00b7 %1 per second").arg(rate, 0, 'f', rate < 10 ? 1 : 0);
    if (done < total)
        text += QStringLiteral(" \u00b7 ") + time_left_text((total - done) / rate) +
                QStringLiteral(" left");
    return text;
}

TerminalProgress::TerminalProgress(QString verb, QString noun)
    : verb_(std::move(verb)), noun_(std::move(noun)) {
    elapsed_.start();
}

TerminalProgress::~TerminalProgress() {
    clear();
}

bool TerminalProgress::available() {
    if (qEnvironmentVariable("TERM") == QLatin1String("dumb"))
        return false;
#ifdef Q_OS_WIN
    if (!_isatty(_fileno(stdout)))
        return false;
    // The line is rewritten with escape sequences, which a console takes
    // only with virtual-terminal processing on.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // On Windows this query also changes the console mode, so it has to run before the first line
    // is drawn.
    DWORD mode = 0;
    return GetConsoleMode(out, &mode) &&
           SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
    return ::isatty(STDOUT_FILENO) == 1;
#endif
}

void TerminalProgress::show(int done, int total) {
    const qint64 now = elapsed_.elapsed();
    // The final call, with `done` equal to `total`, is never dropped, so the finished count is
    // shown. A negative drawn_at_ms_ lets the first call through.
    if (done < total && drawn_at_ms_ >= 0 && now - drawn_at_ms_ < kRedrawEveryMs)
        return;
    drawn_at_ms_ = now;
    const QString text =
        progress_text(verb_, noun_, done, total, static_cast<double>(now) / 1000.0);
    set_status_line(text.left(terminal_columns() - 1));
}

void TerminalProgress::clear() {
    set_status_line(QString());
}

} // namespace tolvaris::cli
