// The search workflow of the window: the search and filter boxes, the search
// toggles, starting a search with its checks, the poller that shows only the
// current search's outcome, cancel and clear, ordering and the file filter.
// Everything here runs on the UI thread.

#include "app/tolvaris_gui.h"

#include "app/preview_page.h"
#include "app/results_view.h"
#include "app/search_workflow.h"
#include "app/search_workflow_keys.h"
#include "app/widgets.h"
#include "index/docx_search_engine.h"
#include "search/search_query.h"
#include "search/search_results.h"
#include "store/document_database.h"

#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <thread>

namespace tolvaris {

// Builds the results view, then wires the existing boxes, buttons and segments to the handlers
// below. The view has to exist before the connections that name it, and the preview page is
// installed before the empty preview is loaded into it.
void tolvarisGUI::_create_search_workflow() {
    search_engine = std::make_shared<DocxSearchEngine>();
    ResultsStyle style;
    style.card_font = FONT;
    style.ui_font = UI_FONT;
    style.size_tag = size_tag;
    style.colors = colors;
    style.term_colors = search_highlight_colors;
    results_view = new ResultsView(style, results_host);
    results_layout->addWidget(results_view);
    connect(results_view, &ResultsView::result_clicked, this, &tolvarisGUI::_select_result);
    connect(results_view, &ResultsView::block_clicked, this, &tolvarisGUI::_toggle_block);
    connect(this, &tolvarisGUI::selected_style_changed, results_view,
            &ResultsView::set_selected_background);

    // The size tag is read when the font changes, not when the connection is made, so the view
    // gets the one in force at that time.
    connect(this, &tolvarisGUI::card_font_changed, results_view,
            [this](const QString& font) { results_view->set_card_font(font, size_tag); });
    // A preview is drawn again only when a selected result has section text; with no selection or
    // an empty text the page stays as it is.
    connect(this, &tolvarisGUI::preview_sizes_changed, this, [this] {
        if (selected_result && !selected_result->full_section_text.isEmpty())
            _render_preview(*selected_result);
    });

    install_preview_page(preview_html);
    connect(preview_html, &QWebEngineView::loadFinished, this, &tolvarisGUI::_on_preview_loaded);
    _load_empty_preview();

    // The first callback goes through the Enter step, which may decide not to search; the second
    // starts the search directly. The last two keep the hint and blank text out of the box.
    new BoxKeyFilter(search_entry,
                     {[this] { _on_search_enter(); }, [this] { _start_search(); },
                      [this] { _on_search_focus_in(); }, [this] { _on_search_focus_out(); }});
    new BoxKeyFilter(file_filter_entry,
                     {[this] { _on_filter_enter(); }, [this] { _apply_file_filter(); },
                      [this] { _on_filter_focus_in(); }, [this] { _on_filter_focus_out(); }});
    connect(search_btn, &QPushButton::clicked, this, [this] { _start_search(); });
    // One button has two roles. The flag is read at the click, so it has to change together with
    // the caption, which _set_cancel_button takes care of.
    connect(cancel_btn, &QPushButton::clicked, this, [this] {
        if (_cancel_button_clears)
            _clear_results();
        else
            _cancel_search();
    });
    connect(filter_btn, &QPushButton::clicked, this, [this] { _apply_file_filter(); });
    connect(clear_filter_btn, &QPushButton::clicked, this, [this] { _clear_file_filter(); });
    connect(_find_seg, &SegmentedControl::value_changed, this, &tolvarisGUI::_on_find_scope_change);
    connect(_text_seg, &SegmentedControl::value_changed, this, &tolvarisGUI::_on_text_scope_change);
    connect(_sort_seg, &SegmentedControl::value_changed, this, &tolvarisGUI::_on_sort_change);
    connect(_read_mode_seg, &SegmentedControl::value_changed, this,
            &tolvarisGUI::_on_read_mode_seg);
    connect(copy_plain_btn, &QPushButton::clicked, this, [this] { _copy_plain(); });
}

// ---- Toggles -------------------------------------------------------------------

void tolvarisGUI::_on_find_scope_change(const QString& value) {
    find_scope_var = value;
}

void tolvarisGUI::_on_text_scope_change(const QString& value) {
    // The text has to match the segment's label exactly; every other value switches the
    // restriction off.
    emph_var = value == QLatin1String("UL Only");
}

void tolvarisGUI::_on_sort_change(const QString& label) {
    // The label is turned into a mode name for storage; the sorting and filtering methods parse
    // that name back into a mode.
    sort_mode_var = sort_mode_name(sort_mode_from_label(label));
    _resort_results();
}

// ---- Boxes -----------------------------------------------------------------------

void tolvarisGUI::_on_search_enter() {
    const EnterStep step = box_enter_step(search_entry->text(), _search_text_at_last_enter);
    // The text goes back into the box before the action runs, because _start_search reads the box
    // again rather than taking the text from here.
    search_entry->setText(step.box_text);
    if (step.run_action)
        _start_search();
}

void tolvarisGUI::_on_filter_enter() {
    const EnterStep step = box_enter_step(file_filter_entry->text(), _filter_text_at_last_enter);
    file_filter_entry->setText(step.box_text);
    if (step.run_action)
        _apply_file_filter();
}

// The hint itself is the box's placeholder, shown whenever the box is empty;
// these keep a box from ever holding the hint as text.
void tolvarisGUI::_on_search_focus_in() {
    if (search_entry->text() == _search_placeholder)
        search_entry->clear();
}

void tolvarisGUI::_on_search_focus_out() {
    // A box holding only spaces would look empty but hide its placeholder, so it is emptied
    // completely.
    if (search_entry->text().trimmed().isEmpty())
        search_entry->clear();
}

void tolvarisGUI::_on_filter_focus_in() {
    if (file_filter_entry->text() == _filter_placeholder)
        file_filter_entry->clear();
}

void tolvarisGUI::_on_filter_focus_out() {
    if (file_filter_entry->text().trimmed().isEmpty())
        file_filter_entry->clear();
}

// The filter as typed, with the hint counted as no filter. _resort_results uses it to choose
// between the filtered and the full list.
QString tolvarisGUI::_filter_text() const {
    return box_text_without_hint(file_filter_entry->text(), _filter_placeholder);
}

// ---- Starting a search -------------------------------------------------------------

void tolvarisGUI::_start_search() {
    if (db_update_running_)
        return;
    const QString box_text = box_text_without_hint(search_entry->text(), _search_placeholder);
    const QString query_text = join_search_box_text(box_text);
    // Codes are tested before the text is parsed, so a code typed into the box is consumed here
    // and never searched for.
    if (_handle_admin_code(query_text))
        return;
    if (query_text.isEmpty()) {
        show_message(MessageKind::error, QStringLiteral("Error"),
                     QStringLiteral("Please enter a search term."));
        return;
    }
    SearchQuery query(query_text);
    // Text that is not empty can still parse to a query without terms, hence a second check with
    // its own message.
    if (query.is_empty()) {
        show_message(MessageKind::error, QStringLiteral("Error"),
                     QStringLiteral("Could not parse search terms."));
        return;
    }
    // A flag left over from a cancelled search would make _check_results end the new one at its
    // first message.
    _search_cancelled = false;
    result_queue->clear();
    // The prepare methods do the checks of their mode and return the work as a function still
    // waiting for its number. An empty function means that the user has already been told why
    // nothing starts.
    const SearchLauncher launch =
        server_connected ? _prepare_server_search(query) : _prepare_local_search(query, box_text);
    if (!launch)
        return;
    current_query = std::make_shared<const SearchQuery>(query);

    // Passing false keeps the typed query in the box. This comes before the button and status
    // lines because clearing sets its own status text and disables the cancel button, which would
    // undo them.
    _clear_results(false);
    search_btn->setEnabled(false);
    _set_cancel_button(false, true);
    progress_value_ = 0.3;
    progress_bar->setValue(300);
    _animate_progress();
    _set_status(QStringLiteral("Perusing the Library..."));

    // The number is raised before the launch, so it differs from that of every earlier search. If
    // search 3 is still running when search 4 starts, its late result carries 3 and _check_results
    // passes over it.
    const quint64 number = ++_search_number;
    launch(number);
    _start_polling([this](const QueueMessage& message) { return _check_results(message); });
}

bool tolvarisGUI::_handle_admin_code(const QString& query_text) {
    // An unset code is empty and must not match; otherwise pressing search with an empty box would
    // switch the admin mode instead of asking for a term.
    const bool enable = !admin_enable_code.isEmpty() && query_text == admin_enable_code;
    const bool disable = !admin_disable_code.isEmpty() && query_text == admin_disable_code;
    if (!enable && !disable)
        return false;
    // Both buttons follow the enable flag alone: true for the enable code, false for the disable
    // code. Should both codes be the same text, enabling wins.
    update_db_btn->setEnabled(enable);
    export_cache_btn->setEnabled(enable);
    search_entry->clear();
    _set_status(enable ? QStringLiteral("Admin mode enabled")
                       : QStringLiteral("Admin mode disabled"));
    return true;
}

// Checks the folder first and the database after it, and returns an empty launcher after the
// message of whichever check fails. The members describing the search are written only when all
// checks have passed.
tolvarisGUI::SearchLauncher tolvarisGUI::_prepare_local_search(const SearchQuery& query,
                                                               const QString& box_text) {
    const QString directory = dir_entry->text().trimmed();
    if (directory.isEmpty()) {
        show_message(MessageKind::error, QStringLiteral("Error"),
                     QStringLiteral("Not connected to server and no local directory set."));
        return {};
    }
    if (!QDir(directory).exists()) {
        show_message(MessageKind::error, QStringLiteral("Error"),
                     QStringLiteral("Directory not found: %1").arg(directory));
        return {};
    }
    // The database may not have been opened yet. The status check gets one chance to provide it,
    // and only then is its absence reported.
    if (!db)
        _check_db_status();
    if (!db) {
        show_message(MessageKind::error, QStringLiteral("No Database"),
                     QStringLiteral("No database found. Click 'Update Database' first."));
        return {};
    }
    current_search_terms = query.all_terms();
    _last_search_db_count = 1;
    LocalSearchRequest request{db,      query, case_var, emph_var, hide_dupes_var, find_scope_var,
                               box_text};
    // The launcher takes its own shared pointer to the queue and the thread copies it again. The
    // detached worker can therefore outlive this window and still have a queue to write to.
    std::shared_ptr<ResultQueue> queue = result_queue;
    return [request = std::move(request), queue](quint64 number) {
        std::thread(_perform_search, request, queue, number).detach();
    };
}

// No collection can be ticked until the collection panel exists, so a
// connected search has no database to go to yet.
tolvarisGUI::SearchLauncher tolvarisGUI::_prepare_server_search(const SearchQuery&) {
    show_message(MessageKind::error, QStringLiteral("No databases selected"),
                 QStringLiteral("Check at least one collection before searching."));
    // The empty launcher makes _start_search stop before it touches the results or the buttons.
    return {};
}

// ---- Outcome ---------------------------------------------------------------------------

bool tolvarisGUI::_check_results(const QueueMessage& message) {
    // Tested before the kind of message, so that a result which was already queued at the moment
    // of cancelling is not displayed.
    if (_search_cancelled)
        return true;
    if (message.kind == QLatin1String("progress")) {
        _set_status(message.text());
        return false;
    }
    // Outcomes of earlier or cancelled searches are left behind.
    if (message.request != _search_number)
        return false;
    if (message.kind == QLatin1String("complete")) {
        _display_results(message.results());
        _search_complete(true);
        return true;
    }
    if (message.kind == QLatin1String("error")) {
        show_message(MessageKind::error, QStringLiteral("Search Error"),
                     QStringLiteral("An error occurred:\n") + message.text());
        _search_complete(false);
        return true;
    }
    return false;
}

// Takes over the full list, which stays the source for later sorting and filtering. The filter box
// is emptied because the whole list is rendered, and the queue is emptied along with the results
// it was filled from.
void tolvarisGUI::_display_results(QList<SearchResult> results) {
    _all_search_results = std::move(results);
    file_filter_entry->clear();
    cardmirror_queue.clear();
    _refresh_action_buttons();
    _sort_results_inplace(*_all_search_results);
    _render_results(*_all_search_results);
}

void tolvarisGUI::_search_complete(bool with_clear) {
    progress_bar->setValue(0);
    progress_value_ = 0.0;
    _stop_progress_animation();
    search_btn->setEnabled(true);
    // The argument serves as both role and state: after a success the button is an enabled
    // "Clear", after an error a disabled "Cancel".
    _set_cancel_button(with_clear, with_clear);
}

void tolvarisGUI::_set_cancel_button(bool clears, bool enabled) {
    _cancel_button_clears = clears;
    cancel_btn->setText(clears ? QStringLiteral("Clear") : QStringLiteral("Cancel"));
    cancel_btn->setEnabled(enabled);
}

// Stops waiting for the search rather than waiting for it to stop. The worker is detached and may
// still deliver; the flag covers that until the next search, and from then on the raised search
// number does.
void tolvarisGUI::_cancel_search() {
    _search_cancelled = true;
    try {
        if (search_engine)
            search_engine->cancel_search();
    } catch (...) {
        // The index builder's cancel is advisory; the search goes on regardless.
    }
    _stop_polling();
    progress_bar->setValue(0);
    progress_value_ = 0.0;
    _stop_progress_animation();
    _set_status(QStringLiteral("Search cancelled"));
    search_btn->setEnabled(true);
    _set_cancel_button(false, false);
}

// Empties the view, the selection, the filter, the queue and the kept results. A new search calls
// it with false to keep the query, and then replaces the status and button state set at the end.
void tolvarisGUI::_clear_results(bool clear_search_box) {
    results_view->results_model()->clear();
    results_view->show_all_rows();
    _set_results_ring(colors.value(QStringLiteral("pane_bg"), QStringLiteral("white")));
    _load_empty_preview();
    search_results.clear();
    selected_result.reset();
    selected_index = -1;
    _refresh_action_buttons();
    if (clear_search_box)
        search_entry->clear();
    file_filter_entry->clear();
    // An empty list, not an absent one: _apply_file_filter still passes its guard and renders
    // nothing, while _resort_results returns early.
    _all_search_results = QList<SearchResult>();
    cardmirror_queue.clear();
    _refresh_action_buttons();
    _set_status(QStringLiteral("Cleared — ready to search"));
    _set_cancel_button(false, false);
}

// ---- Ordering and filter ---------------------------------------------------------------

void tolvarisGUI::_sort_results_inplace(QList<SearchResult>& results) const {
    // A stored name that matches no mode falls back to relevance.
    sort_results_inplace(results, sort_mode_from_name(sort_mode_var).value_or(SortMode::Relevance));
}

void tolvarisGUI::_resort_results() {
    if (!_all_search_results || _all_search_results->isEmpty())
        return;
    // The full list is sorted even when a filter is active, so clearing the filter later shows the
    // chosen order without sorting again.
    _sort_results_inplace(*_all_search_results);
    if (!_filter_text().isEmpty())
        _apply_file_filter();
    else
        _render_results(*_all_search_results);
}

void tolvarisGUI::_apply_file_filter() {
    if (!_all_search_results)
        return;
    const SortMode mode = sort_mode_from_name(sort_mode_var).value_or(SortMode::Relevance);
    // Filtering starts from the full list each time, not from the rows on screen, so a wider
    // filter brings back results that a narrower one had hidden.
    _render_results(apply_file_filter(*_all_search_results, file_filter_entry->text(), mode,
                                      _filter_placeholder));
}

// Before the first search there is no list and only the box is emptied.
void tolvarisGUI::_clear_file_filter() {
    file_filter_entry->clear();
    if (_all_search_results)
        _render_results(*_all_search_results);
}

} // namespace tolvaris
