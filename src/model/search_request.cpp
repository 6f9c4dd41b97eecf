/*
 * Converts sort modes to names and back, with the spellings held only in sort_mode_name.
 */
#include "model/search_request.h"

namespace tolvaris {

std::optional<SortMode> sort_mode_from_name(const QString& name) {
    // A mode left out of this list cannot be found by its name.
    for (const SortMode mode : {SortMode::Relevance, SortMode::Frequency, SortMode::Date})
        if (name == sort_mode_name(mode))
            return mode;
    return std::nullopt;
}

QString sort_mode_name(SortMode mode) {
    switch (mode) {
    case SortMode::Frequency:
        return QStringLiteral("frequency");
    case SortMode::Date:
        return QStringLiteral("date");
    case SortMode::Relevance:
        break;
    }
    return QStringLiteral("relevance");
}

} // namespace tolvaris
