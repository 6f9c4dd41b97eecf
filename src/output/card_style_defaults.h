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
    static constexpr const char* kFont = "Calibri";
    static constexpr int kSizeTag = 16;
    static constexpr int kSizeCite = 13;
    static constexpr int kSizeUnderline = 13;
    static constexpr int kSizeEmphasis = 13;
    static constexpr int kSizeNormal = 11;
    static constexpr int kSizeMin = 6; // the range a typed size is clamped to
    static constexpr int kSizeMax = 48;
    static constexpr const char* kHighlightColor = "#00FFEF";
    static constexpr bool kEmphasisBox = true;
    static constexpr bool kEmphasisBold = true;
    // The n-th matched term takes the n-th colour; every later term the last.
    static constexpr std::array<const char*, 6> kSearchHighlightColors = {
        "#bdbdbd", "#FDE68A", "#86EFAC", "#F9A8D4", "#93C5FD", "#A1A1AA"};
};

// The search-term colours above as the list the renderings take.
[[nodiscard]] inline QStringList default_search_highlight_colors() {
    QStringList colors;
    for (const char* color : CardStyleDefaults::kSearchHighlightColors)
        colors << QString::fromLatin1(color);
    return colors;
}

} // namespace tolvaris
