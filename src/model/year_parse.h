#pragma once

// Reads the publication year of a card from its citation markdown: a ranked set
// of heuristics for the irregular citations of debate evidence.
//   "**Smith 19** (Jane Smith, professor of law)" -> 2019
//   "**Lee 20** (Tom Lee, published 3/4/2021)"   -> 2021 (a full date wins)
//   "**Diaz, n.d.** (Website, 2024)"             -> no year
// Thread-safe; the current year is read once per process.

#include <QString>

#include <optional>

namespace tolvaris {

// The number of this rule set. A store recomputes its years when the number it
// recorded is lower.
inline constexpr int YEAR_LOGIC_VERSION = 6;

[[nodiscard]] std::optional<int> parse_citation_year(const QString& citation_md);

// The calendar year the parser treats as current: the local clock's year, read
// once on first use and kept for the rest of the run.
[[nodiscard]] int current_year();

// Tests only: fixes the current year (e.g. 2026) for the rest of the process,
// so that worked examples stay true in every year. Call before parsing.
void set_current_year_for_testing(int year);

} // namespace tolvaris
