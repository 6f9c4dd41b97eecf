// tolvaris-cli: the engine without the window, for scripting, benchmarks and
// diagnostics. Every command prints human-readable text, or JSON with --json,
// and exits non-zero with a one-line error on bad input.

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/tool_program.h"

namespace {

using namespace tolvaris::cli;

// One row of the table below. `name` is compared with the first word of the command line,
// `synopsis` is printed unchanged, and `run` gets the words after the command name. Names must
// differ, because main stops at the first row that matches.
struct Command {
    const char* name;
    const char* synopsis;
    // Null for the commands tolvaris-cli-tools runs (see tool_program.h).
    int (*run)(const QStringList& args);
};

// One row per command; the synopsis lines make up --help.
const Command kCommands[] = {
    {"debug", "debug year|spans|strip|fingerprint|query TEXT   one pure helper, one JSON value",
     run_debug},
    {"update",
     "update DIR [--workers N] [--converter builtin|pandoc] [--rebuild]   index update with"
     " progress",
     nullptr},
    {"convert", "convert FILE.docx [--converter builtin|pandoc]   converted markdown on stdout",
     nullptr},
    {"cards", "cards FILE.md|FILE.docx [--json] [--converter builtin|pandoc]   the extracted cards",
     nullptr},
    {"status",
     "status DIR [--health] [--json]           counts, versions, checks and health of a store",
     run_status},
    {"search",
     "search DIR [--blocks] [--all-text] [--show-duplicates] [--sort MODE] [--filter TEXT]"
     " [--wpm N]"
     " [--json] TEXT   card or block search, search-box text as typed",
     run_search},
    {"export", "export DIR FILE [--collection NAME] [--json]   the store as a cache file to share",
     run_export},
    {"import",
     "import DIR FILE [--collection NAME] [--replace] [--json]   add a cache file's cards",
     run_import},
    {"publish",
     "publish DIR DEST [--json]                 DIR's store, whole, into the served folder DEST",
     run_publish},
    {"cache-info", "cache-info FILE [--json]                 a cache file's collection and counts",
     run_cache_info},
    {"remote",
     "remote --server URL --user NAME [--json] (collections | search [options] TEXT |"
     " cards DB:ID... | doc PATH OUT)   the library server;"
     " password from TOLVARIS_PASSWORD or standard input",
     nullptr},
    {"watch",
     "watch DIR [--once] [--rescan] [--interval SECONDS] [--settle MS] [--converter NAME]"
     "   keep DIR's store current until interrupted",
     nullptr},
    {"render",
     "render DIR CARD_ID --as plain|rtf|cardmirror|cfhtml|preview [--read-mode]"
     "   one stored card as the window renders it",
     run_render},
    {"send",
     "send DIR CARD_ID... --to FILE.docx [--highlight COLOR] [--json]   cards into a Word"
     " document, without Word (created when missing)",
     nullptr},
};

// The manual page is made from this text and each command's --help.
void print_help() {
    QString text = QStringLiteral(
        "Usage: tolvaris-cli COMMAND [ARGS]\n"
        "Builds, searches and shares the card store of a folder of Verbatim-style .docx\n"
        "evidence files, the store the window uses. Run 'tolvaris-cli COMMAND --help' for a\n"
        "command's options.\n\nCommands:\n");
    // The list is read from the table main dispatches on, in row order, so a new row appears in
    // the help without a change here. The exit codes below are plain text and have to be kept in
    // step by hand.
    for (const Command& command : kCommands)
        text += QStringLiteral("  ") + QString::fromUtf8(command.synopsis) + QLatin1Char('\n');
    text += QStringLiteral(
        "\nExit status:\n"
        "  0   success; for update, every document of the folder was read, with or without "
        "cards\n"
        "  1   the command failed (one 'tolvaris-cli: ...' line on standard error)\n"
        "  2   a bad command line\n"
        "  3   update and watch --once: a document, folder or file name of the folder could "
        "not be read, in this update or an earlier one\n");
    print_line(text.trimmed());
}

} // namespace

// Finds the row for the first word and makes that command's exit code the exit code of the
// process. A missing or unknown command ends as a usage error.
int main(int argc, char** argv) {
    const LazyApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The first argument is the program itself, so fewer than two means that no command was given;
    // at(1) below relies on this test.
    if (args.size() < 2)
        return usage_error(QStringLiteral("missing command"));
    const QString name = args.at(1);
    // Help is recognised only as the first word. In "tolvaris-cli watch --help" the first word is
    // "watch", so the option travels on to that command, which prints its own help.
    if (name == QLatin1String("--help") || name == QLatin1String("-h") ||
        name == QLatin1String("help")) {
        print_help();
        return 0;
    }
    for (const Command& command : kCommands) {
        if (name != QLatin1String(command.name))
            continue;
        // This test must come before the call below, which would otherwise be handed a null
        // function. The tools program gets the untouched argc and argv, command name included, not
        // the shortened list.
        if (command.run == nullptr)
            return run_in_tools_program(argc, argv);
        // mid(2) drops the program and the command name: "tolvaris-cli status DIR --json" reaches
        // run_status as "DIR" and "--json".
        return run_guarded(command.run, args.mid(2));
    }
    return usage_error(QStringLiteral("unknown command '%1'").arg(name));
}
