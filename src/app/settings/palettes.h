#pragma once

// The nine colour palettes of the window. A palette maps 31 colour keys
// ("chrome_bg", "accent", ...) to "#RRGGBB" texts, spelled exactly as listed
// (hex digit case included), plus whether it is a dark appearance.

#include <QHash>
#include <QString>
#include <QStringList>

namespace tolvaris {

using ColorMap = QHash<QString, QString>;

struct Palette {
    QString name;
    bool is_dark = false;
    ColorMap colors; // the 31 colour keys, without is_dark
};

// Palette names in declaration order; the first is the fallback.
[[nodiscard]] const QStringList& palette_names();

// The 31 colour keys every palette defines.
[[nodiscard]] const QStringList& palette_color_keys();

// The palette called `name`; any unknown name gives Classic's colours (the
// name in the result is then still "Classic").
[[nodiscard]] const Palette& palette_named(const QString& name);

[[nodiscard]] bool is_palette_name(const QString& name);

} // namespace tolvaris
