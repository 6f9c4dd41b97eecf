#pragma once

// The application object: owns every piece of state of the window, the
// settings, the palette in use, the open card store and the result queue that
// workers report through. Everything here runs on the UI thread unless a
// member says otherwise.

#include "app/settings/app_modes.h"
#include "app/settings/palettes.h"
#include "app/settings/settings_file.h"
#include "app/state/card_style.h"
#include "app/state/library.h"
#include "app/state/output_state.h"
#include "app/state/search_state.h"
#include "app/state/server_connection.h"
#include "app/window/result_queue.h"
#include "app/window/window_messages.h"
#include "model/card.h"
#include "model/read_time.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QMainWindow;
class QTimer;

namespace tolvaris {

class ButtonBar;
class CacheActions;
class CollectionPanel;
class CredentialStore;
class OutputActions;
class RichClipboard;
class DocumentDatabase;
class FolderFollow;
class IndexBuilder;
class HeaderBar;
class PreviewPane;
class ResultsPane;
class SearchBar;
class SearchQuery;
class ServerClient;
class ServerSession;
class SettingsDialog;
class StatusBar;
class WordActions;
class DocxActions;
class WordAutomation;

// What the launcher or a test may change about where the application looks.
struct GuiOptions {
    // Settings file to use; empty: tolvaris_settings.json next to the
    // executable, or in the user's configuration folder when that folder
    // cannot be written.
    QString settings_path;
    // Where the session token lives; null: the platform's credential store.
    std::shared_ptr<CredentialStore> credentials;
    // Folder of shipped resources (title font, window icon); empty: none.
    QString resource_dir;
    // Hands a document to the system's default application ("Open Doc");
    // empty: QDesktopServices::openUrl.
    std::function<bool(const class QUrl&)> open_url;
    // How Word is reached; null: this platform's automation.
    std::shared_ptr<WordAutomation> word_automation;
};

// The window composes its components (header, status bar, search bar,
// results pane, button bar, preview pane; later the collection panel, the
// settings dialog and the server session) and holds the state they share.
// The operations keep the names the rest of the program knows them by; each
// forwards to the component that does the work.
class tolvarisGUI : public QObject {
    Q_OBJECT

public:
    static const QString VERSION;
    static const QStringList AVAILABLE_FONTS;
    static const QString UI_FONT;
    static const QStringList PALETTE_NAMES;
    static constexpr int kPollIntervalMs = 100;

    tolvarisGUI(QMainWindow* root, GuiOptions options = {});
    ~tolvarisGUI() override;

    // ---- Components ------------------------------------------------------------
    [[nodiscard]] HeaderBar& header() const { return *header_; }
    [[nodiscard]] StatusBar& status_bar() const { return *status_bar_; }
    [[nodiscard]] SearchBar& search_bar() const { return *search_bar_; }
    [[nodiscard]] ResultsPane& results_pane() const { return *results_pane_; }
    [[nodiscard]] ButtonBar& button_bar() const { return *button_bar_; }
    [[nodiscard]] PreviewPane& preview_pane() const { return *preview_pane_; }
    [[nodiscard]] CacheActions& cache_actions() const { return *cache_actions_; }
    [[nodiscard]] CollectionPanel& collection_panel() const { return *collection_panel_; }
    [[nodiscard]] ServerSession& session() const { return *session_; }
    // The settings dialog opened last, while it is open; null otherwise.
    [[nodiscard]] SettingsDialog* settings_dialog() const;
    // "Copy (RTF)", the CardMirror copies and queue, Ctrl+C, "Open Doc".
    [[nodiscard]] OutputActions& output_actions() const { return *output_actions_; }
    [[nodiscard]] WordActions& word_actions() const { return *word_actions_; }
    // "Send to Doc" into a .docx where Word cannot be driven.
    [[nodiscard]] DocxActions& docx_actions() const { return *docx_actions_; }
    // Keeps the open folder's store current (tolvaris_gui_follow.cpp).
    [[nodiscard]] FolderFollow& folder_follow() const { return *folder_follow_; }

    // ---- Messages to the user -------------------------------------------------
    // Every message box goes through here. Tests set `message_hook` (and
    // `question_hook`) to see the box instead of showing it.
    using MessageHook =
        std::function<void(MessageKind kind, const QString& title, const QString& text)>;
    using QuestionHook = std::function<bool(const QString& title, const QString& text)>;
    MessageHook message_hook;
    QuestionHook question_hook;
    // The folder chooser of _browse_directory; tests return a path or "" (cancel).
    std::function<QString(const QString& title, const QString& start)> directory_chooser;
    // The .docx chooser of "Set" without Word; tests return a path or "" (cancel).
    std::function<QString(const QString& start)> docx_chooser;

    void show_message(MessageKind kind, const QString& title, const QString& text);
    [[nodiscard]] bool ask_question(const QString& title, const QString& text);
    // The same for a box of the window's texts (window_messages.h).
    void show_message(MessageKind kind, const messages::Box& box);
    [[nodiscard]] bool ask_question(const messages::Box& box);

    // ---- The three state texts ------------------------------------------------
    void set_status(const QString& text);                              // status_var
    void set_ping(const QString& text);                                // ping_var
    void set_db_status(const QString& text, const QString& color_key); // db_status_var

    // ---- Result queue and its poller -------------------------------------------
    // A handler gets each message in order and returns true when it was the
    // final message of its operation, which ends the polling; messages after
    // it in the same tick are dropped.
    using QueueHandler = std::function<bool(const QueueMessage&)>;
    // Polls every 100 ms, first 100 ms from now; replaces any running poll.
    void start_polling(QueueHandler handler);
    void stop_polling();
    [[nodiscard]] bool is_polling() const;

    // ---- Settings and preferences -------------------------------------------------
    [[nodiscard]] QString _get_settings_path() const;
    [[nodiscard]] SettingsMap _load_settings() const;
    void _save_settings();
    void _setup_theme();
    void _change_processor(std::optional<QString> value = std::nullopt);
    void _change_font(std::optional<QString> value = std::nullopt);
    void _apply_size_change(const QString& attr, QString& var);
    void _update_title();
    [[nodiscard]] QString color(const char* key) const {
        return style_->colors.value(QLatin1String(key));
    }

    // ---- Window ----------------------------------------------------------------
    void _create_widgets();
    void _update_processor_ui();
    void _refresh_action_buttons();
    void _flash_copy_indicator();
    void set_results_ring(const QString& color);
    void set_preview_ring(const QString& color);
    // The settings dialog opens here, on the objects it changes.
    void _show_settings_dialog();
    [[nodiscard]] struct SettingsTargets settings_targets();
    void _set_books_hover(bool hover);
    void _toggle_all_subdbs();
    void _draw_books();

    // ---- Server mode --------------------------------------------------------------
    // With a saved address and token: the reconnection, 500 ms from now.
    void schedule_auto_reconnect();
    void _try_auto_reconnect();
    void _populate_collections();
    [[nodiscard]] QStringList _get_selected_db_paths() const;
    // "Open Doc": the selected card's source document.
    void _download_document();

    // ---- Local library ---------------------------------------------------------
    void _check_db_status();
    // Follows the open store's folder, or stops following when none is open
    // or a library server is in use (tolvaris_gui_follow.cpp).
    void follow_open_folder();
    // "0:42" for the queue count: the read time of every queued card.
    [[nodiscard]] QString queue_read_time() const;
    // The settings dialog's speaking rate: saved, and every read time on
    // screen shown at it.
    void apply_words_per_minute(int words_per_minute);
    // "Export Cache…" and "Import Cache…" (tolvaris_gui_cache.cpp).
    void _export_cache();
    void _import_cache();
    void _start_backfill();
    void _browse_directory();
    void _start_db_update();
    // Every control's enabled state from the state that decides it
    // (control_states.h); runs whenever that state changes.
    void refresh_controls();
    [[nodiscard]] struct ControlInputs control_inputs() const;
    // The same, under the names the server connection and the results use.
    void update_local_controls();
    [[nodiscard]] bool db_update_running() const { return db_update_running_; }
    void _animate_progress();
    void _stop_progress_animation();

    // ---- Search bar --------------------------------------------------------------
    void _on_find_scope_change(FindScope scope);
    void _on_text_scope_change(bool emphasized_only);
    void _on_sort_change(SortMode mode);
    void _on_search_enter();
    void _on_filter_enter();
    void _on_search_focus_in();
    void _on_search_focus_out();
    void _on_filter_focus_in();
    void _on_filter_focus_out();
    void _start_search();
    // The poller's handler: true for the final message of the current search.
    bool _check_results(const QueueMessage& message);
    void _display_results(ResultList results);
    void _search_complete(bool with_clear);
    void _cancel_search();
    void _clear_results(bool clear_search_box = true);
    void _sort_results_inplace(ResultList& results) const;
    void _resort_results();
    void _apply_file_filter();
    void _clear_file_filter();
    // The filter box's text, trimmed; empty while it holds only its hint.
    [[nodiscard]] QString filter_text() const;

    // ---- Results list --------------------------------------------------------------
    void _render_results(const ResultList& results);
    void _render_block_results(const ResultList& results);
    void _toggle_block(int block_idx);
    void _select_result(int index);
    // Loads the card's section markdown if it has none yet; may stay empty.
    QString _ensure_full_text(SearchResult& result);
    // False, after telling the user, when the card cannot be output: its
    // store no longer holds it as found, or a server card's text is missing.
    bool _require_full_text(SearchResult& result);
    // True when the result's id names another card (or none) in the store
    // now: the folder's store changed since the search.
    [[nodiscard]] bool card_changed(const SearchResult& result) const;

    // ---- Preview and plain copy ------------------------------------------------------
    [[nodiscard]] struct PreviewSettings preview_settings() const;
    [[nodiscard]] QString _build_preview_html(SearchResult& result);
    void _render_preview(SearchResult& result);
    void _on_read_mode_seg(bool on);
    void _toggle_read_mode();
    void _apply_read_mode_ui();
    void _toggle_read_mode_default(bool checked);
    void _change_palette(const QString& choice);
    void _toggle_preview_dark(bool keep_light);
    [[nodiscard]] QString _build_plain_text() const;
    void _copy_plain();

    // ---- Word (tolvaris_gui_word.cpp) -------------------------------------------------
    void _paste_to_word();
    void _set_active_word_doc();

    // ---- State owners ----------------------------------------------------------------
    [[nodiscard]] CardStyle& style() { return style_; }
    [[nodiscard]] const CardStyle& style() const { return style_; }
    [[nodiscard]] ServerConnection& server() { return server_; }
    [[nodiscard]] const ServerConnection& server() const { return server_; }
    [[nodiscard]] Library& library() { return library_; }
    [[nodiscard]] const Library& library() const { return library_; }
    [[nodiscard]] OutputState& output() { return output_; }
    [[nodiscard]] const OutputState& output() const { return output_; }
    [[nodiscard]] SearchState& search() { return search_; }
    [[nodiscard]] const SearchState& search() const { return search_; }

    // The texts the window shows for its state.
    [[nodiscard]] const QString& search_placeholder() const { return search_placeholder_; }
    [[nodiscard]] const QString& filter_placeholder() const { return filter_placeholder_; }
    [[nodiscard]] const QString& title_font() const { return title_font_; }
    [[nodiscard]] const QString& admin_enable_code() const { return admin_enable_code_; }
    [[nodiscard]] const QString& admin_disable_code() const { return admin_disable_code_; }
    // The settings as last read or saved.
    [[nodiscard]] const SettingsMap& saved_settings() const { return saved_settings_; }

    // ---- Window state (UI thread only) ----------------------------------------------
    QMainWindow* root = nullptr;
    // Shared with workers, which may still post after the window is gone.
    std::shared_ptr<ResultQueue> result_queue;
    SettingsMap collection_selection; // written by saves once the panel is built
    QString status_var;
    // "follow_folder": keep the store current while the window is open.
    bool follow_folder = true;
    // "words_per_minute": the speaking rate of the read times.
    int words_per_minute = kDefaultWordsPerMinute;
    QString db_status_var;
    bool read_mode_var = false;
    bool _subdbs_expanded = false;
    // Set on the UI thread, cleared by the upgrade worker when it ends.
    std::shared_ptr<std::atomic<bool>> _backfill_running =
        std::make_shared<std::atomic<bool>>(false);

signals:
    // The status line got a new text.
    void status_changed(const QString& text);
    // The card font changed: the results list restyles its base text and styles.
    void card_font_changed(const QString& font);
    // A preview size changed: the preview renders the selected card again.
    void preview_sizes_changed();
    // The background of the selected result changes (copy flash, and back).
    void selected_style_changed(const QString& color);

private:
    // A prepared search start; called with the new search's number.
    using SearchLauncher = std::function<void(quint64 search_number)>;
    bool handle_admin_code(const QString& query_text);
    void note_option_for_next_search(const QString& option);
    SearchLauncher prepare_local_search(const SearchQuery& query, const QString& box_text);
    SearchLauncher prepare_server_search(const SearchQuery& query);
    [[nodiscard]] struct ResultsRenderContext results_context() const;
    void connect_components();
    void connect_state();
    void apply_style_change();
    void apply_output_change();
    void apply_server_change();
    void show_connection_status(const ServerConnectionValues& before,
                                const ServerConnectionValues& now);
    // After Disconnect: the chips go, the local folder's store opens again.
    void return_to_local_library();
    // Creates the client, the session and the collection panel, and wires them.
    void create_server_mode();
    void create_output_actions(); // tolvaris_gui_output.cpp
    void create_word_actions();
    void create_docx_actions();
    void create_folder_follow(); // tolvaris_gui_follow.cpp
    void read_settings_into_state();
    void open_remembered_directory();
    [[nodiscard]] QPalette toolkit_palette() const;
    void load_title_font_and_icon();
    [[nodiscard]] struct WindowLook window_look() const;
    void poll_tick();
    bool _check_db_update(const QueueMessage& message);
    void report_store_open_failure(const QString& directory, const QString& error);
    void show_preview_notice(const QString& text);
    // Offers to rename a store that cannot be opened (with a time stamp) so
    // that the update builds a new one; false when the update must not run.
    bool set_damaged_store_aside(const QString& directory);

    CardStyle style_;
    ServerConnection server_;
    Library library_;
    OutputState output_;
    SearchState search_;
    QString search_placeholder_;
    QString filter_placeholder_;
    QString title_font_ = QStringLiteral("Georgia");
    QString admin_enable_code_;
    QString admin_disable_code_;
    SettingsMap saved_settings_;
    bool collections_ready_ = false; // set by the collection panel once built
    QString ping_var_;
    QString db_status_color_key_;
    bool books_hover_ = false;
    CardStyleValues applied_style_; // what the window shows now
    ProcessorMode applied_processor_ = SettingsDefaults::kProcessor;
    ServerConnectionValues applied_server_;
    QString selected_style_bg_; // background of the selected result (flash turns it accent)

    GuiOptions options_;
    std::shared_ptr<CredentialStore> credentials_;
    QString stored_token_; // what the credential store holds, as far as we know
    QString settings_path_;
    QString settings_read_path_;
    QueueHandler poll_handler_;
    quint64 poll_generation_ = 0;
    QTimer* queue_timer_ = nullptr;
    bool db_update_running_ = false;
    bool searching_ = false;
    bool admin_mode_ = true; // the admin codes switch update and export
    QString pandoc_warning_; // shown after the update when pandoc drops highlights
    // Number of the current search; outcomes carrying another are dropped.
    quint64 search_number_ = 0;
    // Card ids of shown results whose stored card changed since the search.
    QSet<qint64> changed_cards_;
    bool store_damaged_ = false;           // the folder's store exists but cannot be opened
    bool searched_emphasized_only_ = true; // the "Text:" choice of the last search

    // Components, built once by _create_widgets and owned by `root`.
    HeaderBar* header_ = nullptr;
    StatusBar* status_bar_ = nullptr;
    SearchBar* search_bar_ = nullptr;
    ResultsPane* results_pane_ = nullptr;
    ButtonBar* button_bar_ = nullptr;
    PreviewPane* preview_pane_ = nullptr;
    CacheActions* cache_actions_ = nullptr;
    void create_cache_actions(const struct WindowLook& look);
    CollectionPanel* collection_panel_ = nullptr;
    // Server mode. The client is shared with the search workers.
    std::shared_ptr<ServerClient> server_client_;
    ServerSession* session_ = nullptr; // owned by this object
    QPointer<SettingsDialog> settings_dialog_;
    RichClipboard* rich_clipboard_ = nullptr;
    OutputActions* output_actions_ = nullptr;
    WordActions* word_actions_ = nullptr;
    DocxActions* docx_actions_ = nullptr;
    FolderFollow* folder_follow_ = nullptr; // owned by this object
    // Whether the next folder followed may have changed unwatched: at start
    // and after choosing a folder, not after this window's own update.
    bool follow_catch_up_ = true;
};

} // namespace tolvaris
