/*
 * Runs the command-line program as a child process and turns its exit code and two output streams
 * into a CliRun that tests can query. The streams are read after the child has ended, so a CliRun
 * holds the finished output. Problems are reported as googletest failures and not as exceptions,
 * so callers go on with a usable value. build_library uses the same path to index the two
 * documents it writes.
 */
#include "cli_runner.h"

#include "docx_builder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace tolvaris::cli_testing {

namespace {

// Empty lines are dropped, so "a\n\nb\n" gives two lines and no empty last entry.
QStringList lines_of(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

QStringList CliRun::out_lines() const {
    return lines_of(out);
}
QStringList CliRun::err_lines() const {
    return lines_of(err);
}

Json CliRun::json() const {
    try {
        return Json::parse(out.toStdString());
    } catch (const Json::exception& error) {
        // The failure is recorded without stopping the test, and the caller gets null.
        ADD_FAILURE() << "standard output is not one JSON value (" << error.what() << "):\n"
                      << out.toStdString();
        return nullptr;
    }
}

CliRun run_cli(const QStringList& args, const QString& work_dir, const QProcessEnvironment& env,
               const QString& program) {
    QProcess process;
    process.setProcessEnvironment(env);
    if (!work_dir.isEmpty())
        process.setWorkingDirectory(work_dir);
    process.start(program, args);
    CliRun run;
    // Generous: only a hung program comes near it.
    if (!process.waitForFinished(60000)) {
        // A program that could not be started also comes here. The second wait lets the killed
        // child end before its output is read, and exit_code stays -1.
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "tolvaris-cli did not finish: " << process.errorString().toStdString();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exit_code = process.exitCode();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); object.is_object() && it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

void expect_one_line_error(const CliRun& run, const QString& message) {
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    const QStringList lines = run.err_lines();
    ASSERT_FALSE(lines.isEmpty()) << "nothing on standard error";
    EXPECT_TRUE(lines.first().startsWith(QLatin1String("tolvaris-cli: "))) << run.err.toStdString();
    EXPECT_TRUE(lines.first().contains(message))
        << "expected \"" << message.toStdString() << "\" in: " << run.err.toStdString();
    // A second line is allowed only if it is the --help pointer, and a third fails the match.
    if (lines.size() > 1) {
        EXPECT_EQ(lines.mid(1), QStringList{QStringLiteral("Try 'tolvaris-cli --help'.")});
    }
    for (const char* trace : {"terminate", "what()", "Aborted", "#0 "})
        EXPECT_FALSE(run.err.contains(QLatin1String(trace))) << run.err.toStdString();
}

void write_cards_docx(const QString& path, const QStringList& tags) {
    ASSERT_TRUE(testing::write_cards_document(path, tags)) << path.toStdString();
}

void build_library(const QString& directory) {
    const QDir dir(directory);
    // The wrapper stops at the first document that cannot be written, so the update does not index
    // half a library.
    ASSERT_NO_FATAL_FAILURE(write_cards_docx(dir.filePath(QStringLiteral("Aff.docx")), kAffTags));
    ASSERT_NO_FATAL_FAILURE(write_cards_docx(dir.filePath(QStringLiteral("Neg.docx")), kNegTags));
    const CliRun run = run_cli({QStringLiteral("update"), directory});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
}

} // namespace tolvaris::cli_testing
