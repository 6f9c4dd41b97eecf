#pragma once

// Plain-text form of a card: what "Copy (Plain)" puts on the clipboard and the
// text alternative beside richer clipboard formats.

#include "model/card.h"

#include <QString>

namespace tolvaris {

// The card as plain text: the tag, the citation and one empty line (only when
// the card has citation text), then each body paragraph on its own line.
//   Tag / Smith 19 (Jane) / "" / first paragraph / second paragraph
// Returns empty text for no card (nullptr). Whatever text the card holds is
// used as it is: a card whose section text is still empty gives tag and
// citation only.
[[nodiscard]] QString build_plain_text(const SearchResult* result);

} // namespace tolvaris
