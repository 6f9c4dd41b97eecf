// The search workflow of the window: the search and filter boxes, the search
// toggles, starting a search with its checks, the poller that shows only the
// current search's outcome, cancel and clear, ordering and the file filter.
// Everything here runs on the UI thread.

#include "app/window/tolvaris_gui.h"

#include "app/output/cache_actions.h"
#include "app/window/header_bar.h"
#include "app/window/preview_pane.h"
#include "app/window/results_pane.h"
#include "app/window/search_bar.h"
#include "app/window/search_workflow.h"
#include "app/window/status_bar.h"
#include "app/window/window_messages.h"
#include "index/index_builder.h"
#include "search/search_query.h"
#include "search/search_results.h"
#include "store/document_database.h"

#include <QDir>

#include <thread>

namespace tolvaris {

// ---- Toggles -------------------------------------------------------------------

void tolvarisGUI::_on_find_scope_change(FindScope scope) {
    find_scope_var = scope;
}

void tolvarisGUI::_on_text_scope_change(bool emphasized_only) {
    emph_var = emphasized_only;
}

void tolvarisGUI::_on_sort_change(SortMode mode) {
    sort_mode_var = mode;
    _resort_results();
}

// ---- Boxes -----------------------------------------------------------------------

void tolvarisGUI::_on_search_enter() {
    search_bar_->_on_search_enter();
}

void tolvarisGUI::_on_filter_enter() {
    search_bar_->_on_filter_enter();
}

void tolvarisGUI::_on_search_focus_in() {
    search_bar_->_on_search_focus_in();
}

void tolvarisGUI::_on_search_focus_out() {
    search_bar_->_on_search_focus_out();
}

void tolvarisGUI::_on_filter_focus_in() {
    search_bar_->_on_filter_focus_in();
}

void tolvarisGUI::_on_filter_focus_out() {
    search_bar_->_on_filter_focus_out();
}

QString tolvarisGUI::filter_text() const {
    return search_bar_->filter_text();
}

// ---- Starting a search -------------------------------------------------------------

void tolvarisGUI::_start_search() {
    if (db_update_running_)
        return;
    const QString box_text = search_bar_->search_text();
    const QString query_text = join_search_box_text(box_text);
    if (handle_admin_code(query_text))
        return;
    if (query_text.isEmpty()) {
        show_message(MessageKind::error, messages::no_search_text());
        return;
    }
    SearchQuery query(query_text);
    if (query.too_many_terms()) {
        show_message(MessageKind::error, messages::too_many_terms());
        return;
    }
    if (query.is_empty()) {
        show_message(MessageKind::error, messages::unparsable_search());
        return;
    }
    _search_cancelled = false;
    result_queue->clear();
    const SearchLauncher launch =
        server_connected ? prepare_server_search(query) : prepare_local_search(query, box_text);
    if (!launch)
        return;
    current_query = std::make_shared<const SearchQuery>(query);
    searched_emphasized_only_ = emph_var;

    _clear_results(false);
    search_bar_->set_search_enabled(false);
    search_bar_->set_cancel_button(false, true);
    _animate_progress();
    set_status(messages::searching());

    const quint64 number = ++search_number_;
    launch(number);
    start_polling([this](const QueueMessage& message) { return _check_results(message); });
}

bool tolvarisGUI::handle_admin_code(const QString& query_text) {
    const bool enable = !admin_enable_code.isEmpty() && query_text == admin_enable_code;
    const bool disable = !admin_disable_code.isEmpty() && query_text == admin_disable_code;
    if (!enable && !disable)
        return false;
    header_->set_update_enabled(enable);
    cache_actions_->set_export_enabled(enable);
    search_bar_->clear_search();
    set_status(messages::admin_mode(enable));
    return true;
}

tolvarisGUI::SearchLauncher tolvarisGUI::prepare_local_search(const SearchQuery& query,
                                                              const QString& box_text) {
    const QString directory = current_directory.trimmed();
    if (directory.isEmpty()) {
        show_message(MessageKind::error, messages::no_folder_for_search());
        return {};
    }
    if (!QDir(directory).exists()) {
        show_message(MessageKind::error, messages::folder_not_found(directory));
        return {};
    }
    if (!db)
        _check_db_status();
    if (!db) {
        show_message(MessageKind::error, messages::no_store_for_search(store_damaged_));
        return {};
    }
    current_search_terms = query.all_terms();
    _last_search_db_count = 1;
    LocalSearchRequest request{db, {}};
    request.search.query = query.raw();
    request.search.heading_words = box_text;
    // "All" searches cards, as "Cards" does.
    request.search.scope =
        find_scope_var == FindScope::blocks ? SearchScope::blocks : SearchScope::cards;
    request.search.emphasized_only = emph_var;
    request.search.hide_duplicates = hide_dupes_var;
    request.search.sort = sort_mode_var;
    std::shared_ptr<ResultQueue> queue = result_queue;
    return [request = std::move(request), queue](quint64 number) {
        std::thread(_perform_search, request, queue, number).detach();
    };
}

// ---- Outcome ---------------------------------------------------------------------------

bool tolvarisGUI::_check_results(const QueueMessage& message) {
    if (_search_cancelled)
        return true;
    if (message.kind == QLatin1String("progress")) {
        set_status(message.text());
        return false;
    }
    // Outcomes of earlier or cancelled searches are left behind.
    if (message.request != search_number_)
        return false;
    if (message.kind == QLatin1String("complete")) {
        _display_results(message.results());
        _search_complete(true);
        return true;
    }
    if (message.kind == QLatin1String("error")) {
        show_message(MessageKind::error, messages::search_failed(message.text()));
        _search_complete(false);
        return true;
    }
    return false;
}

void tolvarisGUI::_display_results(QList<SearchResult> results) {
    _all_search_results = std::move(results);
    search_bar_->clear_filter();
    cardmirror_queue.clear();
    _refresh_action_buttons();
    _sort_results_inplace(*_all_search_results);
    _render_results(*_all_search_results);
}

void tolvarisGUI::_search_complete(bool with_clear) {
    _stop_progress_animation();
    search_bar_->set_search_enabled(true);
    search_bar_->set_cancel_button(with_clear, with_clear);
}

void tolvarisGUI::_cancel_search() {
    _search_cancelled = true;
    // The running search goes on to its end and its outcome is dropped.
    stop_polling();
    _stop_progress_animation();
    set_status(messages::search_cancelled());
    search_bar_->set_search_enabled(true);
    search_bar_->set_cancel_button(false, false);
}

void tolvarisGUI::_clear_results(bool clear_search_box) {
    results_pane_->model()->clear();
    results_pane_->view()->show_all_rows();
    set_results_ring(color("pane_bg"));
    preview_pane_->clear();
    search_results.clear();
    selected_result.reset();
    selected_index = -1;
    if (clear_search_box)
        search_bar_->clear_search();
    search_bar_->clear_filter();
    _all_search_results = QList<SearchResult>();
    changed_cards_.clear();
    cardmirror_queue.clear();
    _refresh_action_buttons();
    set_status(messages::results_cleared());
    search_bar_->set_cancel_button(false, false);
}

// ---- Ordering and filter ---------------------------------------------------------------

void tolvarisGUI::_sort_results_inplace(QList<SearchResult>& results) const {
    sort_results_inplace(results, sort_mode_var);
}

void tolvarisGUI::_resort_results() {
    if (!_all_search_results || _all_search_results->isEmpty())
        return;
    _sort_results_inplace(*_all_search_results);
    if (!filter_text().isEmpty())
        _apply_file_filter();
    else
        _render_results(*_all_search_results);
}

void tolvarisGUI::_apply_file_filter() {
    if (!_all_search_results)
        return;
    _render_results(apply_file_filter(*_all_search_results, filter_text(), sort_mode_var));
}

void tolvarisGUI::_clear_file_filter() {
    search_bar_->clear_filter();
    if (_all_search_results)
        _render_results(*_all_search_results);
}

} // namespace tolvaris
