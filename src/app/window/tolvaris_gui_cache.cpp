// The window's cache-file actions: the component gets the window's store,
// folder, busy state, status line, boxes and store status check.

#include "app/window/tolvaris_gui.h"

#include "app/output/cache_actions.h"
#include "app/state/folder_follow.h"
#include "app/window/header_bar.h"

namespace tolvaris {

void tolvarisGUI::create_cache_actions(const WindowLook& look) {
    CacheActionHooks hooks;
    hooks.open_store = [this] { return library_->db; };
    hooks.directory = [this] { return library_->directory; };
    // Both write to the store on their own connections; an export would copy
    // it mid-write, an import would stand waiting for their lock.
    hooks.store_busy = [this] {
        return db_update_running_ || _backfill_running->load() ||
               (folder_follow_ != nullptr && folder_follow_->updating());
    };
    hooks.set_status = [this](const QString& text) { set_status(text); };
    hooks.show_error = [this](const QString& title, const QString& text) {
        show_message(MessageKind::error, title, text);
    };
    hooks.show_info = [this](const QString& title, const QString& text) {
        show_message(MessageKind::info, title, text);
    };
    hooks.check_db_status = [this] { _check_db_status(); };
    // "Update Database" and the two buttons wait while one runs.
    hooks.running_changed = [this] { refresh_controls(); };
    cache_actions_ =
        new CacheActions(std::move(hooks), look.plain_button(6), QFont(look.ui_font, 9), header_);
    header_->add_library_control(cache_actions_);
}

void tolvarisGUI::_export_cache() {
    cache_actions_->_export_cache();
}

void tolvarisGUI::_import_cache() {
    cache_actions_->_import_cache();
}

} // namespace tolvaris
