// The window side of server mode: the collection panel in the header, the
// settings dialog, the reconnection at start-up, the server search start and
// "Open Doc". The session does the talking; everything here runs on the UI
// thread.

#include "app/window/tolvaris_gui.h"

#include "app/output/output_actions.h"
#include "app/server/collection_panel.h"
#include "app/server/server_session.h"
#include "app/settings/settings_dialog.h"
#include "app/window/button_bar.h"
#include "app/window/header_bar.h"
#include "app/window/window_messages.h"
#include "client/server_client.h"
#include "search/search_query.h"
#include "search/search_results.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvaris {

void tolvarisGUI::create_server_mode() {
    server_client_ = std::make_shared<ServerClient>();
    session_ = new ServerSession(*this, server_client_);
    if (options_.open_url) {
        session_->opener = options_.open_url; // a downloaded document opens like a local one
    }

    collection_panel_ = new CollectionPanel(colors, UI_FONT, header_);
    collection_panel_->set_subdbs_expanded(_subdbs_expanded);
    header_->collection_area()->addWidget(collection_panel_);
    connect(
        collection_panel_, &CollectionPanel::status_changed, this,
        [this](const QString& text, const QString& color_key) { set_db_status(text, color_key); });
    // Saved only once the panel has loaded, so a save before the first load
    // keeps the selection stored by an earlier run.
    connect(collection_panel_, &CollectionPanel::selection_changed, this, [this] {
        collection_selection = collection_panel_->_collect_selection_state();
        _collections_ready = true;
        _save_settings();
    });
    connect(header_, &HeaderBar::all_clicked, collection_panel_,
            &CollectionPanel::_toggle_all_collections);
}

void tolvarisGUI::schedule_auto_reconnect() {
    if (!server_url.isEmpty() && !server_token.isEmpty()) {
        QTimer::singleShot(500, this, [this] { _try_auto_reconnect(); });
    }
}

void tolvarisGUI::_try_auto_reconnect() {
    session_->_try_auto_reconnect();
}

void tolvarisGUI::_populate_collections() {
    session_->_populate_collections();
}

QStringList tolvarisGUI::_get_selected_db_paths() const {
    return collection_panel_ != nullptr ? collection_panel_->_get_selected_db_paths()
                                        : QStringList();
}

SettingsDialog* tolvarisGUI::settings_dialog() const {
    return settings_dialog_.data();
}

void tolvarisGUI::_show_settings_dialog() {
    auto* dialog = new SettingsDialog(*this, session_, root);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    settings_dialog_ = dialog;
    dialog->show();
}

tolvarisGUI::SearchLauncher tolvarisGUI::prepare_server_search(const SearchQuery& query) {
    const QStringList db_paths = _get_selected_db_paths();
    if (db_paths.isEmpty()) {
        show_message(MessageKind::error, messages::no_databases_selected());
        return {};
    }
    current_search_terms = query.all_terms();
    _last_search_db_count = static_cast<int>(db_paths.size());
    SearchRequest request;
    request.query = query.raw();
    request.db_paths = db_paths;
    request.emphasized_only = emph_var;
    request.hide_duplicates = hide_dupes_var;
    request.sort = sort_mode_var;
    // "All" searches cards, as "Cards" does.
    request.scope = find_scope_var == FindScope::blocks ? SearchScope::blocks : SearchScope::cards;
    std::shared_ptr<ResultQueue> queue = result_queue;
    QPointer<ServerSession> server = session_;
    return [request = std::move(request), queue, server](quint64 number) {
        if (server) {
            server->start_search(request, queue, number);
        }
    };
}

void tolvarisGUI::_download_document() {
    output_actions_->_download_document();
}

} // namespace tolvaris
