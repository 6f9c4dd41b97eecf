#pragma once

// The options of `search` and `remote search`, held once as data: both
// commands read their options from these tables and print their help from
// them, so the two cannot drift apart, and a manual page can be written by
// walking the same tables.

#include "model/search_request.h"

#include <QCommandLineParser>
#include <QString>

#include <array>
#include <optional>
#include <span>

namespace tolvaris::cli {

// One option of a command, as the command line reads it and help shows it.
struct CommandOption {
    const char* name;          // the long name without "--": "sort"
    const char* value_name;    // the value's name in help ("MODE"); nullptr for a switch
    const char* default_value; // nullptr when the option has none
    const char* help;          // one sentence
};

// The search options both commands take, in help order.
inline constexpr std::array<CommandOption, 6> kSearchOptions{{
    {"blocks", nullptr, nullptr, "Search pocket, hat and block headings."},
    {"all-text", nullptr, nullptr,
     "Search tag, citation and body instead of tag and emphasized text."},
    {"show-duplicates", nullptr, nullptr, "Keep cards with equal content apart."},
    {"sort", "MODE", "relevance", "relevance (default), frequency or date."},
    {"filter", "TEXT", nullptr, "Keep documents whose file name holds every word."},
    {"json", nullptr, nullptr, "Print the results as JSON."},
}};

// What `search` takes besides them. The numbers are those of
// model/read_time.h (a test holds them equal).
inline constexpr std::array<CommandOption, 1> kLocalSearchOptions{{
    {"wpm", "N", "250",
     "Speaking rate for the read time, 100 to 450 words per minute (default 250)."},
}};

// What `remote search` takes besides them.
inline constexpr std::array<CommandOption, 1> kRemoteSearchOptions{{
    {"db", "PATH", nullptr, "A database to search (repeatable; default every database)."},
}};

// Adds every option of `options` to `parser`.
void add_command_options(QCommandLineParser& parser, std::span<const CommandOption> options);

// The options as one line of prose: "--blocks, --sort MODE and --db PATH".
[[nodiscard]] QString option_summary(std::span<const CommandOption> first,
                                     std::span<const CommandOption> second = {});

// Reads kSearchOptions from a parsed command line into `request` (scope,
// emphasized_only, hide_duplicates, sort, file_filter); --json is the
// command's own to read. The error for the command line when --sort names no
// mode, prefixed with `command` ("search: --sort takes ...").
[[nodiscard]] std::optional<QString> read_search_options(const QCommandLineParser& parser,
                                                         const QString& command,
                                                         SearchRequest& request);

} // namespace tolvaris::cli
