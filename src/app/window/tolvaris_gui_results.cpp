// The window side of the results list: rendering a result list in card or
// block form, toggling blocks, selecting an entry and loading a card's text.
// UI thread only.

#include "app/window/tolvaris_gui.h"

#include "app/server/server_session.h"
#include "app/window/results_pane.h"
#include "app/window/window_messages.h"
#include "model/diagnostics.h"
#include "search/search_query.h"
#include "store/document_database.h"

namespace tolvaris {

ResultsRenderContext tolvarisGUI::results_context() const {
    ResultsRenderContext context;
    context.filter_text = filter_text();
    context.total = search_.all_results ? static_cast<int>(search_.all_results->size()) : 0;
    context.db_count = search_.db_count;
    context.hide_duplicates = search_.hide_duplicates;
    context.words_per_minute = words_per_minute;
    if (search_.query)
        context.no_results_hint =
            messages::no_results_hint(search_.query->or_groups(), searched_emphasized_only_);
    return context;
}

void tolvarisGUI::_render_results(const ResultList& results) {
    if (search_.find_scope == FindScope::blocks) {
        _render_block_results(results);
        return;
    }
    results_pane_->view()->show_all_rows();
    ResultsRendering rendering = results_pane_->model()->render_cards(results, results_context());
    search_.results = std::move(rendering.rendered);
    set_status(rendering.status);
}

void tolvarisGUI::_render_block_results(const ResultList& results) {
    results_pane_->view()->show_all_rows();
    ResultsRendering rendering = results_pane_->model()->render_blocks(results, results_context());
    search_.results = std::move(rendering.rendered);
    set_status(rendering.status);
}

void tolvarisGUI::_toggle_block(int block_idx) {
    if (results_pane_->model()->toggle_block(block_idx))
        results_pane_->view()->apply_block_visibility(block_idx);
}

void tolvarisGUI::_select_result(int index) {
    if (index < 0 || index >= search_.results.size())
        return;
    results_pane_->model()->set_highlighted(index);
    set_results_ring(color("result_selected_bg"));
    search_.selected_index = index;
    results_pane_->view()->scroll_to_result(index);
    SearchResult& result = search_.results[index];
    _ensure_full_text(result);
    // The full list keeps the text too, so re-sorting or filtering does not
    // load it again.
    if (search_.all_results)
        search_.all_results->remember_text(result);
    search_.selected_result = result;
    if (card_changed(result))
        show_preview_notice(messages::card_changed());
    else
        _render_preview(*search_.selected_result);
    _refresh_action_buttons();
}

bool tolvarisGUI::card_changed(const SearchResult& result) const {
    return result.full_section_text.isEmpty() && result.server_db_path.isEmpty() &&
           changed_cards_.contains(result.card_id);
}

QString tolvarisGUI::_ensure_full_text(SearchResult& result) {
    if (!result.full_section_text.isEmpty())
        return result.full_section_text;
    if (library_->db && !server_->connected && result.card_id != 0) {
        try {
            // The id alone is not enough: the folder's store may have been
            // rebuilt, or the document re-indexed, since the search.
            const std::optional<StoredCardText> stored =
                library_->db->get_card_text(result.card_id);
            if (stored && stored->file_path == result.file_path &&
                stored->h4_raw == result.raw_header)
                result.full_section_text = stored->section_markdown;
            else
                changed_cards_.insert(result.card_id);
        } catch (const std::exception& error) {
            // Shown without its body; the next selection tries again.
            console_line(QStringLiteral("[CARD LOAD ERROR] ") + QString::fromUtf8(error.what()));
        }
    } else if (server_->connected && session_ != nullptr) {
        // An empty answer is not remembered: the next call asks again.
        result.full_section_text = session_->fetch_card_text(result);
    }
    return result.full_section_text;
}

bool tolvarisGUI::_require_full_text(SearchResult& result) {
    _ensure_full_text(result);
    if (card_changed(result)) {
        show_message(MessageKind::error, messages::card_changed_refusal());
        return false;
    }
    if (server_->connected && result.full_section_text.isEmpty()) {
        show_message(MessageKind::error, messages::card_text_not_fetched());
        return false;
    }
    return true;
}

} // namespace tolvaris
