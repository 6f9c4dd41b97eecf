/*
 * Writes whole lines to one console stream shared by threads and keeps an optional status line
 * below them. One mutex guards the stream pointer and the status bytes, so the accessors returning
 * references to those two may be used only while it is held. Debug and timing output first tests
 * an atomic switch, then goes through console_line; ScopeTimer reaches it from its destructor. The
 * printable functions stand apart: callers apply them to outside text beforehand, because
 * console_line writes what it is given.
 */
#include "model/diagnostics.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace tolvaris {

namespace {

// A function-local static is built on first use, so lines can be written even during static
// initialisation. The mutex is not recursive: code holding it must not call console_line.
std::mutex& console_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::FILE*& console_stream() {
    static std::FILE* stream = stdout; // guarded by console_mutex()
    return stream;
}

QByteArray& status_bytes() {
    static QByteArray text; // guarded by console_mutex(); empty when none is shown
    return text;
}

// Back to the start of the line, and the line erased.
constexpr char kEraseLine[] = "\r\x1b[K";

// An unset variable reads as an empty string and so means off, as does a value like "true".
bool read_switch() {
    return qEnvironmentVariable("TOLVARIS_DEBUG") == QLatin1String("1");
}

std::atomic<bool>& debug_switch() {
    static std::atomic<bool> enabled{read_switch()};
    return enabled;
}

} // namespace

void set_console_stream(std::FILE* stream) {
    const std::lock_guard lock(console_mutex());
    console_stream() = stream != nullptr ? stream : stdout;
}

void console_line(const QString& line) {
    QByteArray bytes = line.toUtf8() + '\n';
    const std::lock_guard lock(console_mutex());
    // With "50%" shown, the line "a" goes out as erase, "a", newline, "50%". Joining them into one
    // write keeps the status line at the bottom.
    if (!status_bytes().isEmpty())
        bytes = kEraseLine + bytes + status_bytes();
    std::FILE* out = console_stream();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fflush(out);
}

void set_status_line(const QString& text) {
    const std::lock_guard lock(console_mutex());
    // With nothing shown and nothing to show, no erase sequence is sent, so clearing twice writes
    // nothing.
    if (text.isEmpty() && status_bytes().isEmpty())
        return;
    status_bytes() = text.toUtf8();
    // No newline follows, which leaves the cursor on this line for the next erase; for empty text
    // only the erase sequence is written. Without the flush below, the text could stay in the
    // buffer.
    const QByteArray bytes = kEraseLine + status_bytes();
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
    // Tested here as well as in debug_line so that no text is formatted while debug output is off.
    if (!debug_enabled())
        return;
    // Nanoseconds to milliseconds: 12345678 becomes "12.3ms".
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

namespace {

// Characters that change how the text around them is shown without being
// seen themselves: the bidirectional marks, embeddings, overrides and
// isolates (U+202E shows "cod.exe" as "exe.doc"), and the line and paragraph
// separators, which start a line of their own.
bool is_invisible_control(char16_t code) {
    // The first range runs from the line separator through the overrides, the second covers the
    // isolates.
    return code == 0x061c || code == 0x200e || code == 0x200f ||
           (code >= 0x2028 && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

} // namespace

bool is_unprintable(char16_t code) {
    return code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0) ||
           is_invisible_control(code);
}

QString printable_text(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        if (code < 0x100 && is_unprintable(code))
            shown += QStringLiteral("\\x%1").arg(static_cast<int>(code), 2, 16, QLatin1Char('0'));
        else if (is_unprintable(code))
            shown += QStringLiteral("\\u%1").arg(static_cast<int>(code), 4, 16, QLatin1Char('0'));
        else
            shown += character;
    }
    return shown;
}

QString printable_bytes(QByteArrayView bytes) {
    QString decoded;
    qsizetype next = 0;
    while (next < bytes.size()) {
        // The longest valid sequence (at most four bytes) that starts here.
        qsizetype length = 0;
        // Tries the longest piece first but accepts only one that decodes to a single character.
        // For "éé" the four bytes are valid yet give two units without a high surrogate, three
        // bytes are invalid, and two are accepted.
        for (qsizetype candidate = std::min<qsizetype>(4, bytes.size() - next); candidate > 0;
             --candidate) {
            const QByteArrayView piece = bytes.sliced(next, candidate);
            if (!piece.isValidUtf8())
                continue;
            const QString one = QString::fromUtf8(piece);
            if (one.size() == 1 || (one.size() == 2 && one.at(0).isHighSurrogate())) {
                length = candidate;
                break;
            }
        }
        // No character starts here, so one byte is escaped and the search resumes at the next.
        // Either branch moves forward, which guarantees the loop ends.
        if (length == 0) {
            decoded += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(bytes.at(next)), 2,
                                                   16, QLatin1Char('0'));
            ++next;
            continue;
        }
        // Valid UTF-8 can still hold control characters, so the decoded piece is escaped too; a
        // newline byte becomes "\x0a".
        decoded += printable_text(QString::fromUtf8(bytes.sliced(next, length)));
        next += length;
    }
    return decoded;
}

} // namespace tolvaris
