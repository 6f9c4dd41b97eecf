// tolvaris-cli-tools: the tolvaris-cli commands that convert documents or
// reach a library server. tolvaris-cli hands these commands over to it with
// the command line unchanged, so a user only ever types tolvaris-cli; see
// tool_program.h for why they live apart.

#include "cli/cli_common.h"
#include "cli/commands.h"

#include <QCoreApplication>

namespace {

using namespace tolvaris::cli;

struct ToolCommand {
    const char* name;
    int (*run)(const QStringList& args);
};

const ToolCommand kToolCommands[] = {
    {"update", run_update}, {"convert", run_convert}, {"cards", run_cards},
    {"remote", run_remote}, {"watch", run_watch},     {"send", run_send},
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolvaris-cli"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return usage_error(QStringLiteral("missing command"));
    const QString name = args.at(1);
    for (const ToolCommand& command : kToolCommands)
        if (name == QLatin1String(command.name))
            return run_guarded(command.run, args.mid(2));
    return usage_error(QStringLiteral("unknown command '%1'").arg(name));
}
