// The check run before an index update: pandoc must start, and pandoc 2 drops
// highlighting from .docx, so highlighted-only text would not be searchable.

#include "index/docx_search_engine.h"
#include "index/index_update.h"
#include "model/diagnostics.h"

#include <QProcess>
#include <QRegularExpression>

namespace tolvaris {

PandocCheck check_pandoc() {
    PandocCheck check;
    QProcess process;
    hide_console_window(process);
    process.start(QStringLiteral("pandoc"), {QStringLiteral("--version")});
    const bool ran = process.waitForStarted(-1) && process.waitForFinished(-1) &&
                     process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ran) {
        check.message =
            QStringLiteral("Pandoc is required. Install it from https://pandoc.org/installing.html "
                           "and make sure it is on the PATH.");
        return check;
    }
    check.ok = true;
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    static const QRegularExpression version(
        QStringLiteral("^pandoc(?:\\.exe)?\\s+(\\d+(?:\\.\\d+)*)"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = version.match(output);
    if (!match.hasMatch())
        return check;
    check.version = match.captured(1);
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
