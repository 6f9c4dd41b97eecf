// libFuzzer target: arbitrary bytes, read as UTF-8, through the span parser
// and every markdown helper. Aborts when a span is empty or the spans hold
// more text than their input; the sanitizers catch the rest.

#include "model/markdown_text.h"
#include "model/span_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check_spans(const QString& input) {
    qsizetype total = 0;
    for (const tolvaris::Span& span : tolvaris::MarkdownSpanParser(input).parse()) {
        if (span.text.isEmpty())
            std::abort();
        total += span.text.size();
    }
    if (total > input.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvaris;
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    check_spans(input);
    check_spans(prepare_section_text(input));
    (void)strip_markdown_formatting(input);
    (void)strip_header_attributes(input);
    const QStringList paragraphs =
        normalize_md_paragraphs(prepare_section_text(normalize_paragraphs(input)));
    (void)skip_header_and_citation(paragraphs, clean_citation(input));
    SearchResult result;
    result.citation_md = input;
    result.full_section_text = input;
    (void)extract_citation_spans(result);
    result.citation_md.clear();
    (void)extract_citation_spans(result);
    return 0;
}
