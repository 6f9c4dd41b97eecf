#include "app/settings/palettes.h"

#include <array>

namespace tolvaris {

namespace {

// One row per palette: is_dark, then the colours in palette_color_keys() order.
struct PaletteRow {
    const char* name;
    bool is_dark;
    std::array<const char*, 31> colors;
};

constexpr std::array<PaletteRow, 9> kPaletteRows = {{
    {"Classic", false, {"#F0EAD6", "#1A1A2E", "#FAFAFA", "#070606", "#FFFFFF", "#1A1A2E", "#E8EAF0",
                        "#D1D5DB", "#DBEAFE", "#D1D5DB", "#00FFEF", "#800000", "#6B7280", "#6B7280",
                        "#374151", "#059669", "#D97706", "#3B82F6", "#2563EB", "#F3F4F6", "#FAFAFA",
                        "#E5E7EB", "#E8E2D0", "#3B82F6", "#FFFFFF", "#1F2937", "#FFFFFF", "#F3E8D0",
                        "#6B5332", "#EF4444", "#FFFFFF"}},
    {"Catppuccin",
     true,
     {"#1E1E2E", "#E4E4E7", "#181825", "#E4E4E7", "#2A2A3C", "#E4E4E7", "#313145", "#45475A",
      "#2E3A52", "#45475A", "#00FFEF", "#F38BA8", "#9399B2", "#9399B2", "#BAC2DE", "#4ADE80",
      "#FBBF24", "#89B4FA", "#74A0F0", "#1E1E2E", "#181825", "#313145", "#252536", "#89B4FA",
      "#11111B", "#45475A", "#E4E4E7", "#585B70", "#E4E4E7", "#F38BA8", "#11111B"}},
    {"True Dark",
     true,
     {"#0A0A0A", "#E0E0E0", "#000000", "#D4D4D4", "#1A1A1A", "#E0E0E0", "#222222", "#333333",
      "#1A2744", "#333333", "#00FFEF", "#FF6B6B", "#808080", "#808080", "#AAAAAA", "#4ADE80",
      "#FBBF24", "#5B9BD5", "#4A8AC4", "#0D0D0D", "#000000", "#222222", "#141414", "#5B9BD5",
      "#000000", "#333333", "#E0E0E0", "#404040", "#E0E0E0", "#E74C3C", "#FFFFFF"}},
    {"Ocean", true, {"#0F2027", "#E0F0FF", "#0A1A24", "#D4E8F5", "#162D3A", "#E0F0FF", "#1A3A4A",
                     "#245060", "#1B4D6E", "#1E4050", "#00FFEF", "#FF8A80", "#7BA8C4", "#7BA8C4",
                     "#A0C8E0", "#4ADE80", "#FFD93D", "#00BCD4", "#00ACC1", "#0F2027", "#0A1A24",
                     "#1A3A4A", "#142830", "#00BCD4", "#0A1A24", "#1E4050", "#E0F0FF", "#245060",
                     "#E0F0FF", "#FF5252", "#FFFFFF"}},
    {"High Contrast",
     true,
     {"#000000", "#FFFFFF", "#000000", "#FFFFFF", "#1A1A1A", "#FFFFFF", "#333333", "#555555",
      "#003366", "#FFFFFF", "#00FFFF", "#FF4444", "#CCCCCC", "#CCCCCC", "#DDDDDD", "#00FF00",
      "#FFFF00", "#4488FF", "#2266DD", "#111111", "#000000", "#555555", "#1A1A1A", "#4488FF",
      "#000000", "#666666", "#FFFFFF", "#444444", "#FFFFFF", "#FF4444", "#FFFFFF"}},
    {"Lamplight",
     true,
     {"#1C1410", "#E8D5C4", "#16100C", "#E0CCBB", "#2A1F18", "#E8D5C4", "#332820", "#443528",
      "#3D2E20", "#443528", "#F0C040", "#E07050", "#A08878", "#A08878", "#C0A898", "#7DC47D",
      "#E0A030", "#D4883C", "#C07830", "#1C1410", "#16100C", "#332820", "#241C14", "#D4883C",
      "#16100C", "#443528", "#E8D5C4", "#553E2E", "#E8D5C4", "#E07050", "#16100C"}},
    {"Academia", true, {"#312229", "#d5c5ae", "#2A1C22", "#d5c5ae", "#3D2B33", "#d5c5ae", "#54101d",
                        "#6B1A28", "#47596f", "#54101d", "#b18653", "#b18653", "#9A8B78", "#9A8B78",
                        "#c4b49e", "#7DC47D", "#b18653", "#47596f", "#5A6D82", "#312229", "#2A1C22",
                        "#54101d", "#3A2530", "#47596f", "#d5c5ae", "#54101d", "#d5c5ae", "#3D2B33",
                        "#d5c5ae", "#b18653", "#312229"}},
    {"Verer Ovezerurod",
     true,
     {"#302B33", "#ECEBE6", "#282328", "#ECEBE6", "#3A343E", "#ECEBE6", "#433D48", "#544D5A",
      "#4A3048", "#433D48", "#874A82", "#B77A73", "#C69C84", "#C69C84", "#DACED0", "#C69C84",
      "#B77A73", "#874A82", "#9A5D95", "#302B33", "#282328", "#433D48", "#383240", "#874A82",
      "#ECEBE6", "#433D48", "#ECEBE6", "#544D5A", "#ECEBE6", "#B77A73", "#302B33"}},
    {"Redvane", true, {"#0A0A0A", "#FFFFFF", "#000000", "#FFFFFF", "#1A1A1A", "#FFFFFF", "#5E0009",
                       "#7A0010", "#3A0006", "#333333", "#FF3040", "#FF4444", "#999999", "#999999",
                       "#CCCCCC", "#4ADE80", "#FBBF24", "#5E0009", "#7A0010", "#0D0D0D", "#000000",
                       "#2A0004", "#140002", "#5E0009", "#FFFFFF", "#333333", "#FFFFFF", "#222222",
                       "#FFFFFF", "#FF2020", "#FFFFFF"}},
}};
const std::array<Palette, kPaletteRows.size()>& all_palettes();

} // namespace

const QStringList& palette_color_keys() {
    static const QStringList kKeys = {QStringLiteral("chrome_bg"),
                                      QStringLiteral("chrome_fg"),
                                      QStringLiteral("pane_bg"),
                                      QStringLiteral("pane_fg"),
                                      QStringLiteral("entry_bg"),
                                      QStringLiteral("entry_fg"),
                                      QStringLiteral("button_bg"),
                                      QStringLiteral("button_active"),
                                      QStringLiteral("result_selected_bg"),
                                      QStringLiteral("border"),
                                      QStringLiteral("turquoise_highlight"),
                                      QStringLiteral("maroon"),
                                      QStringLiteral("breadcrumb_fg"),
                                      QStringLiteral("citation_fg"),
                                      QStringLiteral("cite_short_fg"),
                                      QStringLiteral("db_ready"),
                                      QStringLiteral("db_stale"),
                                      QStringLiteral("accent"),
                                      QStringLiteral("accent_hover"),
                                      QStringLiteral("shade_even"),
                                      QStringLiteral("shade_odd"),
                                      QStringLiteral("separator"),
                                      QStringLiteral("group_bg"),
                                      QStringLiteral("badge_doc_bg"),
                                      QStringLiteral("badge_doc_fg"),
                                      QStringLiteral("badge_parent_bg"),
                                      QStringLiteral("badge_parent_fg"),
                                      QStringLiteral("badge_folder_bg"),
                                      QStringLiteral("badge_folder_fg"),
                                      QStringLiteral("badge_freq_bg"),
                                      QStringLiteral("badge_freq_fg")};
    return kKeys;
}

namespace {

const std::array<Palette, kPaletteRows.size()>& all_palettes() {
    static const std::array<Palette, kPaletteRows.size()> kPalettes = [] {
        std::array<Palette, kPaletteRows.size()> built;
        const QStringList& keys = palette_color_keys();
        for (std::size_t row_idx = 0; row_idx < kPaletteRows.size(); ++row_idx) {
            const PaletteRow& row = kPaletteRows[row_idx];
            Palette& palette = built[row_idx];
            palette.name = QString::fromUtf8(row.name);
            palette.is_dark = row.is_dark;
            for (qsizetype key_idx = 0; key_idx < keys.size(); ++key_idx) {
                palette.colors.insert(keys[key_idx], QString::fromUtf8(row.colors[key_idx]));
            }
        }
        return built;
    }();
    return kPalettes;
}

} // namespace

const QStringList& palette_names() {
    static const QStringList kNames = [] {
        QStringList list;
        for (const Palette& palette : all_palettes()) {
            list.append(palette.name);
        }
        return list;
    }();
    return kNames;
}

const Palette& palette_named(const QString& name) {
    for (const Palette& palette : all_palettes()) {
        if (palette.name == name) {
            return palette;
        }
    }
    return all_palettes().front();
}

bool is_palette_name(const QString& name) {
    return palette_names().contains(name);
}

} // namespace tolvaris
