// libFuzzer target: arbitrary bytes, read as UTF-8, as one document's
// markdown through card extraction, which runs the span parser, the markdown
// helpers and the year parser on every card. A year it gives is a plausible
// publication year (1900 to 2099; short forms such as "2k99" are taken as
// written); the sanitizers catch the rest.

#include "index/index_builder.h"
#include "model/year_parse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString markdown =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const tolvaris::IndexBuilder kEngine;
    for (const tolvaris::ExtractedCard& card : kEngine.extract_cards(markdown)) {
        if (card.citation_year && (*card.citation_year < 1900 || *card.citation_year > 2099))
            std::abort();
    }
    return 0;
}
