/*
 * Connects the option tables with the command-line parser, the help prose and the search request.
 * A command first registers its tables with the parser, then parses, and only then has the values
 * read into a request; the reader looks options up by name, so those names must match the table
 * entries.
 */
#include "cli/search_options.h"

#include <QStringList>

namespace tolvaris::cli {

namespace {

// A null table entry becomes an empty string, which QCommandLineOption takes as "no value" for the
// value name, making the option a switch.
QString text(const char* chars) {
    return chars == nullptr ? QString() : QString::fromUtf8(chars);
}

QString name_of(const CommandOption& option) {
    return text(option.name);
}

} // namespace

void add_command_options(QCommandLineParser& parser, std::span<const CommandOption> options) {
    for (const CommandOption& option : options)
        parser.addOption(QCommandLineOption(name_of(option), text(option.help),
                                            text(option.value_name), text(option.default_value)));
}

QString option_summary(std::span<const CommandOption> first,
                       std::span<const CommandOption> second) {
    QStringList parts;
    for (const std::span<const CommandOption> options : {first, second})
        for (const CommandOption& option : options)
            parts.append(QStringLiteral("--") + name_of(option) +
                         (option.value_name == nullptr
                              ? QString()
                              : QLatin1Char(' ') + text(option.value_name)));
    // Returning here keeps takeLast() off an empty list and gives a single option without "and".
    if (parts.size() < 2)
        return parts.join(QString());
    const QString last = parts.takeLast();
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

std::optional<QString> read_search_options(const QCommandLineParser& parser, const QString& command,
                                           SearchRequest& request) {
    request.scope =
        parser.isSet(QStringLiteral("blocks")) ? SearchScope::blocks : SearchScope::cards;
    request.emphasized_only = !parser.isSet(QStringLiteral("all-text"));
    request.hide_duplicates = !parser.isSet(QStringLiteral("show-duplicates"));
    request.file_filter = parser.value(QStringLiteral("filter"));
    const QString sort = parser.value(QStringLiteral("sort"));
    const std::optional<SortMode> mode = sort_mode_from_name(sort);
    // On this error the other fields of `request` are already set while `sort` keeps its old
    // value, so the caller should drop the request.
    if (!mode)
        return QStringLiteral("%1: --sort takes relevance, frequency or date, not '%2'")
            .arg(command, sort);
    request.sort = *mode;
    return std::nullopt;
}

} // namespace tolvaris::cli
