// Bad command lines and missing inputs: a non-zero exit (2 for the command
// line, 1 for a failed operation) and one line on standard error.

#include "cli/search_options.h"
#include "cli_runner.h"
#include "model/read_time.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvaris::cli_testing {
namespace {

// Each row becomes one test of its own: the arguments are filled in and run through run_cli, then
// the exit code and the message are compared. The rows are built from string literals, so the
// plain pointers stay valid for the whole run.
struct ErrorCase {
    const char* name;
    // The placeholders are replaced inside an argument as well, not just when they are the whole
    // of it. "{missing}.md" therefore becomes the path of a file called missing.md in the empty
    // folder, which is never created.
    std::vector<const char*>
        args; // "{dir}": an empty folder; "{missing}": a path that is not there
    int exit_code;
    // Where the program's line goes on with a path, the row stops before it, as in "Directory not
    // found: ", because the temporary folder has a different name on each run.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorCase. Without it a failing test would show the raw bytes of the struct instead of the
// case's name.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandLineErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// The test fills in the placeholders, runs the program once, and then looks at three things: the
// exit code, the error line and the folder that is left behind.
TEST_P(CommandLineErrorTest, ExitsWithOneLineMessage) {
    const ErrorCase& c = GetParam();
    // The folder is made anew for each row and deleted at the end of the test, so no row can find
    // a store that another one left. The check for tolvaris_cache.db at the end relies on this.
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList args;
    for (const char* arg : c.args) {
        QString text = QString::fromUtf8(arg);
        text.replace(QLatin1String("{dir}"), dir.path());
        // Only the name is worked out here and nothing is created, so the program meets a path
        // that does not exist inside a folder that does.
        text.replace(QLatin1String("{missing}"), dir.filePath(QStringLiteral("missing")));
        args.append(text);
    }
    const CliRun run = run_cli(args);
    // The exit code is checked with EXPECT, so a wrong code still lets the message and the store
    // be checked. The program's error output is printed to show what it said instead.
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err.toStdString();
    expect_one_line_error(run, QString::fromUtf8(c.message));
    // A failed command leaves no store behind.
    EXPECT_FALSE(QDir(dir.path()).exists(QStringLiteral("tolvaris_cache.db")));
}

// The final lambda turns the first field into the test's name, so names must be unique and made of
// letters, digits or underscores. Several rows sit just outside a limit: 99 where --wpm starts at
// 100, and 0 where --interval starts at 1. SearchMissingDir and SearchNoStore differ in whether
// the folder exists, which decides which of the two messages appears.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandLineErrorTest,
    ::testing::Values(
        ErrorCase{"NoCommand", {}, 2, "missing command"},
        ErrorCase{"UnknownCommand", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
        ErrorCase{"DebugNoHelper", {"debug"}, 2, "missing helper name"},
        ErrorCase{"DebugUnknownHelper", {"debug", "colour", "x"}, 2, "unknown helper 'colour'"},
        ErrorCase{"DebugMissingText", {"debug", "year"}, 2, "expected exactly one TEXT"},
        ErrorCase{"DebugTwoTexts", {"debug", "strip", "a", "b"}, 2, "expected exactly one TEXT"},
        ErrorCase{"UnknownOption", {"status", "--colour", "{dir}"}, 2, "colour"},
        ErrorCase{"StatusNoDir", {"status"}, 2, "exactly one DIR"},
        ErrorCase{"StatusMissingDir", {"status", "{missing}"}, 1, "is not a directory"},
        ErrorCase{"UpdateMissingDir", {"update", "{missing}"}, 1, "Directory not found: "},
        ErrorCase{"UpdateBadWorkers",
                  {"update", "{dir}", "--workers", "many"},
                  2,
                  "--workers takes a whole number"},
        ErrorCase{"CardsMissingFile", {"cards", "{missing}.md"}, 1, "File not found: "},
        ErrorCase{"ConvertMissingFile", {"convert", "{missing}.docx"}, 1, "File not found: "},
        ErrorCase{"SearchNoText", {"search", "{dir}"}, 2, "expected DIR and one TEXT"},
        ErrorCase{"SearchBlankText", {"search", "{dir}", " ; ;"}, 2, "Please enter a search term."},
        ErrorCase{"SearchOperatorsOnly",
                  {"search", "{dir}", "and;OR"},
                  2,
                  "Could not parse search terms."},
        ErrorCase{"SearchBadSort",
                  {"search", "{dir}", "--sort", "alphabet", "tax"},
                  2,
                  "--sort takes relevance, frequency or date"},
        ErrorCase{"SearchRateTooLow",
                  {"search", "{dir}", "--wpm", "99", "tax"},
                  2,
                  "--wpm takes a whole number from 100 to 450, not '99'"},
        ErrorCase{"SearchRateNotANumber",
                  {"search", "{dir}", "--wpm", "fast", "tax"},
                  2,
                  "--wpm takes a whole number from 100 to 450, not 'fast'"},
        ErrorCase{"WatchMissingDir", {"watch", "{missing}"}, 1, "Directory not found: "},
        ErrorCase{"WatchBadInterval",
                  {"watch", "{dir}", "--interval", "0"},
                  2,
                  "--interval takes a number of seconds from 1 to 86400"},
        ErrorCase{"SearchMissingDir", {"search", "{missing}", "tax"}, 1, "Directory not found: "},
        ErrorCase{"SearchNoStore", {"search", "{dir}", "tax"}, 1, "No database found in "}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// update, convert, cards and remote are handed over to tolvaris-cli-tools.
const char* const kCommands[] = {"debug",  "update", "convert", "cards",
                                 "status", "search", "remote"};

TEST(Help, ListsEveryCommand) {
    const CliRun run = run_cli({QStringLiteral("--help")});
    ASSERT_EQ(run.exit_code, 0);
    // The line break and two spaces tie the name to the start of an indented line, so a command
    // that is merely mentioned in running text does not count.
    for (const char* command : kCommands)
        EXPECT_TRUE(run.out.contains(QStringLiteral("\n  ") + QString::fromUtf8(command)))
            << command;
}

// Each command's own help names the program and the command the way a user
// types them.
TEST(Help, CommandHelpShowsHowToCallIt) {
    for (const char* command : kCommands) {
        const QString name = QString::fromUtf8(command);
        const CliRun run = run_cli({name, QStringLiteral("--help")});
        ASSERT_EQ(run.exit_code, 0) << command;
        // This has to be an ASSERT, because first() below must not be called on an empty list.
        ASSERT_FALSE(run.out_lines().isEmpty()) << command;
        // The space after the name makes sure the whole word was printed: "Usage: tolvaris-cli
        // search " does not match a longer word that begins with "search".
        EXPECT_TRUE(run.out_lines().first().startsWith(QStringLiteral("Usage: tolvaris-cli ") +
                                                       name + QLatin1Char(' ')))
            << run.out_lines().first().toStdString();
    }
}

// search and remote search read one table of options: each help names every
// option of it, with its value.
TEST(Help, SearchAndRemoteSearchShowTheSameOptions) {
    const CliRun search = run_cli({QStringLiteral("search"), QStringLiteral("--help")});
    const CliRun remote = run_cli({QStringLiteral("remote"), QStringLiteral("--help")});
    ASSERT_EQ(search.exit_code, 0);
    ASSERT_EQ(remote.exit_code, 0);
    // The loop walks the table itself, so an option added to kSearchOptions is checked in both
    // helps without a change here.
    for (const cli::CommandOption& option : cli::kSearchOptions) {
        const QString name = QStringLiteral("--") + QString::fromUtf8(option.name);
        // QCommandLineParser writes "--sort <MODE>", the remote summary "--sort MODE".
        QString in_help = name + QLatin1Char(' ');
        // An option without a value has a null value_name and is looked for by its name alone. For
        // "sort" with the value "MODE", in_help becomes "--sort <MODE" and in_summary "--sort
        // MODE". The closing bracket is not part of the searched text.
        QString in_summary = name;
        if (option.value_name) {
            in_help += QLatin1Char('<') + QString::fromUtf8(option.value_name);
            in_summary += QLatin1Char(' ') + QString::fromUtf8(option.value_name);
        }
        EXPECT_TRUE(search.out.contains(in_help)) << option.name;
        EXPECT_TRUE(remote.out.contains(in_summary)) << option.name;
        // QCommandLineParser wraps long descriptions over several lines, so the full text may not
        // appear in one piece. The first 20 characters are enough to recognise it.
        EXPECT_TRUE(search.out.contains(QString::fromUtf8(option.help).left(20))) << option.name;
    }
    // The read-time rate's help and default are written out in the table.
    EXPECT_TRUE(search.out.contains(QStringLiteral("--wpm <N>")));
    // Index 0 must stay the reading rate: an option placed in front of it in kLocalSearchOptions
    // would make this check and the next one look at the wrong entry. The chained arg calls fill
    // %1, %2 and %3 in that order.
    EXPECT_TRUE(QString::fromUtf8(cli::kLocalSearchOptions[0].help)
                    .contains(QStringLiteral("%1 to %2 words per minute (default %3)")
                                  .arg(kMinWordsPerMinute)
                                  .arg(kMaxWordsPerMinute)
                                  .arg(kDefaultWordsPerMinute)));
    // The table holds the default as text while the constant is a number, so the two could drift
    // apart. Changing one without the other fails here.
    EXPECT_EQ(QString::fromUtf8(cli::kLocalSearchOptions[0].default_value),
              QString::number(kDefaultWordsPerMinute));
}

// A tolvaris-cli copied away from its tools program still runs what it runs
// itself, and says what is missing for the rest.
TEST(ToolsProgram, MissingOneIsNamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString alone = dir.filePath(QStringLiteral("tolvaris-cli"));
    // Just this one file is copied, so the new folder holds no tolvaris-cli-tools beside it.
    // QFile::copy carries the permissions over, which keeps the copy executable.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVARIS_CLI_PATH), alone));
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    EXPECT_EQ(run_cli({QStringLiteral("debug"), QStringLiteral("year"), QStringLiteral("2019")}, {},
                      env, alone)
                  .exit_code,
              0);
    // These are two of the commands that are handed over. Asking for --help does not avoid the
    // need for the second program: the same call that exits with 0 in the help test above exits
    // with 1 here, as a failed operation and not a bad command line.
    for (const char* command : {"update", "remote"}) {
        const CliRun run =
            run_cli({QString::fromUtf8(command), QStringLiteral("--help")}, {}, env, alone);
        EXPECT_EQ(run.exit_code, 1) << command;
        expect_one_line_error(run,
                              QStringLiteral("'%1' needs tolvaris-cli-tools, which was not found")
                                  .arg(QString::fromUtf8(command)));
    }
}

} // namespace
} // namespace tolvaris::cli_testing
