/*
 * Writes diagnostic text as whole UTF-8 lines to one process-wide stream, with a mutex guarding
 * both the stream pointer and each write. Debug and timing lines pass an atomic switch first and
 * then take the same path as ordinary lines. The shared state sits in function-local statics, so
 * it is set up on first use, whichever caller comes first.
 */
#include "model/diagnostics.h"

#include <atomic>
#include <mutex>

namespace tolvaris {

namespace {

std::mutex& console_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference so that the pointer itself can be replaced; hold the lock for as long as the
// reference is in use.
std::FILE*& console_stream() {
    static std::FILE* stream = stdout; // guarded by console_mutex()
    return stream;
}

bool read_switch() {
    return qEnvironmentVariable("TOLVARIS_DEBUG") == QLatin1String("1");
}

std::atomic<bool>& debug_switch() {
    // The environment is read once, on first use; a later change to it shows only after
    // reload_debug_switch().
    static std::atomic<bool> enabled{read_switch()};
    return enabled;
}

} // namespace

void set_console_stream(std::FILE* stream) {
    // The lock lets a line in progress finish on the old stream. The stream is not closed here, so
    // the caller keeps ownership.
    const std::lock_guard lock(console_mutex());
    console_stream() = stream != nullptr ? stream : stdout;
}

void console_line(const QString& line) {
    // Text and line break are joined before the lock is taken, which keeps the locked part short
    // and lines from different threads unmixed.
    const QByteArray bytes = line.toUtf8() + '\n';
    const std::lock_guard lock(console_mutex());
    std::FILE* out = console_stream();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fflush(out);
}

bool debug_enabled() {
    return debug_switch().load();
}

void reload_debug_switch() {
    debug_switch().store(read_switch());
}

void debug_line(const QString& line) {
    if (debug_enabled())
        console_line(line);
}

void timing_line(const QString& label, qint64 nanoseconds) {
    if (!debug_enabled())
        return;
    // 1234567 nanoseconds print as "1.2ms".
    console_line(QStringLiteral("[TIMING] ") + label + QStringLiteral(": ") +
                 QString::number(static_cast<double>(nanoseconds) / 1.0e6, 'f', 1) +
                 QStringLiteral("ms"));
}

ScopeTimer::ScopeTimer(QString label) : label_(std::move(label)) {
    elapsed_.start();
}

ScopeTimer::~ScopeTimer() {
    timing_line(label_, elapsed_.nsecsElapsed());
}

QString printable_text(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        // Covers the control ranges on both sides of printable ASCII; a line feed becomes "\x0a",
        // so the result stays on one line.
        if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0))
            shown += QStringLiteral("\\x%1").arg(static_cast<int>(code), 2, 16, QLatin1Char('0'));
        else
            shown += character;
    }
    return shown;
}

} // namespace tolvaris
