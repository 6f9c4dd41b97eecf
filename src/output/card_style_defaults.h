#pragma once

// The defaults of the preferences that shape how a card looks: the card font,
// the five text sizes, the highlight colour and the emphasis style, plus the
// fixed search-term colours. The card renderings start from them, and the
// window's settings table (`SettingsDefaults`) takes them over, so each value
// is written here and nowhere else.

#include <QString>
#include <QStringList>

#include <array>

namespace tolvaris {

struct CardStyleDefaults {
    static constexpr const char* font = "Calibri";
    static constexpr int size_tag = 16;
    static constexpr int size_cite = 13;
    static constexpr int size_underline = 13;
    static constexpr int size_emphasis = 13;
    static constexpr int size_normal = 11;
    static constexpr int size_min = 6; // the range a typed size is clamped to
    static constexpr int size_max = 48;
    static constexpr const char* highlight_color = "#00FFEF";
    static constexpr bool emphasis_box = true;
    static constexpr bool emphasis_bold = true;
    // The n-th matched term takes the n-th colour; every later term the last.
    static constexpr std::array<const char*, 6> search_highlight_colors = {
        "#bdbdbd", "#FDE68A", "#86EFAC", "#F9A8D4", "#93C5FD", "#A1A1AA"};
};

// The search-term colours above as the list the renderings take.
[[nodiscard]] inline QStringList default_search_highlight_colors() {
    QStringList colors;
    for (const char* color : CardStyleDefaults::search_highlight_colors)
        colors << QString::fromLatin1(color);
    return colors;
}

} // namespace tolvaris
