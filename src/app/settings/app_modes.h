#pragma once

// The window's modes as enums, and the defaults of every preference in one
// table. Settings-file texts and control labels are converted here, at the
// boundary, so the rest of the window never compares label texts.

#include "output/card_style_defaults.h"
#include "search/search_results.h"

#include <QString>

#include <optional>

namespace tolvaris {

// The program's version, shown in the title and on the About page.
inline constexpr const char* kAppVersion = "6.6";

// Where an output goes: "word", "cardmirror" or "both" in the settings file,
// "Word", "CardMirror" or "Both" in the settings dialog and the title.
enum class ProcessorMode { word, cardmirror, both };

[[nodiscard]] QString processor_name(ProcessorMode mode);  // "word", ...
[[nodiscard]] QString processor_label(ProcessorMode mode); // "Word", ...
// The settings value exactly as written; absent for any other text.
[[nodiscard]] std::optional<ProcessorMode> processor_from_name(const QString& name);
// A dialog label; "CardMirror" and "Both", anything else is Word.
[[nodiscard]] ProcessorMode processor_from_label(const QString& label);
[[nodiscard]] inline bool sends_to_word(ProcessorMode mode) {
    return mode != ProcessorMode::cardmirror;
}
[[nodiscard]] inline bool copies_for_cardmirror(ProcessorMode mode) {
    return mode != ProcessorMode::word;
}

// The "Find:" control: "Cards" and "All" search cards, "Blocks" heading blocks.
enum class FindScope { cards, all, blocks };

[[nodiscard]] QString find_scope_label(FindScope scope);
// "Cards", "All" or "Blocks"; anything else is Cards.
[[nodiscard]] FindScope find_scope_from_label(const QString& label);

// The "Sort By:" control's labels for the sort modes.
[[nodiscard]] QString sort_mode_label(SortMode mode); // "Relv", "Freq", "Date"

// Defaults of the settings file, used by the start-up, the save and the
// controls alike. The card's look (font, sizes, highlight, emphasis) comes
// from the renderings' own defaults, so the window and the outputs agree.
struct SettingsDefaults : CardStyleDefaults {
    static constexpr ProcessorMode kProcessor = ProcessorMode::word;
    static constexpr const char* kPalette = "Classic";
    static constexpr const char* kLegacyDarkPalette = "Catppuccin";
    static constexpr bool kReadModeDefault = false;
    static constexpr bool kPreviewApplyDark = true;
    static constexpr bool kHideDuplicates = true;
};

} // namespace tolvaris
