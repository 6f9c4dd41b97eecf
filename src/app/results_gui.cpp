// The window side of the results list: rendering a result list in card or
// block form, toggling blocks, selecting an entry and loading a card's text.
// UI thread only.

#include "app/tolvaris_gui.h"

#include "app/results_pane.h"
#include "store/document_database.h"

#include <iostream>

namespace tolvaris {

namespace {

bool same_card(const SearchResult& a, const SearchResult& b) {
    return a.line_number == b.line_number && a.file_path == b.file_path &&
           a.server_db_path == b.server_db_path && a.raw_header == b.raw_header;
}

} // namespace

ResultsRenderContext tolvarisGUI::_results_context() const {
    ResultsRenderContext context;
    context.filter_text = _filter_text();
    context.total = _all_search_results ? static_cast<int>(_all_search_results->size()) : 0;
    context.db_count = _last_search_db_count;
    context.hide_duplicates = hide_dupes_var;
    return context;
}

void tolvarisGUI::_render_results(const QList<SearchResult>& results) {
    if (find_scope_var == FindScope::blocks) {
        _render_block_results(results);
        return;
    }
    results_pane_->view()->show_all_rows();
    ResultsRendering rendering = results_pane_->model()->render_cards(results, _results_context());
    search_results = std::move(rendering.rendered);
    _set_status(rendering.status);
}

void tolvarisGUI::_render_block_results(const QList<SearchResult>& results) {
    results_pane_->view()->show_all_rows();
    ResultsRendering rendering = results_pane_->model()->render_blocks(results, _results_context());
    search_results = std::move(rendering.rendered);
    _set_status(rendering.status);
}

void tolvarisGUI::_toggle_block(int block_idx) {
    if (results_pane_->model()->toggle_block(block_idx))
        results_pane_->view()->apply_block_visibility(block_idx);
}

void tolvarisGUI::_select_result(int index) {
    if (index < 0 || index >= search_results.size())
        return;
    results_pane_->model()->set_highlighted(index);
    _set_results_ring(color("result_selected_bg"));
    selected_index = index;
    results_pane_->view()->scroll_to_result(index);
    SearchResult& result = search_results[index];
    _ensure_full_text(result);
    // The full list keeps the text too, so re-sorting or filtering does not
    // load it again.
    if (_all_search_results)
        for (SearchResult& other : *_all_search_results)
            if (other.full_section_text.isEmpty() && same_card(other, result))
                other.full_section_text = result.full_section_text;
    selected_result = result;
    _render_preview(*selected_result);
    _refresh_action_buttons();
}

QString tolvarisGUI::_ensure_full_text(SearchResult& result) {
    if (!result.full_section_text.isEmpty())
        return result.full_section_text;
    if (db && !server_connected) {
        if (result.line_number != 0) {
            try {
                result.full_section_text = db->get_section_markdown(result.line_number);
            } catch (const std::exception& error) {
                // Shown without its body; the next selection tries again.
                std::cout << "[CARD LOAD ERROR] " << error.what() << std::endl;
            }
        }
    }
    // Connected: cards come from the library server, which this window does
    // not talk to yet; the card stays without its text.
    return result.full_section_text;
}

bool tolvarisGUI::_require_full_text(SearchResult& result) {
    _ensure_full_text(result);
    if (server_connected && result.full_section_text.isEmpty()) {
        show_message(MessageKind::error, QStringLiteral("Fetch failed"),
                     QStringLiteral("Could not fetch this card's full text from the server.\nCheck "
                                    "your connection and click the card again."));
        return false;
    }
    return true;
}

} // namespace tolvaris
