#pragma once

// Shared plumbing of tolvaris-cli commands: output, errors and JSON text.

#include "store/document_database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvaris::cli {

using Json = nlohmann::ordered_json;

// Exit codes: 0 success, 1 the operation failed, 2 bad command line, 3 an
// update that stored what it could while some document, folder or name of
// the folder could not be read (a document read without cards is a success).
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSkipped = 3;

[[nodiscard]] inline std::string to_std(const QString& text) {
    return text.toStdString();
}
[[nodiscard]] inline QString from_std(const std::string& text) {
    return QString::fromStdString(text);
}

// tolvaris-cli makes its QCoreApplication only when a command needs one: for
// help text (which names the program from it) and to find the tools program.
// A search never does, and is spared the application's start-up (on Unix
// the C library loads its locale files for it). A program that makes its
// application at once needs none of this.
class LazyApplication {
public:
    LazyApplication(int& argc, char** argv);
    ~LazyApplication();
    LazyApplication(const LazyApplication&) = delete;
    LazyApplication& operator=(const LazyApplication&) = delete;

    // The command line as QCoreApplication::arguments() gives it.
    [[nodiscard]] QStringList arguments() const;
    // Makes the application of the running LazyApplication, if there is one
    // and no application exists yet.
    static void ensure();

private:
    int& argc_;
    char** argv_;
    std::unique_ptr<QCoreApplication> app_;
};

// Writes one line (UTF-8) to standard output and flushes, so progress lines
// appear as they happen when the output is piped.
void print_line(const QString& line);
void print_json(const Json& value);

// Output written through one buffer, for commands that print many lines at
// once (a search may print hundreds of thousands): writing and flushing each
// line on its own cost more than building them. Goes to standard output, as
// print_line and print_json do; flushed when full and when destroyed.
class BufferedOutput {
public:
    BufferedOutput();
    ~BufferedOutput();
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;

    // Appends `text` and a line break.
    void line(const QString& text);
    // Appends UTF-8 bytes as they are.
    void raw(std::string_view bytes);
    void flush();

private:
    std::FILE* out_;
    std::string buffer_;
};
// The engine writes its console lines ("[TIMING] ...", "[EXTRACT FAIL] ...")
// to standard output. A command that prints JSON calls this before it runs
// the engine: the diagnostics channel then writes to standard error, and
// standard output carries print_json's value alone, so scripts can parse it.
void reserve_stdout_for_json();
// Prints a command's help. QCommandLineParser's usage line names the program
// by the path it was started with and leaves out the command; this one reads
// "Usage: tolvaris-cli COMMAND [options] ...".
void print_command_help(const QCommandLineParser& parser, const QString& command);

// False when SQLite reads the file but finds neither table a store has ever
// had: an empty file or another program's database. Opening it as a store
// would write a whole store layout into it. Files SQLite cannot read at all
// are left to the store, which reports them.
[[nodiscard]] bool may_hold_store(const QString& db_path);

// Prints "tolvaris-cli: MESSAGE" and a hint to standard error; returns 2.
int usage_error(const QString& message);

// A --wpm value: a whole number within the speaking-rate range, else nullopt.
[[nodiscard]] std::optional<int> parse_words_per_minute(const QString& text);
// Prints "tolvaris-cli: MESSAGE" to standard error; returns 1.
int failure(const QString& message);
// Runs one command with its arguments; an exception that escapes it becomes
// its one-line error and exit code 1, never a trace.
int run_guarded(int (*run)(const QStringList& args), const QStringList& args);

// Opens the existing card store of `directory` for a command that reads it.
// Throws std::runtime_error with the one-line message, the way out included,
// when the folder or its store is missing, empty, damaged or foreign.
[[nodiscard]] DocumentDatabase open_store_for_reading(const QString& directory);

} // namespace tolvaris::cli
