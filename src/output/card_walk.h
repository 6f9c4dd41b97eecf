#pragma once

// The one reading of a card that every rendering shares: the preview, the
// RTF document, the CardMirror HTML and the Word paste all walk the same body
// paragraphs and spans, and write the same citation paragraph, in their own
// markup.

#include "model/card.h"
#include "model/markdown_text.h"
#include "model/span_parser.h"

#include <QList>

#include <functional>
#include <optional>
#include <span>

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

// The same walk without copying a span's text: `on_paragraph` is called for
// each body paragraph in order with its spans, which are valid during the
// call only. Returns has_highlight_markup. For renderers that write a queue
// of long cards, where a copy of every span shows.
bool for_each_body_paragraph(const SearchResult& result,
                             const std::function<void(std::span<const SpanView>)>& on_paragraph);

// The spans of each of `paragraphs` (prepared markdown, one paragraph each),
// read as the body walk above reads them: empty spans left out, formats
// normalised. For a renderer that chooses its paragraphs itself.
void for_each_paragraph_spans(const QStringList& paragraphs,
                              const std::function<void(std::span<const SpanView>)>& on_paragraph);

// The citation paragraph as written by the rich renderings: the citation
// pieces when at least one is bold (author and date); otherwise the whole
// citation as one bold piece, with carriage returns made spaces (from the
// pieces' joined texts, or the stripped citation_text when there are none);
// absent when the card has neither.
//   "**Smith 19** (Jane)" -> {"Smith 19", bold}, {" (Jane)", not bold}
//   citation_text "Smith 19 (Jane)" alone -> {"Smith 19 (Jane)", bold}
[[nodiscard]] std::optional<QList<CitationPiece>> read_card_citation(const SearchResult& result);

} // namespace tolvaris
