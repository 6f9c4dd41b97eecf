/*
 * Turns a card's section markdown into body paragraphs of formatted spans, and its citation into
 * pieces. The body text is prepared, split, rid of its tag and citation paragraphs and parsed one
 * paragraph at a time. The resulting views go to a callback, and read_card_body is that same walk
 * with a callback that copies them.
 */
#include "output/card_walk.h"

#include <algorithm>

namespace tolvaris {

void for_each_paragraph_spans(const QStringList& paragraphs,
                              const std::function<void(std::span<const SpanView>)>& on_paragraph) {
    MarkdownSpanParser parser;
    std::vector<SpanView> spans;
    for (const QString& paragraph : paragraphs) {
        parser.set_text(paragraph);
        // One vector serves every paragraph, so the spans handed to the callback are overwritten
        // in the next round.
        spans.clear();
        for (const SpanView& span : parser.parse_views()) {
            if (!span.text.isEmpty())
                spans.push_back(SpanView{span.text, normalize_formats(span.formats)});
        }
        on_paragraph(spans);
    }
}

bool for_each_body_paragraph(const SearchResult& result,
                             const std::function<void(std::span<const SpanView>)>& on_paragraph) {
    const QString prepared = prepare_section_text(result.full_section_text);
    // Looked up before the tag and citation paragraphs are skipped, so highlighting found only
    // there still counts.
    const bool has_highlight_markup = prepared.contains(QLatin1String("{.mark}"));
    for_each_paragraph_spans(skip_header_and_citation(normalize_md_paragraphs(prepared),
                                                      clean_citation(result.citation_text)),
                             on_paragraph);
    return has_highlight_markup;
}

CardBody read_card_body(const SearchResult& result) {
    CardBody body;
    body.has_highlight_markup =
        for_each_body_paragraph(result, [&body](std::span<const SpanView> spans) {
            QList<Span> paragraph;
            paragraph.reserve(static_cast<qsizetype>(spans.size()));
            // The views end with this call, so their text is copied into owned strings.
            for (const SpanView& span : spans)
                paragraph.append(Span{span.text.toString(), span.formats});
            body.paragraphs.append(std::move(paragraph));
        });
    return body;
}

std::optional<QList<CitationPiece>> read_card_citation(const SearchResult& result) {
    QList<CitationPiece> pieces = extract_citation_spans(result);
    if (std::any_of(pieces.begin(), pieces.end(),
                    [](const CitationPiece& piece) { return piece.bold; }))
        return pieces;
    if (pieces.isEmpty() && result.citation_text.isEmpty())
        return std::nullopt;
    // Pieces without a bold one also arrive here: "Smith 19" and " (Jane)" become the single bold
    // piece "Smith 19 (Jane)".
    QString whole;
    if (pieces.isEmpty()) {
        whole = strip_markdown_formatting(result.citation_text);
    } else {
        for (const CitationPiece& piece : pieces)
            whole += piece.text;
    }
    whole.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return QList<CitationPiece>{CitationPiece{whole, true}};
}

} // namespace tolvaris
