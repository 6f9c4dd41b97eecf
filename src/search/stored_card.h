#pragma once

// One stored card read by its id, as a search would give it, with its
// section markdown loaded: what the commands that render or send a card take.

#include "model/card.h"
#include "store/document_database.h"

#include <optional>

namespace tolvaris {

// Absent when the store has no card `card_id`.
[[nodiscard]] std::optional<SearchResult> load_stored_card(const DocumentDatabase& db,
                                                           qint64 card_id);

} // namespace tolvaris
