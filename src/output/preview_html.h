#pragma once

// The card preview as a pure function: a SearchResult plus the preview
// settings in, one complete HTML document (with its style sheet) out. No
// widget is involved, so every rule of the page can be checked as a string.

#include "model/card.h"
#include "model/span_parser.h"
#include "output/card_style_defaults.h"

#include <QString>
#include <QStringList>

namespace tolvaris {

// Everything the page's look depends on, read from the window's settings and
// preview palette each time the page is built.
struct PreviewSettings {
    QString font = QString::fromLatin1(CardStyleDefaults::kFont);
    int size_tag = CardStyleDefaults::kSizeTag;
    int size_cite = CardStyleDefaults::kSizeCite;
    int size_underline = CardStyleDefaults::kSizeUnderline;
    int size_emphasis = CardStyleDefaults::kSizeEmphasis;
    int size_normal = CardStyleDefaults::kSizeNormal;
    QString highlight_color = QString::fromLatin1(CardStyleDefaults::kHighlightColor);
    bool emphasis_box = CardStyleDefaults::kEmphasisBox;
    bool emphasis_bold = CardStyleDefaults::kEmphasisBold;
    QString pane_bg = QStringLiteral("#FAFAFA"); // of the preview palette
    QString pane_fg = QStringLiteral("#070606");
    QString maroon = QStringLiteral("#800000");
    // Colours of the matched terms by position; the last one repeats.
    QStringList search_highlight_colors = default_search_highlight_colors();
};

// The style sheet of the page, one declaration per line.
[[nodiscard]] QString preview_css(const PreviewSettings& settings);

// Wraps whole-word, case-insensitive matches of `terms` in already escaped
// text in spans of class "search-hl-N" (N the term's position, at most 5).
// Overlapping matches merge and keep the colour of the one that starts first.
//   terms {"war", "nuclear war"}: "nuclear war" -> <span class="search-hl-1">nuclear war</span>
[[nodiscard]] QString apply_search_highlight_html(const QString& escaped_text,
                                                  const QStringList& terms);

// One body span as nested HTML: emphasis, underline or plain outermost, then
// the highlight, then the search-term spans. Italic shows as emphasis.
// The span classes of `formats` around already built HTML.
[[nodiscard]] QString wrap_body_formats(QString html, FormatSet formats);
[[nodiscard]] QString build_body_span_html(const QString& escaped_text, FormatSet formats,
                                           const QStringList& terms);

// The whole page for a card whose full_section_text is already loaded (or
// known to be unavailable). `read_mode` is the live read-mode switch.
[[nodiscard]] QString build_preview_html(const SearchResult& result,
                                         const PreviewSettings& settings, const QStringList& terms,
                                         bool read_mode);

} // namespace tolvaris
