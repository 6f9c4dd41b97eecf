// The check run before an index update: pandoc must start, and pandoc 2 drops
// highlighting from .docx, so highlighted-only text would not be searchable.

#include "index/index_builder.h"
#include "index/index_update.h"
#include "model/diagnostics.h"

#include <QProcess>
#include <QRegularExpression>

#include <optional>

namespace tolvaris {

namespace {

// Runs "pandoc --version"; its standard output, or absent when it did not run.
std::optional<QString> pandoc_version_output() {
    // Waits with no time limit, so a pandoc that hangs hangs the caller too. The && chain sets the
    // order: a program that never started is not waited for, and the exit code is read only after
    // a normal exit, since it means nothing after a crash.
    QProcess process;
    hide_console_window(process);
    process.start(QStringLiteral("pandoc"), {QStringLiteral("--version")});
    const bool ran = process.waitForStarted(-1) && process.waitForFinished(-1) &&
                     process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ran)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Multiline mode lets ^ match at the start of a later line as well, so text before the version
// line does no harm. "pandoc.exe 3.1" gives "3.1"; without a match, captured(1) is empty.
QString version_in(const QString& output) {
    static const QRegularExpression kVersion(
        QStringLiteral("^pandoc(?:\\.exe)?\\s+(\\d+(?:\\.\\d+)*)"),
        QRegularExpression::MultilineOption);
    return kVersion.match(output).captured(1);
}

} // namespace

// Empty covers both failures, so check_pandoc reads the output itself to tell them apart.
QString pandoc_version() {
    const std::optional<QString> output = pandoc_version_output();
    return output ? version_in(*output) : QString();
}

PandocCheck check_pandoc() {
    PandocCheck check;
    const std::optional<QString> output = pandoc_version_output();
    if (!output) {
        check.message =
            QStringLiteral("Pandoc is required. Install it from https://pandoc.org/installing.html "
                           "and make sure it is on the PATH.");
        return check;
    }
    check.ok = true;
    check.version = version_in(*output);
    // An unknown version still counts as usable: ok stays true, highlighting is assumed and no
    // message is set.
    if (check.version.isEmpty())
        return check;
    const int major = check.version.section(QLatin1Char('.'), 0, 0).toInt();
    if (major < 3) {
        check.highlights_supported = false;
        check.message = QStringLiteral("pandoc %1 drops highlighting from .docx files: highlighted "
                                       "text will not be recognised. Install pandoc 3 or later.")
                            .arg(check.version);
        console_line(QStringLiteral("[PANDOC] ") + check.message);
    }
    return check;
}

} // namespace tolvaris
