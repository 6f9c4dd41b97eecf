#pragma once

// Progress of a long command on a terminal: one line at the bottom that
// rewrites itself, such as
//   Updating 120/2,700 documents · 41.3 per second · about 1 min 2 s left
// while the lines the command prints (the problems) scroll above it. Output
// that goes to a file or a pipe gets none of this and stays as it was.

#include <QElapsedTimer>
#include <QString>

namespace tolvaris::cli {

// "about 45 s", "about 3 min 20 s", "about 1 h 5 min"; "less than 1 s" below one second.
[[nodiscard]] QString time_left_text(double seconds);

// "{verb} {done}/{total} {noun}", then the rate and the time left once the
// rate can be told (something done, and some time gone).
[[nodiscard]] QString progress_text(const QString& verb, const QString& noun, int done, int total,
                                    double elapsed_seconds);

class TerminalProgress {
public:
    // `verb` and `noun` as progress_text takes them: "Updating", "documents".
    TerminalProgress(QString verb, QString noun);
    // Removes the line, so what follows is printed where it stood.
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // True when standard output is a terminal that can rewrite a line (not
    // TERM=dumb); a command shows progress only then.
    [[nodiscard]] static bool available();

    // Shows `done` of `total`; redrawn at most every tenth of a second, and
    // always for the last one.
    void show(int done, int total);
    // Removes the line now.
    void clear();

private:
    QString verb_;
    QString noun_;
    QElapsedTimer elapsed_;
    qint64 drawn_at_ms_ = -1;
};

} // namespace tolvaris::cli
