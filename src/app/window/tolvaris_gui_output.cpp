// The window side of the card outputs: the output-actions component gets the
// window's selected card, text loading, queue and status line, and the
// buttons and keys that start each output. UI thread only.

#include "app/window/tolvaris_gui.h"

#include "app/output/output_actions.h"
#include "app/output/rich_clipboard.h"
#include "app/server/server_session.h"
#include "app/window/button_bar.h"
#include "app/window/preview_pane.h"
#include "app/window/results_pane.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QUrl>
#include <QWebEngineView>

namespace tolvaris {

// Builds the object that copies, queues and opens cards, and ties it to the window through
// callbacks instead of copied state. Most callbacks read the window's fields when called, so a new
// selection, processor or connection counts at the next action without rebuilding anything. The
// queue is handed over by address and stays one list shared with the search code, which empties
// it. Button clicks go straight to the component, so the button bar and both panes must exist
// before this runs.
void tolvarisGUI::create_output_actions() {
    rich_clipboard_ = new RichClipboard(QGuiApplication::clipboard(), this);
    OutputContext context;
    context.selected_result = [this]() -> SearchResult* {
        // Points into the optional that holds the selection, so the pointer is good only until the
        // selection is replaced or reset. Null means no card is selected.
        return search_.selected_result ? &*search_.selected_result : nullptr;
    };
    context.require_full_text = [this](SearchResult& card) { return _require_full_text(card); };
    context.ensure_full_text = [this](SearchResult& card) { (void)_ensure_full_text(card); };
    context.processor = [this] { return output_.processor; };
    context.server_connected = [this] { return server_->connected; };
    context.store_directory = [this] { return library_->directory; };
    context.set_status = [this](const QString& text) { set_status(text); };
    context.show_error = [this](const QString& title, const QString& text) {
        show_message(MessageKind::error, title, text);
    };
    context.flash_copy_indicator = [this] { _flash_copy_indicator(); };
    context.queue_changed = [this] { _refresh_action_buttons(); };
    // Taken once, here: a later change to options_.open_url would not reach the component.
    context.open_url = options_.open_url;
    context.download_from_server = [this](const SearchResult& card) {
        session_->_download_document(card);
    };
    context.queue = &output_.cardmirror_queue;
    output_actions_ = new OutputActions(std::move(context), rich_clipboard_, this);

    const auto on_click = [this](ActionButton which, void (OutputActions::*action)()) {
        // The component is the receiver, so Qt drops these connections when it is destroyed.
        connect(button_bar_->button(which), &QPushButton::clicked, output_actions_, action);
    };
    on_click(ActionButton::copy_rtf, &OutputActions::_copy_rtf);
    on_click(ActionButton::copy_cardmirror, &OutputActions::_copy_for_cardmirror);
    on_click(ActionButton::queue_add, &OutputActions::_cardmirror_queue_add);
    on_click(ActionButton::queue_count, &OutputActions::_cardmirror_queue_copy);
    on_click(ActionButton::open_doc, &OutputActions::_download_document);
    output_actions_->watch_ctrl_c_in(results_pane_->view());
    output_actions_->watch_ctrl_c_in(preview_pane_,
                                     [this] { return preview_pane_->view()->hasSelection(); });
    output_actions_->watch_application_focus();
}

} // namespace tolvaris
