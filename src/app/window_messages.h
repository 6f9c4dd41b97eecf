#pragma once

// The texts the window shows the user (status line, database status, message
// boxes, the preview's notices), built in one place. Values taken from the
// user go in with one replacement pass, so a "%1" typed into a box stays as
// typed.

#include "app/app_modes.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvaris::messages {

// "Tolvaris' Library (v.6.6 BETA) — Word → 1AC.docx"
[[nodiscard]] QString window_title(const QString& version, ProcessorMode mode,
                                   const std::optional<QString>& word_document);
// "Mode: Both. Preview a card and press ` or Ctrl+C to paste to Word or copy for CardMirror."
[[nodiscard]] QString mode_changed(ProcessorMode mode);

// The database status label of a local folder.
[[nodiscard]] QString no_database_loaded();                 // no folder, or it is gone
[[nodiscard]] QString database_loaded(int docs, int cards); // its store is open
[[nodiscard]] QString no_database_found();                  // a folder without a store
[[nodiscard]] QString database_not_opened();                // a store that cannot be opened

// The preview's notice and the outputs' refusal for a result whose card the
// store no longer holds as it was found.
[[nodiscard]] QString card_changed();

// Under "No books found.": what a card search looked for and where.
//   [["nuclear", "war"], ["china"]], true ->
//   "Searched for “nuclear” and “war”, or “china”, in underlined and
//    highlighted text only. Terms match whole words: “nucl” does not find
//    “nuclear”."
[[nodiscard]] QString no_results_hint(const QList<QStringList>& or_groups, bool emphasized_only);

// The damaged store: the update's offer, its failure, and a search's refusal.
[[nodiscard]] QString damaged_store_question(const QString& store_path, const QString& aside_name);
[[nodiscard]] QString damaged_store_not_moved(const QString& store_path);
[[nodiscard]] QString damaged_store_search();

// A search box with more different terms than one search takes.
//   "Too many search terms: at most 64 different terms are searched at once."
[[nodiscard]] QString too_many_terms();

} // namespace tolvaris::messages
