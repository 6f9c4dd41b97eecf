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
    search_.find_scope = scope;
    note_option_for_next_search(QStringLiteral("Find"));
}

// Stored for the next search only. searched_emphasized_only_ keeps the value the last search ran
// with, and the hint for an empty list uses that one.
void tolvarisGUI::_on_text_scope_change(bool emphasized_only) {
    search_.emphasized_only = emphasized_only;
    note_option_for_next_search(QStringLiteral("Text"));
}

void tolvarisGUI::note_option_for_next_search(const QString& option) {
    // The results on show stay those of the last search; the status line
    // says so until the next one, so the list is never taken for the new one.
    if (search_.all_results && !search_.all_results->empty()) {
        set_status(messages::option_applies_next_search(option));
    }
}

// Unlike the two toggles above, this acts at once: a new order needs no new search.
void tolvarisGUI::_on_sort_change(SortMode mode) {
    search_.sort_mode = mode;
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
    // The search button is off while the store is written; Enter still
    // arrives here.
    if (db_update_running_ || cache_actions_->importing())
        return;
    // Both forms are needed: the joined text is parsed as the query, while a local search also
    // gets the box text as typed for its heading words.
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
    // Text that is not empty can still parse to a query with nothing to look for, so this check is
    // separate from the one on the raw text.
    if (query.is_empty()) {
        show_message(MessageKind::error, messages::unparsable_search());
        return;
    }
    // Must be reset before polling starts: while it is set, _check_results reports itself finished
    // at the first message.
    search_.cancelled = false;
    result_queue->clear();
    // Preparing checks the input and packs the request but starts nothing. An empty launcher means
    // the reason has already been shown, and returning then leaves the previous results on show.
    const SearchLauncher launch =
        server_->connected ? prepare_server_search(query) : prepare_local_search(query, box_text);
    if (!launch)
        return;
    search_.query = std::make_shared<const SearchQuery>(query);
    searched_emphasized_only_ = search_.emphasized_only;

    // Has to come before the lines below, because it sets the status line and switches the cancel
    // button off itself. The search box is kept, as its text is what is being searched.
    _clear_results(false);
    searching_ = true;
    refresh_controls();
    search_bar_->set_cancel_button(false, true);
    _animate_progress();
    set_status(messages::searching());

    // Each search gets its own number, which its messages carry. If search 4 is still running when
    // search 5 starts, its late outcome has request 4, does not match search_number_ 5 and is
    // passed over.
    const quint64 number = ++search_number_;
    launch(number);
    start_polling([this](const QueueMessage& message) { return _check_results(message); });
}

// Returns true when the text was a code, which ends _start_search before anything is searched. The
// emptiness tests matter: without them an unset code would match an empty search box.
bool tolvarisGUI::handle_admin_code(const QString& query_text) {
    const bool enable = !admin_enable_code_.isEmpty() && query_text == admin_enable_code_;
    const bool disable = !admin_disable_code_.isEmpty() && query_text == admin_disable_code_;
    if (!enable && !disable)
        return false;
    admin_mode_ = enable;
    refresh_controls();
    search_bar_->clear_search();
    set_status(messages::admin_mode(enable));
    return true;
}

// Checks the folder, then the store, and gives back an empty launcher after showing the first
// problem. The terms and store count in search_ change only once every check has passed, so a
// refusal leaves them matching the last search.
tolvarisGUI::SearchLauncher tolvarisGUI::prepare_local_search(const SearchQuery& query,
                                                              const QString& box_text) {
    const QString directory = library_->directory.trimmed();
    if (directory.isEmpty()) {
        show_message(MessageKind::error, messages::no_folder_for_search());
        return {};
    }
    if (!QDir(directory).exists()) {
        show_message(MessageKind::error, messages::folder_not_found(directory));
        return {};
    }
    // The status check may open the store, so db is tested again after it before giving up.
    if (!library_->db)
        _check_db_status();
    if (!library_->db) {
        show_message(MessageKind::error, messages::no_store_for_search(store_damaged_));
        return {};
    }
    search_.terms = query.all_terms();
    search_.db_count = 1;
    LocalSearchRequest request{library_->db, library_->frequencies, {}};
    request.search.query = query.raw();
    request.search.heading_words = box_text;
    // "All" searches cards, as "Cards" does.
    request.search.scope =
        search_.find_scope == FindScope::blocks ? SearchScope::blocks : SearchScope::cards;
    request.search.emphasized_only = search_.emphasized_only;
    request.search.hide_duplicates = search_.hide_duplicates;
    request.search.sort = search_.sort_mode;
    // The launcher captures this shared pointer and not the window. The worker thread thus holds
    // its own share of the queue and can still post to it after the window has let go.
    std::shared_ptr<ResultQueue> queue = result_queue;
    return [request = std::move(request), queue](quint64 number) {
        // Detached, so nothing waits for the thread and the UI stays free. It cannot be stopped
        // from here either; cancelling only means its outcome is ignored.
        std::thread(_perform_search, request, queue, number).detach();
    };
}

// ---- Outcome ---------------------------------------------------------------------------

bool tolvarisGUI::_check_results(const QueueMessage& message) {
    // True tells the poller that the search is over, false that it should go on. Progress returns
    // false, a matching outcome returns true.
    if (search_.cancelled)
        return true;
    if (message.kind == QLatin1String("progress")) {
        set_status(message.text());
        return false;
    }
    // Outcomes of earlier or cancelled searches are left behind.
    if (message.request != search_number_)
        return false;
    if (message.kind == QLatin1String("complete")) {
        _display_results(message.result_list());
        _search_complete(true);
        return true;
    }
    if (message.kind == QLatin1String("error")) {
        // Read when the error is handled, not taken from the message: a lost connection gets its
        // own text in place of the search error.
        const bool unreachable = server_->problem == ConnectionProblem::lost;
        show_message(MessageKind::error, unreachable ? messages::server_unreachable()
                                                     : messages::search_failed(message.text()));
        set_status(unreachable ? messages::server_unreachable_status()
                               : messages::search_failed_status());
        _search_complete(false);
        return true;
    }
    return false;
}

// The filter box is emptied before drawing because the render context reads its text. Sorting the
// full list in place, not a copy, keeps it in the shown order for later filtering.
void tolvarisGUI::_display_results(ResultList results) {
    search_.all_results = std::move(results);
    search_bar_->clear_filter();
    output_.cardmirror_queue.clear();
    _refresh_action_buttons();
    _sort_results_inplace(*search_.all_results);
    _render_results(*search_.all_results);
}

void tolvarisGUI::_search_complete(bool with_clear) {
    _stop_progress_animation();
    searching_ = false;
    refresh_controls();
    // The pair is (false, true) while a search runs, (true, true) once results are in, and (false,
    // false) after a failure or a cancel.
    search_bar_->set_cancel_button(with_clear, with_clear);
}

// The flag and the stopped poller together keep the outcome off the screen. The list stays empty
// afterwards, since _start_search cleared the old results before launching.
void tolvarisGUI::_cancel_search() {
    search_.cancelled = true;
    // The running search goes on to its end and its outcome is dropped.
    stop_polling();
    _stop_progress_animation();
    set_status(messages::search_cancelled());
    searching_ = false;
    refresh_controls();
    search_bar_->set_cancel_button(false, false);
}

void tolvarisGUI::_clear_results(bool clear_search_box) {
    results_pane_->model()->clear();
    results_pane_->view()->show_all_rows();
    set_results_ring(color("pane_bg"));
    preview_pane_->clear();
    search_.results.clear();
    search_.selected_result.reset();
    search_.selected_index = -1;
    if (clear_search_box)
        search_bar_->clear_search();
    search_bar_->clear_filter();
    // An empty list, not an unset optional, so tests for all_results still pass after clearing.
    // That is why re-sorting and the option notice also check empty().
    search_.all_results = ResultList();
    // The marks belong to the old list; cards found by the next search are compared with the store
    // afresh.
    changed_cards_.clear();
    output_.cardmirror_queue.clear();
    _refresh_action_buttons();
    set_status(messages::results_cleared());
    search_bar_->set_cancel_button(false, false);
}

// ---- Ordering and filter ---------------------------------------------------------------

void tolvarisGUI::_sort_results_inplace(ResultList& results) const {
    results.sort(search_.sort_mode);
}

// Sorts the full list first and then draws it through the filter if one is typed, so changing the
// order does not bring back filtered-out cards.
void tolvarisGUI::_resort_results() {
    if (!search_.all_results || search_.all_results->empty())
        return;
    _sort_results_inplace(*search_.all_results);
    if (!filter_text().isEmpty())
        _apply_file_filter();
    else
        _render_results(*search_.all_results);
}

// Filters from the full list each time, not from the rows on show, so shortening the filter text
// brings cards back.
void tolvarisGUI::_apply_file_filter() {
    if (!search_.all_results)
        return;
    _render_results(
        search_.all_results->filtered(file_filter_words(filter_text()), search_.sort_mode));
}

void tolvarisGUI::_clear_file_filter() {
    // Emptied before drawing, as the render context would otherwise still report the old filter
    // text.
    search_bar_->clear_filter();
    if (search_.all_results)
        _render_results(*search_.all_results);
}

} // namespace tolvaris
