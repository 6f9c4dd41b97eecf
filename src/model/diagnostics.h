#pragma once

// The one diagnostics channel of the engine and the window: console lines
// ("[SKIPPED] …", "[0 CARDS] …"), the debug switch, and a scope timer.
//
//   console_line(QStringLiteral("[SKIPPED] Aff.docx — pandoc returned no output"));
//   debug_line(QStringLiteral("[FTS5 ERROR] …")); // only with TOLVARIS_DEBUG=1
//   { ScopeTimer timer("card search"); … } // "[TIMING] card search: 12.3ms"
//
// Lines go to standard output unless a program points them elsewhere (the
// command-line tool sends them to standard error while it writes JSON). Every
// function is safe to call from any thread; a line is written whole.

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>

namespace tolvaris {

// Where console lines go from now on; stdout at start.
void set_console_stream(std::FILE* stream);

// Writes one line and flushes. With a status line shown, the line goes above
// it and the status line is drawn again below.
void console_line(const QString& line);

// A line a terminal keeps at its bottom and rewrites in place (a progress
// display): drawn at once, replacing the last one, on the console stream;
// empty text removes it. Only for a console stream that is a terminal.
void set_status_line(const QString& text);

// True for a character that must not be shown as it is in a name: a control
// character (C0, DEL, C1), a bidirectional mark, embedding, override or
// isolate (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), or a line or
// paragraph separator (U+2028, U+2029).
[[nodiscard]] bool is_unprintable(char16_t code);
// `text` with every such character written as "\xNN" (below U+0100) or
// "\uNNNN", so outside text in a console line cannot start a line of its own
// or turn the rest of the line around.
[[nodiscard]] QString printable_text(const QString& text);
// Bytes that should be UTF-8 (a file name from the disk): each valid
// sequence decoded, each byte outside one written as "\xNN", then made
// printable as above. "Bad\xff.docx" stays readable and unambiguous.
[[nodiscard]] QString printable_bytes(QByteArrayView bytes);

// True exactly when TOLVARIS_DEBUG is "1"; read once, at the first call.
[[nodiscard]] bool debug_enabled();
// Reads TOLVARIS_DEBUG again; for tests that change the variable.
void reload_debug_switch();

// A console line written only when debug output is on.
void debug_line(const QString& line);

// "[TIMING] {label}: {ms}ms" with one decimal, when debug output is on.
void timing_line(const QString& label, qint64 nanoseconds);

// Notes the time when built; when its scope is left, also by an exception,
// which goes on unchanged, writes the timing line.
class ScopeTimer {
public:
    explicit ScopeTimer(QString label);
    explicit ScopeTimer(const char* label) : ScopeTimer(QString::fromUtf8(label)) {}
    ~ScopeTimer();
    ScopeTimer(const ScopeTimer&) = delete;
    ScopeTimer& operator=(const ScopeTimer&) = delete;

private:
    QString label_;
    QElapsedTimer elapsed_;
};

} // namespace tolvaris
