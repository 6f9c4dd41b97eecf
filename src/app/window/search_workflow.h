#pragma once

// The parts of the search workflow that need no window: the Enter rhythm of
// the search and filter boxes, and the local search worker.

#include "app/settings/app_modes.h"
#include "app/window/result_list.h"
#include "app/window/result_queue.h"
#include "model/card.h"
#include "model/search_request.h"
#include "search/search_query.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tolvaris {

class DocumentDatabase;
class StoreFrequencies;

// What one Enter in a box does. The user types a segment and presses Enter to
// get a "; " separator, types the next one, and presses Enter again without
// typing to run the action:
//   "nuclear" Enter -> "nuclear; "   "nuclear; war" Enter -> "nuclear; war; "
//   "nuclear; war; " Enter (unchanged) -> "nuclear; war", action runs
struct EnterStep {
    QString box_text; // what the box holds afterwards
    bool run_action = false;
};

// `remembered` is the box's text at its last separating Enter; it is updated
// (set or forgotten) here.
[[nodiscard]] EnterStep box_enter_step(const QString& box_text, std::optional<QString>& remembered);

// The box's text for reading: trimmed, the hint text counting as empty, and
// typographic double quotes (“ ” „ ‟ ″) read as the straight quote the query
// language knows, so a pasted “nuclear war” is a phrase as typed.
[[nodiscard]] QString box_text_without_hint(const QString& box_text, const QString& hint_text);

// Everything a local search needs, read on the UI thread when it starts.
struct LocalSearchRequest {
    std::shared_ptr<const DocumentDatabase> db;
    // The store's kept fingerprint counts; null counts them per search.
    std::shared_ptr<const StoreFrequencies> frequencies;
    SearchRequest search;
};

// Block search or card search, as the request's scope says; the hits as
// results, in search order (a card search's kept compact). Store errors are
// thrown.
[[nodiscard]] ResultList run_local_search(const LocalSearchRequest& request);

// The worker body: runs the search and posts exactly one message, "complete"
// with the results or "error" with the error text, tagged with `search_number`.
void _perform_search(LocalSearchRequest request, std::shared_ptr<ResultQueue> queue,
                     quint64 search_number);

} // namespace tolvaris
