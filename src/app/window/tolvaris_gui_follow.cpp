// Following the open folder: the window's side of FolderFollow, and the read
// time of the CardMirror queue.

#include "app/window/tolvaris_gui.h"

#include "app/output/cache_actions.h"
#include "app/state/folder_follow.h"
#include "app/window/header_bar.h"
#include "index/index_update.h"
#include "store/document_database.h"

#include <QLabel>

#include <utility>

namespace tolvaris {

void tolvarisGUI::create_folder_follow() {
    folder_follow_ = new FolderFollow(this);
    // A running "Update Database" does the same work; the change waits.
    folder_follow_->busy = [this] {
        return db_update_running_ || _backfill_running->load() ||
               (cache_actions_ != nullptr && cache_actions_->running());
    };
    connect(folder_follow_, &FolderFollow::updated, this, [this](const QString& status) {
        if (!status.isEmpty()) {
            set_status(status);
        }
        // Opens the updated store for the window and shows its counts.
        _check_db_status();
    });
    // The store opened or closed, a server connected or left: follow what
    // the window now shows.
    connect(&library_, &StateNotifier::changed, this, &tolvarisGUI::follow_open_folder);
    connect(&server_, &StateNotifier::changed, this, &tolvarisGUI::follow_open_folder);
    follow_open_folder();
}

void tolvarisGUI::follow_open_folder() {
    if (folder_follow_ == nullptr) {
        return;
    }
    const std::shared_ptr<DocumentDatabase>& db = library_->db;
    if (server_->connected || !db) {
        folder_follow_->follow(QString(), {});
    } else {
        FolderFollow::Config config;
        config.enabled = follow_folder;
        config.converter =
            parse_converter_name(library_->converter).value_or(ConverterKind::builtin);
        // A store another converter built is converted again only by
        // "Update Database", never unasked on opening.
        const bool catch_up =
            std::exchange(follow_catch_up_, false) &&
            db->get_metadata(QStringLiteral("converter")) == converter_id(config.converter);
        folder_follow_->follow(db->search_dir(), config, catch_up);
    }
    if (header_ != nullptr) {
        header_->set_db_status_detail(folder_follow_->how());
    }
}

void tolvarisGUI::apply_words_per_minute(int rate) {
    const std::optional<int> checked = checked_words_per_minute(rate);
    if (!checked || *checked == words_per_minute) {
        return;
    }
    words_per_minute = *checked;
    // Written only once chosen, so a file without it keeps its keys.
    set_setting(saved_settings_, "words_per_minute", words_per_minute);
    _save_settings();
    _resort_results();
    if (search_.selected_result && !search_.selected_result->full_section_text.isEmpty()) {
        _render_preview(*search_.selected_result);
    }
    _refresh_action_buttons();
}

QString tolvarisGUI::queue_read_time() const {
    int words = 0;
    bool known = false;
    for (const SearchResult& queued : output_.cardmirror_queue) {
        if (queued.read_words) {
            words += *queued.read_words;
            known = true;
        }
    }
    return known ? read_time_text(read_seconds(words, words_per_minute)) : QString();
}

} // namespace tolvaris
