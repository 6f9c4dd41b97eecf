#pragma once

// The symbol fonts whose characters stand for other Unicode characters:
// Symbol (Greek and mathematics), Wingdings, Wingdings 2, Wingdings 3 and
// Webdings (pictographs). Word writes their characters either as a w:sym
// element or as text in a run set in that font, with codes 20-FF or the same
// codes moved to the private-use area F020-F0FF.

#include <string_view>

namespace tolvaris {

struct SymbolFont;

// The symbol font of that name (in any case), or null for any other font.
[[nodiscard]] const SymbolFont* find_symbol_font(std::string_view name);

// The Unicode character that `code` shows in `font`. A code the font does not
// map, or any code when `font` is null, keeps its character; a private-use
// code F020-F0FF then comes back as the code it stands for (F04C as "L").
[[nodiscard]] char32_t symbol_character(const SymbolFont* font, char32_t code);

} // namespace tolvaris
