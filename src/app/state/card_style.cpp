#include "app/state/card_style.h"

#include <algorithm>

namespace tolvaris {

namespace {

struct SizeField {
    const char* key;
    int CardStyleValues::*field;
    int fallback;
};

constexpr SizeField kSizeFields[] = {
    {"size_tag", &CardStyleValues::size_tag, SettingsDefaults::kSizeTag},
    {"size_cite", &CardStyleValues::size_cite, SettingsDefaults::kSizeCite},
    {"size_underline", &CardStyleValues::size_underline, SettingsDefaults::kSizeUnderline},
    {"size_emphasis", &CardStyleValues::size_emphasis, SettingsDefaults::kSizeEmphasis},
    {"size_normal", &CardStyleValues::size_normal, SettingsDefaults::kSizeNormal},
};

const SizeField* size_field(const QString& key) {
    for (const SizeField& size : kSizeFields) {
        if (key == QLatin1String(size.key)) {
            return &size;
        }
    }
    return nullptr;
}

} // namespace

const QStringList& available_card_fonts() {
    static const QStringList fonts = {QStringLiteral("Segoe UI"), QStringLiteral("Arial"),
                                      QStringLiteral("Calibri"), QStringLiteral("Times New Roman")};
    return fonts;
}

const QStringList& card_size_keys() {
    static const QStringList keys = [] {
        QStringList all;
        for (const SizeField& size : kSizeFields) {
            all << QString::fromUtf8(size.key);
        }
        return all;
    }();
    return keys;
}

void CardStyle::load(const SettingsMap& saved) {
    auto get = [&saved](const char* key) { return saved.value(key, SettingsMap()); };
    auto flag = [&saved, &get](const char* key, bool fallback) {
        return saved.contains(key) ? truth_value(get(key)) : fallback;
    };
    CardStyleValues next;
    const QString font = string_value(get("font"));
    next.font = available_card_fonts().contains(font) ? font : next.font;
    const QString fallback_palette =
        QString::fromUtf8(truth_value(get("dark_mode")) ? SettingsDefaults::kLegacyDarkPalette
                                                        : SettingsDefaults::kPalette);
    next.palette_name = saved.contains("palette") ? string_value(get("palette"), fallback_palette)
                                                  : fallback_palette;
    next.read_mode_default = flag("read_mode_default", SettingsDefaults::kReadModeDefault);
    next.preview_apply_dark = flag("preview_apply_dark", SettingsDefaults::kPreviewApplyDark);
    for (const SizeField& size : kSizeFields) {
        next.*size.field = whole_number(get(size.key), size.fallback);
    }
    next.highlight_color =
        string_value(get("highlight_color"), QString::fromUtf8(SettingsDefaults::kHighlightColor));
    next.emphasis_box = flag("emphasis_box", SettingsDefaults::kEmphasisBox);
    next.emphasis_bold = flag("emphasis_bold", SettingsDefaults::kEmphasisBold);
    values_ = next;
    compute_colors();
    emit changed();
}

void CardStyle::save(SettingsMap& settings) const {
    set_setting(settings, "font", values_.font.toStdString());
    for (const SizeField& size : kSizeFields) {
        set_setting(settings, size.key, values_.*size.field);
    }
    set_setting(settings, "palette", values_.palette_name.toStdString());
    set_setting(settings, "read_mode_default", values_.read_mode_default);
    set_setting(settings, "preview_apply_dark", values_.preview_apply_dark);
    set_setting(settings, "highlight_color", values_.highlight_color.toStdString());
    set_setting(settings, "emphasis_box", values_.emphasis_box);
    set_setting(settings, "emphasis_bold", values_.emphasis_bold);
}

int CardStyle::size(const QString& key) const {
    const SizeField* size = size_field(key);
    return size == nullptr ? 0 : values_.*size->field;
}

bool CardStyle::set_size(const QString& key, int value) {
    const SizeField* size = size_field(key);
    if (size == nullptr) {
        return false;
    }
    set(size->field, std::clamp(value, SettingsDefaults::kSizeMin, SettingsDefaults::kSizeMax));
    return true;
}

void CardStyle::set_font(const QString& font) {
    if (available_card_fonts().contains(font)) {
        set(&CardStyleValues::font, font);
    }
}

void CardStyle::compute_colors() {
    const Palette& palette = palette_named(values_.palette_name);
    values_.dark_mode = palette.is_dark;
    values_.colors = palette.colors;
    values_.preview_colors = (values_.dark_mode && !values_.preview_apply_dark)
                                 ? palette_named(QStringLiteral("Classic")).colors
                                 : values_.colors;
    values_.search_highlight_colors = default_search_highlight_colors();
}

} // namespace tolvaris
