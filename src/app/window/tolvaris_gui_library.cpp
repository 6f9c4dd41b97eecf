// The local library: the store status check that opens the folder's store,
// the one-time upgrade of old stores, choosing the folder, and the index
// update with its poller and progress animation.

#include "app/window/tolvaris_gui.h"

#include "app/server/collection_panel.h"

#include "app/output/cache_actions.h"
#include "app/state/folder_follow.h"
#include "app/window/header_bar.h"
#include "app/window/search_bar.h"
#include "app/window/status_bar.h"
#include "app/window/window_messages.h"

#include "index/index_update.h"
#include "model/diagnostics.h"
#include "store/document_database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QPointer>

#include <thread>

namespace tolvaris {

namespace {

// Runs `show` on the UI thread if the window still exists then. Safe to call
// from any thread: the application object outlives every window.
void post_to_window(const QPointer<tolvarisGUI>& window, std::function<void(tolvarisGUI&)> show) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return; // the program is ending; nobody is left to show it to
    }
    QMetaObject::invokeMethod(
        app,
        [window, show = std::move(show)] {
            if (window) {
                show(*window);
            }
        },
        Qt::QueuedConnection);
}

} // namespace

void tolvarisGUI::_check_db_status() {
    if (server_->connected) {
        return;
    }
    store_damaged_ = false;
    const QString directory = library_->directory.trimmed();
    if (directory.isEmpty() || !QFileInfo::exists(directory)) {
        library_.close_store();
        set_db_status(messages::no_database_loaded(), QStringLiteral("db_stale"));
        return;
    }
    if (!DocumentDatabase::exists_in(directory)) {
        library_.close_store();
        set_db_status(messages::no_database_found(), QStringLiteral("db_stale"));
        return;
    }
    try {
        auto store = std::make_shared<DocumentDatabase>(directory);
        const int docs = store->get_cached_count();
        const int cards = store->get_card_count();
        library_.open_store(store);
        if (collection_panel_ != nullptr) {
            collection_panel_->clear(); // a local library has no server collections
        }
        set_db_status(messages::database_loaded(docs, cards), QStringLiteral("db_ready"));
    } catch (const std::exception& error) {
        report_store_open_failure(directory, QString::fromUtf8(error.what()));
        return;
    }
    if (library_->db->needs_backfill() || library_->db->needs_read_words()) {
        _start_backfill();
    }
}

void tolvarisGUI::report_store_open_failure(const QString& directory, const QString& error) {
    // The program goes on without a store; an update offers to set the file
    // aside and build a new one.
    library_.close_store();
    store_damaged_ = true;
    set_db_status(messages::database_not_opened(), QStringLiteral("db_stale"));
    console_line(QStringLiteral("[DB OPEN ERROR] ") %
                 QDir::toNativeSeparators(
                     QDir(directory).filePath(QString::fromUtf8(DocumentDatabase::DB_FILENAME))) %
                 QStringLiteral(": ") % error);
}

void tolvarisGUI::_start_backfill() {
    // An import holds the store's write lock; the status check after it
    // starts the upgrade.
    if (!library_->db || _backfill_running->load() ||
        (cache_actions_ != nullptr && cache_actions_->importing())) {
        return;
    }
    _backfill_running->store(true);
    std::shared_ptr<DocumentDatabase> store = library_->db;
    std::shared_ptr<std::atomic<bool>> running = _backfill_running;
    const QPointer<tolvarisGUI> window(this);
    std::thread([store, running, window] {
        auto show = [&window](const QString& text) {
            post_to_window(window, [text](tolvarisGUI& gui) { gui.set_status(text); });
        };
        try {
            const int changed = store->backfill_fingerprints() + store->backfill_citations();
            // Read-aloud counts are outside the full-text index: no rebuild.
            const bool count_words = store->needs_read_words();
            if (changed > 0 || count_words) {
                show(messages::upgrading_store());
            }
            if (changed > 0) {
                store->rebuild_fts_index();
            }
            const int counted = count_words ? store->backfill_read_words() : 0;
            if (changed + counted > 0) {
                show(messages::store_upgraded(changed + counted));
            }
        } catch (const std::exception& error) {
            show(messages::store_upgrade_failed(QString::fromUtf8(error.what())));
        }
        running->store(false);
    }).detach();
}

void tolvarisGUI::_browse_directory() {
    const QString title = messages::choose_folder_title();
    const QString start = library_->directory.trimmed();
    const QString chosen = directory_chooser
                               ? directory_chooser(title, start)
                               : QFileDialog::getExistingDirectory(root, title, start);
    if (chosen.isEmpty()) {
        return;
    }
    const bool changed = QDir(chosen) != QDir(library_->directory.trimmed());
    if (changed && db_update_running_) {
        set_status(messages::wait_for_update());
        return;
    }
    if (changed) {
        follow_catch_up_ = true;
    }
    library_.set(&LibraryValues::directory, chosen);
    if (changed) {
        // Results name their cards by id in the old folder's store; the new
        // store numbers its own cards from 1 as well.
        if (is_polling()) {
            _cancel_search();
        }
        _clear_results(false);
    }
    _check_db_status();
    _save_settings();
}

void tolvarisGUI::_start_db_update() {
    if (server_->connected) {
        set_status(messages::store_on_server());
        return;
    }
    if (db_update_running_) {
        return;
    }
    // The update that follows the folder writes the same store.
    if (folder_follow_ != nullptr && folder_follow_->updating()) {
        set_status(messages::wait_for_update());
        return;
    }
    if (cache_actions_ != nullptr && cache_actions_->running()) {
        set_status(messages::wait_for_cache_transfer());
        return;
    }
    if (is_polling()) {
        // A search is reading the queue; the two must not share it at once.
        set_status(messages::wait_for_search());
        return;
    }
    const QString directory = library_->directory.trimmed();
    if (directory.isEmpty()) {
        show_message(MessageKind::error, messages::update_without_folder());
        return;
    }
    if (!QFileInfo(directory).isDir()) {
        show_message(MessageKind::error, messages::folder_not_found(directory));
        return;
    }
    if (!set_damaged_store_aside(directory)) {
        return;
    }
    // The built-in library_->converter needs no pandoc; only a chosen pandoc is checked.
    const ConverterKind kind =
        parse_converter_name(library_->converter).value_or(ConverterKind::builtin);
    pandoc_warning_.clear();
    if (kind == ConverterKind::pandoc) {
        const PandocCheck pandoc = check_pandoc();
        if (!pandoc.ok) {
            show_message(MessageKind::error, messages::pandoc_not_found(pandoc.message));
            return;
        }
        // An old pandoc still converts, but the user must know highlights are lost.
        pandoc_warning_ = pandoc.message;
    }

    db_update_running_ = true;
    refresh_controls();
    _animate_progress();
    set_status(messages::scanning_folder());

    result_queue->clear();
    std::shared_ptr<ResultQueue> queue = result_queue;
    std::thread([directory, queue, kind] {
        try {
            run_index_update(
                directory,
                [&queue](const UpdateMessage& message) {
                    // The final message keeps its list of documents not stored.
                    if (message.kind == QLatin1String("db_complete"))
                        queue->post(message.kind, message);
                    else
                        queue->post(message.kind, message.text);
                },
                nullptr, 0, kind);
        } catch (const std::exception& error) {
            queue->post(QStringLiteral("db_error"), QString::fromUtf8(error.what()));
        }
    }).detach();
    start_polling([this](const QueueMessage& message) { return _check_db_update(message); });
}

bool tolvarisGUI::set_damaged_store_aside(const QString& directory) {
    if (!DocumentDatabase::exists_in(directory)) {
        return true;
    }
    try {
        const DocumentDatabase probe(directory);
        return true;
    } catch (const StoreOpenError& error) {
        console_line(QStringLiteral("[DB OPEN ERROR] ") + QString::fromUtf8(error.what()));
    }
    const QDir folder(directory);
    const QString store = folder.filePath(QString::fromUtf8(DocumentDatabase::DB_FILENAME));
    const QString aside =
        folder.filePath(QStringLiteral("tolvaris_cache.damaged-") +
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                        QStringLiteral(".db"));
    if (!ask_question(messages::damaged_store_question(QDir::toNativeSeparators(store),
                                                       QFileInfo(aside).fileName()))) {
        return false;
    }
    // Renamed, never deleted: the user may still want what it held.
    if (!QFile::rename(store, aside)) {
        show_message(MessageKind::error,
                     messages::damaged_store_not_moved(QDir::toNativeSeparators(store)));
        return false;
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString companion = store + QString::fromUtf8(suffix);
        if (QFile::exists(companion)) {
            QFile::rename(companion, aside + QString::fromUtf8(suffix));
        }
    }
    set_status(messages::damaged_store_moved(QFileInfo(aside).fileName()));
    return true;
}

bool tolvarisGUI::_check_db_update(const QueueMessage& message) {
    if (message.kind == QLatin1String("progress")) {
        set_status(message.text());
        return false;
    }
    const bool complete = message.kind == QLatin1String("db_complete");
    if (!complete && message.kind != QLatin1String("db_error")) {
        return false; // another workflow's leftover
    }
    _stop_progress_animation();
    db_update_running_ = false;
    refresh_controls();
    if (complete) {
        const auto* update = std::any_cast<UpdateMessage>(&message.payload);
        const QString text = update != nullptr ? update->text : message.text();
        follow_catch_up_ = false;
        set_status(messages::update_finished(text, pandoc_warning_));
        if (update != nullptr && !update->not_stored.isEmpty()) {
            status_bar_->set_status_detail(update->not_stored.join(QLatin1Char('\n')));
        }
        _check_db_status();
        _save_settings();
    } else {
        set_status(messages::update_failed_status());
        show_message(MessageKind::error, messages::update_failed(message.text()));
    }
    return true;
}

void tolvarisGUI::_animate_progress() {
    status_bar_->start_progress();
}

void tolvarisGUI::_stop_progress_animation() {
    status_bar_->stop_progress();
}

} // namespace tolvaris
