#include "cli/cli_common.h"

#include <QCoreApplication>

#include <cstdio>

// dup, dup2, fileno and fdopen: POSIX, and in <io.h> on Windows.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tolvaris::cli {

namespace {

// Where print_json writes: standard output, or its saved descriptor once
// reserve_stdout_for_json has pointed descriptor 1 at standard error.
std::FILE* json_out = nullptr;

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
    write_line(json_out ? json_out : stdout,
               from_std(value.dump(2, ' ', false, Json::error_handler_t::replace)));
}

namespace {
constexpr size_t kOutputBufferBytes = 1 << 20;
} // namespace

BufferedOutput::BufferedOutput(bool json) : out_(json && json_out ? json_out : stdout) {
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
    buffer_.append(bytes);
    if (buffer_.size() >= kOutputBufferBytes)
        flush();
}

void BufferedOutput::flush() {
    if (!buffer_.empty())
        std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
    std::fflush(out_);
}

void reserve_stdout_for_json() {
    if (json_out)
        return;
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    std::FILE* out = saved >= 0 ? fdopen(saved, "w") : nullptr;
    // Without a second descriptor, leave everything on standard output.
    if (!out)
        return;
    if (dup2(fileno(stderr), fileno(stdout)) < 0) {
        std::fclose(out);
        return;
    }
    json_out = out;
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
