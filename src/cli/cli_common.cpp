#include "cli/cli_common.h"

#include "model/diagnostics.h"

#include <QCoreApplication>

#include <cstdio>

namespace tolvaris::cli {

namespace {

void write_line(std::FILE* out, const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fputc('\n', out);
    std::fflush(out);
}

} // namespace

void print_line(const QString& line) {
    write_line(stdout, line);
}

void print_json(const Json& value) {
    // Invalid UTF-8 cannot occur in text that came from QString, but replace
    // rather than throw should it ever happen.
    write_line(stdout, from_std(value.dump(2, ' ', false, Json::error_handler_t::replace)));
}

void reserve_stdout_for_json() {
    set_console_stream(stderr);
}

void print_command_help(const QCommandLineParser& parser, const QString& command) {
    QString text = parser.helpText();
    const QString usage = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    if (text.startsWith(usage))
        text.replace(0, usage.size(), QStringLiteral("Usage: tolvaris-cli ") + command);
    print_line(text);
}

int usage_error(const QString& message) {
    std::fprintf(stderr, "tolvaris-cli: %s\nTry 'tolvaris-cli --help'.\n",
                 message.toUtf8().constData());
    return kExitUsage;
}

int failure(const QString& message) {
    std::fprintf(stderr, "tolvaris-cli: %s\n", message.toUtf8().constData());
    return kExitFailure;
}

} // namespace tolvaris::cli
