// Long commands on a terminal show one progress line that rewrites itself
// and print only the problems and the outcome; piped, they print as before,
// a line per document. The terminal is a real pseudo-terminal (script(1)).

#include "cli_runner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvaris::cli_testing {
namespace {

// One finished run under script(1). A terminal has a single output stream, so `out` mixes the
// command's standard output and standard error. An exit code of -1 means the run gave none in
// time.
struct TerminalRun {
    int exit_code = -1;
    QString out; // what the terminal received, carriage returns and escapes included
};

// Runs tolvaris-cli with `args` on a pseudo-terminal of its own, with `env`.
TerminalRun run_on_terminal(const QStringList& args,
                            QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    // EXPECT, because gtest's ASSERT macros return without a value and this function has to return
    // a TerminalRun.
    EXPECT_FALSE(script.isEmpty()) << "script(1) (package bsdutils) is needed";
    // script(1) takes the command as one shell string, so each argument stands in single quotes to
    // keep its spaces. An argument must not hold a single quote itself, and the path of the
    // executable goes in unquoted, so it must be free of spaces.
    QStringList quoted{QStringLiteral(TOLVARIS_CLI_PATH)};
    for (const QString& arg : args)
        quoted << QLatin1Char('\'') + arg + QLatin1Char('\'');
    QProcess process;
    env.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
    process.setProcessEnvironment(env);
    // -q drops script's own start and end messages, -e passes on the command's exit code, which
    // the tests compare with 3 and 0, and -c names the command. The typescript file goes to
    // /dev/null; the output is read from script's standard output instead.
    process.start(script, {QStringLiteral("-qec"), quoted.join(QLatin1Char(' ')),
                           QStringLiteral("/dev/null")});
    TerminalRun run;
    // After two minutes the default run is returned, with exit code -1 and no text, so the
    // caller's checks fail instead of hanging; the QProcess destructor kills what still runs.
    if (!process.waitForFinished(120000))
        return run;
    run.exit_code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

// The sample library copied into `folder`, with one document that cannot be
// read.
void copy_library(const QString& folder) {
    const QString samples = QStringLiteral(TOLVARIS_SAMPLES_DIR);
    QDirIterator docs(samples, {QStringLiteral("*.docx")}, QDir::Files,
                      QDirIterator::Subdirectories);
    while (docs.hasNext()) {
        const QString path = docs.next();
        const QString target = QDir(folder).filePath(QDir(samples).relativeFilePath(path));
        // QFile::copy creates no folders, so the sub-folder of a nested sample has to exist first.
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(path, target));
    }
    // The name ends in .docx so that update picks the file up, and the content is plain text so
    // that reading it fails. It is the twelfth document beside the eleven samples; adding a sample
    // changes the counts 11, 12, 15 and 418 in the tests below.
    QFile broken(QDir(folder).filePath(QStringLiteral("Broken.docx")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a word document");
}

TEST(TerminalProgress, UpdateAndImportRewriteOneLineAndPrintOnlyProblems) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString library = dir.filePath(QStringLiteral("library"));
    // An ASSERT inside copy_library leaves only that function; this wrapper stops the test too.
    ASSERT_NO_FATAL_FAILURE(copy_library(library));

    const TerminalRun update = run_on_terminal({QStringLiteral("update"), library});
    // Exit code 3 goes with the one skipped document: the other eleven are still stored.
    EXPECT_EQ(update.exit_code, 3) << update.out.toStdString();
    // The carriage return goes back to the first column and ESC[K erases to the end of the line,
    // so a shorter text leaves no tail of a longer one behind.
    EXPECT_TRUE(update.out.contains(QLatin1String("\r\x1b[KUpdating 0/12 documents")))
        << update.out.toStdString();
    EXPECT_FALSE(update.out.contains(QLatin1String("Processing "))) << update.out.toStdString();
    EXPECT_TRUE(update.out.contains(
        QStringLiteral("\r\x1b[K[SKIPPED] Broken.docx — not a .docx file (no zip archive)")))
        << update.out.toStdString();
    EXPECT_TRUE(update.out.contains(QLatin1String("\r\x1b[KUpdated 12 files. 11 docs")))
        << "the outcome replaces the progress line: " << update.out.toStdString();

    const QString cache = dir.filePath(QStringLiteral("share.tolvaris"));
    ASSERT_EQ(run_cli({QStringLiteral("export"), library, cache}).exit_code, 0);
    const QString other = dir.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other));
    const TerminalRun import = run_on_terminal({QStringLiteral("import"), other, cache});
    EXPECT_EQ(import.exit_code, 0) << import.out.toStdString();
    // The two halves are looked for separately because the number between them depends on when the
    // line was drawn.
    EXPECT_TRUE(import.out.contains(QLatin1String("\r\x1b[KImporting ")) &&
                import.out.contains(QLatin1String("/11 documents")))
        << import.out.toStdString();
    EXPECT_TRUE(import.out.contains(QLatin1String("\r\x1b[KImported 11 docs")))
        << import.out.toStdString();
}

// A slow conversion (a stand-in pandoc that takes a quarter of a second per
// document) shows the rate and the time left once they can be told.
TEST(TerminalProgress, ShowsTheRateAndTheTimeLeft) {
    const QTemporaryDir bin;
    const QTemporaryDir dir;
    ASSERT_TRUE(bin.isValid() && dir.isValid());
    const QString pandoc = bin.filePath(QStringLiteral("pandoc"));
    {
        QFile script(pandoc);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Any call but --version ignores its arguments, waits and prints the same Markdown: one
        // level-4 heading, a bold cite and an underlined text. That is one card per document,
        // hence 8 docs and 8 cards at the end.
        script.write("#!/bin/sh\n"
                     "if [ \"$1\" = --version ]; then echo 'pandoc 3.1.3'; exit 0; fi\n"
                     "sleep 0.25\n"
                     "printf '#### A tag\\n\\n**Smith 19**\\n\\n[read this]{.underline}\\n'\n");
    }
    // A file made by QFile has no execute permission. The block above has closed it by now, which
    // matters because Linux refuses to run a file that is still open for writing.
    QFile::setPermissions(pandoc, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (int doc_idx = 0; doc_idx < 8; ++doc_idx) {
        QFile doc(dir.filePath(QStringLiteral("D%1.docx").arg(doc_idx)));
        ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
        doc.write(QByteArray("PK\x03\x04", 4) + QByteArray(64, '\0'));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin.path() + QStringLiteral(":/usr/bin:/bin"));
    // With one worker the eight conversions run one after another, at least 8 × 0.25 = 2 seconds
    // in all, which leaves time for lines with a rate to be drawn.
    const TerminalRun update = run_on_terminal(
        {QStringLiteral("update"), QStringLiteral("--converter"), QStringLiteral("pandoc"),
         QStringLiteral("--workers"), QStringLiteral("1"), dir.path()},
        env);
    EXPECT_EQ(update.exit_code, 0) << update.out.toStdString();
    // Counts 1 to 7 only: at 0 no document has been timed yet, and at 8 none is left. The rate and
    // the seconds stay open because they depend on the machine.
    static const QRegularExpression kProgress(
        QStringLiteral("\\r\\x1b\\[KUpdating [1-7]/8 documents · [0-9.]+ per second · (about "
                       "[0-9]+ s|less than 1 s) left"));
    EXPECT_TRUE(kProgress.match(update.out).hasMatch()) << update.out.toStdString();
    EXPECT_TRUE(update.out.contains(QLatin1String("\r\x1b[KUpdated 8 files. 8 docs, 8 cards")))
        << update.out.toStdString();
}

TEST(TerminalProgress, PipedOutputKeepsALinePerDocumentAndNoEscapes) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_NO_FATAL_FAILURE(copy_library(dir.path()));
    const CliRun update = run_cli(
        {QStringLiteral("update"), QStringLiteral("--workers"), QStringLiteral("1"), dir.path()});
    EXPECT_EQ(update.exit_code, 3);
    const QStringList lines = update.out_lines();
    // Thirteen lines come before the outcome at index 13, the twelve Processing lines among them,
    // and one line follows it.
    ASSERT_EQ(lines.size(), 15) << update.out.toStdString();
    for (int doc_idx = 0; doc_idx < 12; ++doc_idx)
        EXPECT_TRUE(update.out.contains(QStringLiteral("Processing %1/12: ").arg(doc_idx + 1)));
    EXPECT_TRUE(lines.at(13).startsWith(QLatin1String("Updated 12 files. 11 docs")));
    EXPECT_FALSE(update.out.contains(QLatin1Char('\r')) ||
                 update.out.contains(QLatin1Char('\x1b')));

    const QString cache = dir.filePath(QStringLiteral("share.tolvaris"));
    ASSERT_EQ(run_cli({QStringLiteral("export"), dir.path(), cache}).exit_code, 0);
    const QTemporaryDir other;
    const CliRun import = run_cli({QStringLiteral("import"), other.path(), cache});
    EXPECT_EQ(import.exit_code, 0);
    // Comparing the whole output also shows that a piped import prints no progress at all, only
    // its outcome.
    EXPECT_EQ(import.out_lines(), QStringList{QStringLiteral("Imported 11 docs, 418 cards from "
                                                             "share.tolvaris")});
}

} // namespace
} // namespace tolvaris::cli_testing
