#pragma once

// The one reading of a card that every rendering shares: the preview, the
// RTF document, the CardMirror HTML and the Word paste all walk the same body
// paragraphs and spans, and write the same citation paragraph, in their own
// markup.

#include "model/card.h"
#include "model/markdown_text.h"
#include "model/span_parser.h"

#include <QList>

#include <optional>

namespace tolvaris {

// The body of a card, read from its section markdown: the section text
// prepared, split into paragraphs, the tag and citation paragraphs skipped,
// each remaining paragraph read into spans. Spans with empty text are left
// out and every span's formats are normalised (highlight at least underlined).
// A paragraph of markup only ("[]{.underline}") has no spans but is kept.
struct CardBody {
    QList<QList<Span>> paragraphs;
    // The prepared section text holds highlighting ("{.mark}"): what read
    // mode keys on.
    bool has_highlight_markup = false;
};

[[nodiscard]] CardBody read_card_body(const SearchResult& result);

// The citation paragraph as written by the rich renderings: the citation
// pieces when at least one is bold (author and date); otherwise the whole
// citation as one bold piece, with carriage returns made spaces (from the
// pieces' joined texts, or the stripped citation_text when there are none);
// absent when the card has neither.
//   "**Smith 19** (Jane)" -> {"Smith 19", bold}, {" (Jane)", not bold}
//   citation_text "Smith 19 (Jane)" alone -> {"Smith 19 (Jane)", bold}
[[nodiscard]] std::optional<QList<CitationPiece>> read_card_citation(const SearchResult& result);

} // namespace tolvaris
