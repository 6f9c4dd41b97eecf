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

PreviewSettings tolvarisGUI::preview_settings() const {
    PreviewSettings settings;
    settings.font = FONT;
    settings.size_tag = size_tag;
    settings.size_cite = size_cite;
    settings.size_underline = size_underline;
    settings.size_emphasis = size_emphasis;
    settings.size_normal = size_normal;
    settings.highlight_color = highlight_color;
    settings.emphasis_box = emphasis_box;
    settings.emphasis_bold = emphasis_bold;
    settings.pane_bg = preview_colors.value(QStringLiteral("pane_bg"), settings.pane_bg);
    settings.pane_fg = preview_colors.value(QStringLiteral("pane_fg"), settings.pane_fg);
    settings.maroon = preview_colors.value(QStringLiteral("maroon"), settings.maroon);
    if (!search_highlight_colors.isEmpty())
        settings.search_highlight_colors = search_highlight_colors;
    return settings;
}

QString tolvarisGUI::_build_preview_html(SearchResult& result) {
    _ensure_full_text(result);
    return tolvaris::build_preview_html(result, preview_settings(), current_search_terms,
                                        read_mode_var);
}

void tolvarisGUI::_render_preview(SearchResult& result) {
    try {
        preview_pane_->show_page(_build_preview_html(result));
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

void tolvarisGUI::show_preview_notice(const QString& text) {
    const QString bg = preview_colors.value(QStringLiteral("pane_bg"));
    const QString fg = preview_colors.value(QStringLiteral("breadcrumb_fg"));
    preview_pane_->set_read_time(QString(), QString());
    preview_pane_->show_page(
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body { "
                       "background: ") +
        bg + QStringLiteral("; color: ") + fg + QStringLiteral("; font-family: '") + FONT +
        QStringLiteral("', sans-serif; font-size: 12pt; margin: 16px; }</style></head><body>"
                       "<p class=\"notice\">") +
        text.toHtmlEscaped() + QStringLiteral("</p></body></html>"));
}

// ---- Read mode -------------------------------------------------------------------

void tolvarisGUI::_on_read_mode_seg(bool on) {
    read_mode_var = on;
    _apply_read_mode_ui();
}

void tolvarisGUI::_toggle_read_mode() {
    read_mode_var = !read_mode_var;
    _apply_read_mode_ui();
}

void tolvarisGUI::_apply_read_mode_ui() {
    button_bar_->set_read_mode(read_mode_var);
    if (selected_result && !selected_result->full_section_text.isEmpty())
        _render_preview(*selected_result);
}

void tolvarisGUI::_toggle_read_mode_default(bool checked) {
    read_mode_default = checked;
    _save_settings();
    read_mode_var = read_mode_default;
    _apply_read_mode_ui();
}

// ---- Preferences for the next start -------------------------------------------------

void tolvarisGUI::_change_palette(const QString& choice) {
    palette_name = choice;
    _save_settings();
    show_message(MessageKind::info, messages::palette_on_restart(choice));
}

void tolvarisGUI::_toggle_preview_dark(bool keep_light) {
    preview_apply_dark = !keep_light;
    _save_settings();
    show_message(MessageKind::info, messages::preview_look_on_restart());
}

// ---- Plain copy ----------------------------------------------------------------------

QString tolvarisGUI::_build_plain_text() const {
    return tolvaris::build_plain_text(selected_result ? &*selected_result : nullptr);
}

void tolvarisGUI::_copy_plain() {
    if (!selected_result || !_require_full_text(*selected_result))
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
