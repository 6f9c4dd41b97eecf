#include "cli/tool_program.h"

#include "cli/cli_common.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_WIN
#include <QProcess>
#else
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <vector>

namespace tolvaris::cli {

namespace {

// Where the tools program may be, relative to tolvaris-cli's folder: the same
// folder (a build tree, or a flat installation), then the installed layout's
// private program folder.
QStringList tools_program_candidates() {
    const QDir here(QCoreApplication::applicationDirPath());
    const QString name = QStringLiteral(TOLVARIS_TOOLS_PROGRAM);
    return {here.filePath(name),
            QDir::cleanPath(here.filePath(QStringLiteral(TOLVARIS_TOOLS_FROM_BIN "/") + name))};
}

} // namespace

int run_in_tools_program(int& argc, char** argv) {
    LazyApplication::ensure();
    const QStringList candidates = tools_program_candidates();
    QString program;
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable()) {
            program = candidate;
            break;
        }
    }
    if (program.isEmpty())
        return failure(QStringLiteral("'%1' needs %2, which was not found (looked for %3)")
                           .arg(QString::fromLocal8Bit(argv[1]),
                                QStringLiteral(TOLVARIS_TOOLS_PROGRAM),
                                QDir::toNativeSeparators(candidates.join(QStringLiteral(", ")))));
#ifdef Q_OS_WIN
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(program, QCoreApplication::arguments().mid(1));
    if (!process.waitForFinished(-1) && process.error() == QProcess::FailedToStart)
        return failure(QStringLiteral("could not start %1: %2")
                           .arg(QDir::toNativeSeparators(program), process.errorString()));
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : kExitFailure;
#else
    // The arguments go on as they came, the program name included, so the
    // tools program sees the command line the user typed.
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    const QByteArray path = QFile::encodeName(program);
    ::execv(path.constData(), arguments.data());
    return failure(
        QStringLiteral("could not start %1: %2")
            .arg(QDir::toNativeSeparators(program), QString::fromLocal8Bit(std::strerror(errno))));
#endif
}

} // namespace tolvaris::cli
