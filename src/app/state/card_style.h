#pragma once

// The look of cards and of the window: the card font and sizes, the
// highlight colour and the emphasis options, the palette and its colours, and
// how the preview treats a dark palette. Read from and written to the
// settings file here and nowhere else.

#include "app/settings/app_modes.h"
#include "app/settings/palettes.h"
#include "app/settings/settings_file.h"
#include "app/state/state_owner.h"

#include <QString>
#include <QStringList>

namespace tolvaris {

struct CardStyleValues {
    QString font = QString::fromUtf8(SettingsDefaults::kFont); // the card font
    int size_tag = SettingsDefaults::kSizeTag;
    int size_cite = SettingsDefaults::kSizeCite;
    int size_underline = SettingsDefaults::kSizeUnderline;
    int size_emphasis = SettingsDefaults::kSizeEmphasis;
    int size_normal = SettingsDefaults::kSizeNormal;
    QString highlight_color = QString::fromUtf8(SettingsDefaults::kHighlightColor);
    bool emphasis_box = SettingsDefaults::kEmphasisBox;
    bool emphasis_bold = SettingsDefaults::kEmphasisBold;
    QString palette_name = QString::fromUtf8(SettingsDefaults::kPalette);
    ColorMap colors;         // the palette's colours
    ColorMap preview_colors; // the preview's: Classic when a dark palette is kept light
    bool dark_mode = false;
    QStringList search_highlight_colors;
    bool read_mode_default = SettingsDefaults::kReadModeDefault;
    bool preview_apply_dark = SettingsDefaults::kPreviewApplyDark;
};

// The card font choices, the first being the default.
[[nodiscard]] const QStringList& available_card_fonts();
// The five size keys of the settings file ("size_tag", ...).
[[nodiscard]] const QStringList& card_size_keys();

class CardStyle : public StateOwner<CardStyleValues> {
    Q_OBJECT

public:
    using StateOwner::StateOwner;

    void load(const SettingsMap& settings);
    void save(SettingsMap& settings) const;

    // A size by its settings key; 0 for an unknown key.
    [[nodiscard]] int size(const QString& key) const;
    // Clamps to the allowed range; false for an unknown key.
    bool set_size(const QString& key, int value);
    // Ignores a font that is not offered.
    void set_font(const QString& font);

private:
    // The colours of the palette named; a palette switch takes effect at the
    // next start, so only loading computes them.
    void compute_colors();
};

} // namespace tolvaris
