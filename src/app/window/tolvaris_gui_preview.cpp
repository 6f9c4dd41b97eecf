// The window side of the card preview: building the page for the selected
// card from the current settings, loading it into the HTML view, read mode,
// the two preferences that apply at the next start, and the plain copy.
// UI thread only.

#include "app/window/tolvaris_gui.h"

#include "app/window/button_bar.h"
#include "app/window/preview_pane.h"
#include "app/window/window_messages.h"
#include "model/diagnostics.h"
#include "output/plain_text.h"
#include "output/preview_html.h"

#include <QClipboard>
#include <QGuiApplication>

#include <exception>

namespace tolvaris {

// Turns the current card style into an HTML page for the selected card and puts it in the preview
// pane, with a read time where the word count is known. Settings are gathered afresh for each
// page, and the card's text is loaded before the page is built. Read mode is one live flag that
// the button bar and the page both follow, so changes to it go through one method that updates
// both. Notices replace the card's page, and the plain copy works from the same selected card.
PreviewSettings tolvarisGUI::preview_settings() const {
    PreviewSettings settings;
    settings.font = style_->font;
    settings.size_tag = style_->size_tag;
    settings.size_cite = style_->size_cite;
    settings.size_underline = style_->size_underline;
    settings.size_emphasis = style_->size_emphasis;
    settings.size_normal = style_->size_normal;
    settings.highlight_color = style_->highlight_color;
    settings.emphasis_box = style_->emphasis_box;
    settings.emphasis_bold = style_->emphasis_bold;
    // The second argument is the value PreviewSettings starts with, so a colour missing from the
    // map keeps that default. The highlight list below follows the same rule: an empty one leaves
    // the default list in place.
    settings.pane_bg = style_->preview_colors.value(QStringLiteral("pane_bg"), settings.pane_bg);
    settings.pane_fg = style_->preview_colors.value(QStringLiteral("pane_fg"), settings.pane_fg);
    settings.maroon = style_->preview_colors.value(QStringLiteral("maroon"), settings.maroon);
    if (!style_->search_highlight_colors.isEmpty())
        settings.search_highlight_colors = style_->search_highlight_colors;
    return settings;
}

// Takes the card by non-const reference because loading fills in its text. The body must be there
// before the page is built from it.
QString tolvarisGUI::_build_preview_html(SearchResult& result) {
    _ensure_full_text(result);
    return tolvaris::build_preview_html(result, preview_settings(), search_.terms, read_mode_var);
}

void tolvarisGUI::_render_preview(SearchResult& result) {
    try {
        preview_pane_->show_page(_build_preview_html(result));
        // A card without a word count gets an empty read time, otherwise the figure of the card
        // shown before would stay beside the new page.
        if (result.read_words) {
            preview_pane_->set_read_time(
                read_time_text(read_seconds(*result.read_words, words_per_minute)),
                read_time_tooltip(*result.read_words, words_per_minute));
        } else {
            preview_pane_->set_read_time(QString(), QString());
        }
    } catch (const std::exception& error) {
        // The view keeps what it showed before.
        console_line(QStringLiteral("[PREVIEW ERROR] ") + QString::fromUtf8(error.what()));
        set_status(messages::preview_failed(QString::fromUtf8(error.what())));
    }
}

// Clears the read time too, since a notice has no card text to measure. The message is
// HTML-escaped, so a < or & in it shows as typed.
void tolvarisGUI::show_preview_notice(const QString& text) {
    const QString bg = style_->preview_colors.value(QStringLiteral("pane_bg"));
    const QString fg = style_->preview_colors.value(QStringLiteral("breadcrumb_fg"));
    preview_pane_->set_read_time(QString(), QString());
    preview_pane_->show_page(
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body { "
                       "background: ") +
        bg + QStringLiteral("; color: ") + fg + QStringLiteral("; font-family: '") + style_->font +
        QStringLiteral("', sans-serif; font-size: 12pt; margin: 16px; }</style></head><body>"
                       "<p class=\"notice\">") +
        text.toHtmlEscaped() + QStringLiteral("</p></body></html>"));
}

// ---- Read mode -------------------------------------------------------------------

void tolvarisGUI::_on_read_mode_seg(bool on) {
    read_mode_var = on;
    _apply_read_mode_ui();
}

// Flips the live mode only; the saved default stays as it is. _on_read_mode_seg sets the mode
// outright instead.
void tolvarisGUI::_toggle_read_mode() {
    read_mode_var = !read_mode_var;
    _apply_read_mode_ui();
}

// Draws the card again only if its text is already loaded. A card whose stored text no longer
// matches has none, so its notice stays on show instead of being replaced by an empty card.
void tolvarisGUI::_apply_read_mode_ui() {
    button_bar_->set_read_mode(read_mode_var);
    if (search_.selected_result && !search_.selected_result->full_section_text.isEmpty())
        _render_preview(*search_.selected_result);
}

// Sets the saved default and the live mode together. If the default is on and the live mode was
// switched off, ticking the default again leaves the stored value as it was but still turns read
// mode back on.
void tolvarisGUI::_toggle_read_mode_default(bool checked) {
    if (!style_.set(&CardStyleValues::read_mode_default, checked)) {
        _save_settings(); // the choice is written even when it was the saved one
    }
    read_mode_var = checked; // the live mode follows the default, changed or not
    _apply_read_mode_ui();
}

// ---- Preferences for the next start -------------------------------------------------

void tolvarisGUI::_change_palette(const QString& choice) {
    style_.set(&CardStyleValues::palette_name, choice);
}

// The argument is the reverse of the stored value: keep_light true stores preview_apply_dark as
// false.
void tolvarisGUI::_toggle_preview_dark(bool keep_light) {
    style_.set(&CardStyleValues::preview_apply_dark, !keep_light);
}

// ---- Plain copy ----------------------------------------------------------------------

QString tolvarisGUI::_build_plain_text() const {
    // Passes null when no card is selected, so build_plain_text has to accept that.
    return tolvaris::build_plain_text(search_.selected_result ? &*search_.selected_result
                                                              : nullptr);
}

// Returns without a message of its own: _require_full_text has already shown one when it refuses.
// It loads the text into the selected card itself, which is where _build_plain_text then reads it.
void tolvarisGUI::_copy_plain() {
    if (!search_.selected_result || !_require_full_text(*search_.selected_result))
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        show_message(MessageKind::error, messages::plain_copy_failed(messages::no_clipboard()));
        return;
    }
    clipboard->setText(_build_plain_text());
    set_status(messages::copied_plain());
}

} // namespace tolvaris
