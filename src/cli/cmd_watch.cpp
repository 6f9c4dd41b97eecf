// tolvaris-cli watch DIR: keeps the card store of DIR current with its
// documents until interrupted, one index update per settled change.

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "index/folder_watcher.h"
#include "index/index_update.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <memory>
#include <optional>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tolvaris::cli {
namespace {

// Set by Ctrl+C (or a termination request): the running update stops before
// its next document is stored, and the watch ends.
std::atomic_bool stop_requested{false};
// The handler below can interrupt the program at almost any point, so the flag must be lock free:
// waiting there for a lock that the interrupted code holds would hang the process.
static_assert(std::atomic_bool::is_always_lock_free);

#ifndef Q_OS_WIN
// The signal handler wakes the event loop through this pipe, so an idle
// watch needs no timer.
int stop_pipe[2] = {-1, -1};
#endif

// Does no more than an atomic store and a write(), because a signal handler may only use
// async-signal-safe calls; a Qt call here could deadlock or corrupt state. The flag is set before
// the byte is sent, so code woken by the byte finds it already set.
extern "C" void on_stop_signal(int /*signal*/) {
    stop_requested = true;
#ifndef Q_OS_WIN
    const char byte = 1;
    // When the pipe is full this write fails without harm, since unread bytes are then already
    // waiting to wake the loop.
    [[maybe_unused]] const ssize_t written = ::write(stop_pipe[1], &byte, 1);
#endif
}

// Ends `loop` once a stop was requested.
class StopListener {
public:
    // The pipe and its notifier are set up before the handlers are installed, so the first Ctrl+C
    // already has a descriptor to write to. Pipe and handlers belong to the whole process, so only
    // one listener may exist at a time, and `loop` must outlive it.
    explicit StopListener(QEventLoop& loop) {
#ifndef Q_OS_WIN
        if (::pipe(stop_pipe) == 0) {
            ::fcntl(stop_pipe[1], F_SETFL, O_NONBLOCK);
            // The byte is not read back, so the pipe stays readable: a signal that arrives shortly
            // before the loop starts still ends it once it runs.
            notifier_ = std::make_unique<QSocketNotifier>(stop_pipe[0], QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, &loop,
                             [&loop] { loop.quit(); });
        }
#else
        // No pipe to wake the loop: look four times a second.
        poll_.callOnTimeout(&loop, [&loop] {
            if (stop_requested)
                loop.quit();
        });
        poll_.start(250);
#endif
        std::signal(SIGINT, on_stop_signal);
        std::signal(SIGTERM, on_stop_signal);
    }
    ~StopListener() {
        // From here on a further Ctrl+C has its default effect again and ends the process at once.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
    StopListener(const StopListener&) = delete;
    StopListener& operator=(const StopListener&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer poll_;
};

struct WatchOptions {
    QString directory;
    bool once = false;
    FolderWatcher::Options watcher;
    ConverterKind converter = ConverterKind::builtin;
};

// Returns an exit code when the command is finished here, either 0 after --help or that of a usage
// error, and nullopt when `options` is complete and the watch may start. After an error `options`
// may be partly filled, so the caller must not use it.
std::optional<int> parse_watch_options(const QStringList& args, WatchOptions& options) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Keeps the card store of DIR current: each change to its documents, once settled, "
        "runs the index update. Ctrl+C ends it between two documents."));
    parser.addHelpOption();
    const QCommandLineOption once(QStringLiteral("once"),
                                  QStringLiteral("wait for the next change, update and exit"));
    const QCommandLineOption rescan(
        QStringLiteral("rescan"),
        QStringLiteral("look for changes by rescanning instead of change notification"));
    const QCommandLineOption interval(
        QStringLiteral("interval"),
        QStringLiteral("seconds between rescans where notification is not used (default 300)"),
        QStringLiteral("SECONDS"), QStringLiteral("300"));
    const QCommandLineOption settle(
        QStringLiteral("settle"),
        QStringLiteral("milliseconds without change before an update (default 1000)"),
        QStringLiteral("MS"), QStringLiteral("1000"));
    const QCommandLineOption converter(QStringLiteral("converter"),
                                       QStringLiteral("builtin (default) or pandoc"),
                                       QStringLiteral("NAME"), QStringLiteral("builtin"));
    parser.addOptions({once, rescan, interval, settle, converter});
    parser.addPositionalArgument(QStringLiteral("DIR"),
                                 QStringLiteral("the folder of .docx documents"));
    // parse() leaves errors and --help to the code below, where process() would print and exit by
    // itself. It takes the first word for the program name, so one is put in front of the
    // arguments.
    if (!parser.parse(QStringList{QStringLiteral("tolvaris-cli watch")} + args))
        return usage_error(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        print_command_help(parser, QStringLiteral("watch"));
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return usage_error(QStringLiteral("watch takes exactly one DIR"));
    // Absolute, as update makes it: stored paths are formed from it.
    options.directory = QDir(positional.first()).absolutePath();
    options.once = parser.isSet(once);
    options.watcher.use_notification = !parser.isSet(rescan);
    bool numeric = false;
    const int seconds = parser.value(interval).toInt(&numeric);
    // The range is tested before the multiplication below: 86400 s becomes 86,400,000 ms, which
    // fits an int, while 3,000,000 s would overflow it.
    if (!numeric || seconds < 1 || seconds > 86400)
        return usage_error(QStringLiteral("--interval takes a number of seconds from 1 to 86400"));
    options.watcher.rescan_interval_ms = seconds * 1000;
    const int quiet_ms = parser.value(settle).toInt(&numeric);
    if (!numeric || quiet_ms < 50 || quiet_ms > 60000)
        return usage_error(QStringLiteral("--settle takes milliseconds from 50 to 60000"));
    options.watcher.settle_ms = quiet_ms;
    const std::optional<ConverterKind> kind = parse_converter_name(parser.value(converter));
    if (!kind)
        return usage_error(QStringLiteral("--converter takes builtin or pandoc"));
    options.converter = *kind;
    return std::nullopt;
}

// Runs one update and prints its outcome as one line; returns its exit code.
int update_once(const WatchOptions& options) {
    // Failure stands until a message says otherwise, so an update that ends without reporting
    // db_complete is not taken for a success.
    int exit_code = kExitFailure;
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    run_index_update(
        options.directory,
        [&](const UpdateMessage& message) {
            if (message.kind == QLatin1String("db_error")) {
                print_line(time + QStringLiteral(" Database update failed: ") + message.text);
                exit_code = kExitFailure;
            } else if (message.kind == QLatin1String("db_complete")) {
                print_line(time + QLatin1Char(' ') + message.text);
                exit_code = message.skipped > 0 ? kExitSkipped : 0;
            }
        },
        &stop_requested, 0, options.converter);
    return exit_code;
}

} // namespace

int run_watch(const QStringList& args) {
    WatchOptions options;
    if (const std::optional<int> exit_code = parse_watch_options(args, options))
        return *exit_code;
    if (!QFileInfo(options.directory).isDir())
        return failure(QStringLiteral("Directory not found: %1").arg(options.directory));
    if (options.converter == ConverterKind::pandoc) {
        const PandocCheck pandoc = check_pandoc();
        if (!pandoc.ok)
            return failure(pandoc.message);
    }
    QEventLoop loop;
    // Declared after `loop`, so it is destroyed before the loop it refers to, and ahead of the
    // first update, so Ctrl+C is already handled while that update runs.
    const StopListener stop(loop);
    int exit_code = 0;
    bool folder_gone = false;
    FolderWatcher watcher(
        options.directory, options.watcher,
        [&](const FolderChange&) {
            // Each update replaces the exit code of the one before. The stop flag is tested again
            // because Ctrl+C may have cut this update short.
            exit_code = update_once(options);
            if (options.once || stop_requested)
                loop.quit();
        },
        [&] {
            folder_gone = true;
            loop.quit();
        });
    print_line(QStringLiteral("Watching %1 by %2")
                   .arg(QDir::toNativeSeparators(options.directory), watcher.mode_text()));
    // What changed while nobody watched is stored first.
    if (!options.once)
        exit_code = update_once(options);
    // quit() does nothing to a loop that is not running yet, so a stop during the first update has
    // to be caught here.
    if (!stop_requested)
        loop.exec();
    if (folder_gone)
        return failure(QStringLiteral("The folder %1 was removed or moved; stopped watching")
                           .arg(QDir::toNativeSeparators(options.directory)));
    if (stop_requested)
        print_line(QStringLiteral("Stopped watching."));
    // Without --once an interrupted watch is a normal end and gives 0, even if its last update
    // failed. With --once the code is that of the update, or 0 when Ctrl+C came before any change.
    return options.once ? exit_code : 0;
}

} // namespace tolvaris::cli
