#pragma once

// One stored card as the browser page shows and copies it: the preview page
// the window builds, the clipboard HTML and the plain text of a copy.

#include "server/library_catalog.h"

#include <QString>

#include <optional>
#include <string>

namespace tolvaris::server {

enum class ColorScheme { light, dark };

struct PreviewJob {
    std::string db; // the database's rel_path
    qint64 id = 0;
    QString query; // its terms are marked as in the window
    bool read_mode = false;
    ColorScheme scheme = ColorScheme::light;
};

struct CardPreview {
    QString page;      // a whole HTML document with its style sheet
    QString copy_html; // a whole HTML document around the card's clipboard markup
    QString plain;     // the card as plain text
};

// Absent when no served database is `db` or it holds no card `id`. A store
// that cannot be read just now throws StoreUnavailable.
[[nodiscard]] std::optional<CardPreview> preview_card(const LibraryCatalog& catalog,
                                                      const PreviewJob& job);

} // namespace tolvaris::server
