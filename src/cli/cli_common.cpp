#include "cli/cli_common.h"

#include <cstdio>

namespace tolvaris::cli {

void print_line(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void print_json(const Json& value) {
    // Invalid UTF-8 cannot occur in text that came from QString, but replace
    // rather than throw should it ever happen.
    print_line(from_std(value.dump(2, ' ', false, Json::error_handler_t::replace)));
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
