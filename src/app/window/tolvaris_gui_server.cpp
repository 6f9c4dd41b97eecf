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
    SessionHooks hooks;
    hooks.set_status = [this](const QString& text) { set_status(text); };
    hooks.show_message = [this](MessageKind kind, const messages::Box& box) {
        show_message(kind, box);
    };
    hooks.show_collections = [this](const QList<ServerCollection>& collections) {
        collection_panel_->populate(collections,
                                    saved_settings_.value("collection_selection", SettingsMap()));
    };
    session_ = new ServerSession(server_, std::move(hooks), server_client_, this);
    if (options_.open_url) {
        session_->opener = options_.open_url; // a downloaded document opens like a local one
    }

    collection_panel_ = new CollectionPanel(style_->colors, UI_FONT, header_);
    collection_panel_->set_subdbs_expanded(_subdbs_expanded);
    header_->collection_area()->addWidget(collection_panel_);
    connect(
        collection_panel_, &CollectionPanel::status_changed, this,
        [this](const QString& text, const QString& color_key) { set_db_status(text, color_key); });
    // Saved only once the panel has loaded, so a save before the first load
    // keeps the selection stored by an earlier run.
    connect(collection_panel_, &CollectionPanel::selection_changed, this, [this] {
        collection_selection = collection_panel_->_collect_selection_state();
        collections_ready_ = true;
        _save_settings();
    });
    connect(header_, &HeaderBar::all_clicked, collection_panel_,
            &CollectionPanel::_toggle_all_collections);
}

// The header follows the connection: the ping, the status label, the
// collection chips and the local library, which comes back on Disconnect.
void tolvarisGUI::apply_server_change() {
    const ServerConnectionValues before = std::exchange(applied_server_, server_.values());
    const ServerConnectionValues& now = server_.values();
    const std::optional<int> ping =
        now.ping_ms ? std::optional<int>(qRound(*now.ping_ms)) : std::nullopt;
    set_ping(now.problem == ConnectionProblem::lost ? messages::ping_lost() : messages::ping(ping));
    // A new ping alone leaves the status label (the collections' counts) alone.
    const bool link_changed =
        before.connected != now.connected || before.problem != now.problem || before.url != now.url;
    if (link_changed) {
        show_connection_status(before, now);
    }
    if (before.url != now.url || before.token != now.token) {
        _save_settings();
    }
    update_local_controls();
}

void tolvarisGUI::show_connection_status(const ServerConnectionValues& before,
                                         const ServerConnectionValues& now) {
    if (now.problem == ConnectionProblem::lost) {
        set_db_status(messages::connection_lost(now.url), QStringLiteral("db_stale"));
    } else if (now.problem == ConnectionProblem::reconnect_failed) {
        set_db_status(messages::reconnect_failed(), QStringLiteral("db_stale"));
    } else if (now.connected && collection_panel_->ready() &&
               !collection_panel_->collection_names().isEmpty()) {
        // Back after a loss: the counts of the ticked databases again.
        set_db_status(collection_panel_->status_text(), collection_panel_->status_color_key());
    } else if (now.connected) {
        set_db_status(messages::connected_to(now.url), QStringLiteral("db_ready"));
    } else if (!before.url.isEmpty() && now.url.isEmpty()) {
        return_to_local_library(); // Disconnect
    }
}

void tolvarisGUI::return_to_local_library() {
    collection_panel_->clear();
    if (library_->directory.trimmed().isEmpty()) {
        set_db_status(messages::not_connected(), QStringLiteral("db_stale"));
        return;
    }
    _check_db_status();
}

void tolvarisGUI::schedule_auto_reconnect() {
    if (!server_->url.isEmpty() && !server_->token.isEmpty()) {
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

SettingsTargets tolvarisGUI::settings_targets() {
    return {style_,           output_,
            search_,          server_,
            saved_settings_,  UI_FONT,
            words_per_minute, [this](int rate) { apply_words_per_minute(rate); }};
}

void tolvarisGUI::_show_settings_dialog() {
    auto* dialog = new SettingsDialog(settings_targets(), session_, root);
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
    search_.terms = query.all_terms();
    search_.db_count = static_cast<int>(db_paths.size());
    SearchRequest request;
    request.query = query.raw();
    request.db_paths = db_paths;
    request.emphasized_only = search_.emphasized_only;
    request.hide_duplicates = search_.hide_duplicates;
    request.sort = search_.sort_mode;
    // "All" searches cards, as "Cards" does.
    request.scope =
        search_.find_scope == FindScope::blocks ? SearchScope::blocks : SearchScope::cards;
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
