// libFuzzer target: arbitrary bytes, read as UTF-8, as a citation's markdown
// through the year parser. A year it gives is a plausible publication year
// (1900 to 2099; short forms such as "2k99" are taken as written); the
// sanitizers catch the rest.

#include "model/year_parse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString citation =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<int> year = tolvaris::parse_citation_year(citation);
    if (year && (*year < 1900 || *year > 2099))
        std::abort();
    return 0;
}
