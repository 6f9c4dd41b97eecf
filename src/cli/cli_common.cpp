/*
 * Gives the commands their output, error reports, store opening and a QCoreApplication made on
 * demand. Output goes to stdout, line by line or through BufferedOutput; errors go to stderr, and
 * their functions return the matching exit code. A function that cannot go on throws, and
 * run_guarded turns the exception into one line and an exit code. ensure() finds the
 * LazyApplication through running_application, so that object must be alive when a command needs
 * the application.
 */
#include "cli/cli_common.h"

#include "model/diagnostics.h"
#include "model/read_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <cstring>
#include <exception>

namespace tolvaris::cli {

namespace {

void write_line(std::FILE* out, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    // Written by byte count, so a null character inside the text does not cut the line short.
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fputc('\n', out);
    std::fflush(out);
}

// Lets the static ensure() reach the object; set by the constructor and cleared by the destructor.
LazyApplication* running_application = nullptr;

} // namespace

// argc is held by reference because QCoreApplication keeps a reference to it, so the caller's
// variable must outlive this object.
LazyApplication::LazyApplication(int& argc, char** argv) : argc_(argc), argv_(argv) {
    running_application = this;
#ifdef Q_OS_WIN
    ensure(); // the arguments come from the wide command line, through the application
#endif
}

LazyApplication::~LazyApplication() {
    running_application = nullptr;
}

QStringList LazyApplication::arguments() const {
#ifdef Q_OS_WIN
    return QCoreApplication::arguments();
#else
    if (app_)
        return QCoreApplication::arguments();
    // What QCoreApplication would give: each argument decoded as the locale
    // says, and the QML debugger option it takes for itself left out.
    QStringList list;
    for (int idx = 0; idx < argc_; ++idx) {
        const char* arg = argv_[idx];
        // Index 0 is the program name and is kept whatever it looks like. One or two dashes count
        // the same: for "--qmljsdebugger=x" option starts at the second dash, and the 15
        // characters up to "=" match.
        if (idx > 0 && arg[0] == '-') {
            const char* option = arg[1] == '-' ? arg + 1 : arg;
            if (std::strncmp(option, "-qmljsdebugger=", 15) == 0)
                continue;
            // In the form without "=" the next argument is the option's value and is skipped with
            // it. As the last argument it has no value and stays in the list.
            if (std::strcmp(option, "-qmljsdebugger") == 0 && idx < argc_ - 1) {
                ++idx;
                continue;
            }
        }
        list.append(QString::fromLocal8Bit(arg));
    }
    return list;
#endif
}

void LazyApplication::ensure() {
    if (QCoreApplication::instance() != nullptr || running_application == nullptr)
        return;
    running_application->app_ =
        std::make_unique<QCoreApplication>(running_application->argc_, running_application->argv_);
    QCoreApplication::setApplicationName(QStringLiteral("tolvaris-cli"));
}

bool may_hold_store(const QString& db_path) {
    try {
        // Opened read-only, so the look neither creates nor changes the file. A missing file
        // throws and therefore counts as true.
        SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READONLY, 5000);
        SQLite::Statement query(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' "
                                    "AND name IN ('documents', 'cards')");
        // One of the two tables is enough: a count of 1 or 2 gives true, 0 gives false.
        return !query.executeStep() || query.getColumn(0).getInt() > 0;
    } catch (const SQLite::Exception&) {
        return true;
    }
}

void print_line(const QString& line) {
    write_line(stdout, line);
}

void print_json(const Json& value) {
    // Invalid UTF-8 cannot occur in text that came from QString, but replace
    // rather than throw should it ever happen.
    write_line(stdout, from_std(value.dump(2, ' ', false, Json::error_handler_t::replace)));
}

namespace {
constexpr size_t kOutputBufferBytes = 1 << 20;
} // namespace

BufferedOutput::BufferedOutput() : out_(stdout) {
    buffer_.reserve(kOutputBufferBytes);
}

BufferedOutput::~BufferedOutput() {
    flush();
}

void BufferedOutput::line(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    raw({bytes.constData(), static_cast<size_t>(bytes.size())});
    buffer_.push_back('\n');
}

void BufferedOutput::raw(std::string_view bytes) {
    // The bytes are added whole before the size is checked, so the buffer may grow past 1,048,576
    // bytes but no piece is split between two flushes.
    buffer_.append(bytes);
    if (buffer_.size() >= kOutputBufferBytes)
        flush();
}

// Lines sent through print_line meanwhile go straight to stdout, ahead of what still waits here.
// Flush first when mixing the two.
void BufferedOutput::flush() {
    if (!buffer_.empty())
        std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
    std::fflush(out_);
}

void reserve_stdout_for_json() {
    set_console_stream(stderr);
}

void print_command_help(const QCommandLineParser& parser, const QString& command) {
    LazyApplication::ensure();
    QString text = parser.helpText();
    const QString usage = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    // Only the program path is replaced, so the options after it stay. A help text that begins
    // differently is printed as it is.
    if (text.startsWith(usage))
        text.replace(0, usage.size(), QStringLiteral("Usage: tolvaris-cli ") + command);
    print_line(text);
}

std::optional<int> parse_words_per_minute(const QString& text) {
    bool numeric = false;
    // toInt refuses an empty text, "150.5" and numbers too large for int; the range is checked
    // afterwards.
    const int value = text.trimmed().toInt(&numeric);
    if (!numeric)
        return std::nullopt;
    return checked_words_per_minute(value);
}

// Error messages quote names and paths from outside (a folder, a cache file,
// a server): escaped, so the message stays one line that reads as written.
int usage_error(const QString& message) {
    // The message is an argument, not part of the format, so a percent sign in a file name prints
    // as itself.
    std::fprintf(stderr, "tolvaris-cli: %s\nTry 'tolvaris-cli --help'.\n",
                 printable_text(message).toUtf8().constData());
    return kExitUsage;
}

int failure(const QString& message) {
    std::fprintf(stderr, "tolvaris-cli: %s\n", printable_text(message).toUtf8().constData());
    return kExitFailure;
}

int run_guarded(int (*run)(const QStringList& args), const QStringList& args) {
    try {
        return run(args);
    } catch (const std::exception& error) {
        // what() is read as UTF-8, which is how open_store_for_reading writes its messages.
        // Exceptions not derived from std::exception pass through.
        return failure(QString::fromUtf8(error.what()));
    }
}

DocumentDatabase open_store_for_reading(const QString& directory) {
    if (!QFileInfo(directory).isDir())
        throw std::runtime_error(to_std(QStringLiteral("Directory not found: %1").arg(directory)));
    try {
        return DocumentDatabase::open_existing(directory);
    } catch (const StoreOpenError& error) {
        QString message = QString::fromUtf8(error.what());
        switch (error.reason()) {
        case StoreOpenError::Reason::Missing:
            // One arg call fills both places marked %1 with the folder.
            message = QStringLiteral("No database found in %1. Run 'tolvaris-cli update %1' first.")
                          .arg(directory);
            break;
        case StoreOpenError::Reason::Damaged:
            message += QStringLiteral("; 'tolvaris-cli update --rebuild %1' moves it aside and "
                                      "builds a new store")
                           .arg(directory);
            break;
        // For other reasons the store's own message stands unchanged.
        default:
            break;
        }
        throw std::runtime_error(to_std(message));
    }
}

} // namespace tolvaris::cli
