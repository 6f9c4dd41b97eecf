#pragma once

// Each command of tolvaris-cli takes its own arguments (the words after the
// command name) and returns the process exit code.

#include <QStringList>

namespace tolvaris::cli {

int run_debug(const QStringList& args);
int run_update(const QStringList& args);
int run_convert(const QStringList& args);
int run_cards(const QStringList& args);
int run_status(const QStringList& args);

} // namespace tolvaris::cli
