/*
 * Turns a search result into the body paragraphs and citation pieces that the renderings write
 * out. Section text is prepared, split into paragraphs, relieved of its tag and citation, and
 * parsed into spans; the citation comes from extracted pieces, with the plain citation text as the
 * fallback. No state is kept between calls.
 */
#include "output/card_walk.h"

#include <algorithm>

namespace tolvaris {

CardBody read_card_body(const SearchResult& result) {
    CardBody body;
    const QString prepared = prepare_section_text(result.full_section_text);
    // The whole prepared text is searched before any paragraph is skipped, so a mark that stands
    // only in the citation also sets the flag.
    body.has_highlight_markup = prepared.contains(QLatin1String("{.mark}"));
    const QStringList paragraphs = _skip_header_and_citation(_normalize_md_paragraphs(prepared),
                                                             clean_citation(result.citation_text));
    body.paragraphs.reserve(paragraphs.size());
    for (const QString& paragraph : paragraphs) {
        QList<Span> spans = MarkdownSpanParser(paragraph).parse();
        spans.removeIf([](const Span& span) { return span.text.isEmpty(); });
        for (Span& span : spans)
            span.formats = _normalize_formats(span.formats);
        body.paragraphs.append(std::move(spans));
    }
    return body;
}

std::optional<QList<CitationPiece>> read_card_citation(const SearchResult& result) {
    QList<CitationPiece> pieces = _extract_citation_spans(result);
    if (std::any_of(pieces.begin(), pieces.end(),
                    [](const CitationPiece& piece) { return piece.bold; }))
        return pieces;
    if (pieces.isEmpty() && result.citation_text.isEmpty())
        return std::nullopt;
    QString whole;
    if (pieces.isEmpty()) {
        whole = _strip_markdown_formatting(result.citation_text);
    } else {
        for (const CitationPiece& piece : pieces)
            whole += piece.text;
    }
    whole.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return QList<CitationPiece>{CitationPiece{whole, true}};
}

} // namespace tolvaris
