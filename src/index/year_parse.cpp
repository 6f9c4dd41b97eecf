// Placeholder: the year parser is being written.
#include "index/year_parse.h"

namespace tolvaris {
std::optional<int> _parse_citation_year(const QString&) { return std::nullopt; }
int current_year() { return 2026; }
void set_current_year_for_testing(int) {}
} // namespace tolvaris
