#pragma once

// Each command of tolvaris-cli takes its own arguments (the words after the
// command name) and returns the process exit code.

#include "cli/cli_common.h"

#include <QStringList>

namespace tolvaris::cli {

int run_debug(const QStringList& args);
int run_update(const QStringList& args);
int run_convert(const QStringList& args);
int run_cards(const QStringList& args);
int run_status(const QStringList& args);
int run_search(const QStringList& args);
int run_export(const QStringList& args);
int run_import(const QStringList& args);
int run_cache_info(const QStringList& args);
// A consistent copy of a store into a served folder, renamed into place.
int run_publish(const QStringList& args);
// The library server through the client: collections, search, cards, doc.
int run_remote(const QStringList& args);
int run_render(const QStringList& args);
// Keeps a folder's store current until interrupted.
int run_watch(const QStringList& args);
// Stored cards into a .docx without Word.
int run_send(const QStringList& args);
// The parse of a search-box text (debug query): groups, terms, FTS expressions.
Json run_debug_query(const QString& box_text);

} // namespace tolvaris::cli
