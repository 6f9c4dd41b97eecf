#pragma once

// Every text the window and its components show the user as a reaction:
// message boxes (title and text), the status line, the database status and
// ping labels, the connection line of the settings dialog, the results list's
// notices and status, the preview's notices, the copy confirmations, file
// chooser titles, and the labels of buttons that change with the state.
//
// What stays where the widget is built: a text given to a widget once, when
// it is built, and never changed afterwards (button and group labels, tab
// titles, field labels, dialog titles, the hints of the two boxes, a tooltip
// that says what a control does, the pages of the settings dialog). Moving
// those here would only add a hop between the widget and its label. Nor are
// these texts: the rows of the results list (tags, badges, breadcrumbs, card
// counts), which show the cards themselves, and the console's diagnostic
// lines, which the user does not see in the window.
//
// Values taken from the user or from a document (file names, tags, filter
// texts, error descriptions) go in with one replacement pass, so a "%1" in
// them stays as typed.

#include "app/settings/app_modes.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvaris {

// How a message box looks: information, warning or error.
enum class MessageKind { info, warning, error };

} // namespace tolvaris

namespace tolvaris::messages {

// A message box: its title (named for the operation) and its text. Whether
// it is an error, a note or a question is up to the caller that shows it.
struct Box {
    QString title;
    QString text;
};

// ---- The window, its header and the database status label ------------------

// "Tolvaris' Library (v.6.6 BETA) — Word → 1AC.docx"
[[nodiscard]] QString window_title(const QString& version, ProcessorMode mode,
                                   const std::optional<QString>& word_document);
// "Mode: Both. Preview a card and press ` or Ctrl+C to paste to Word or copy for CardMirror."
[[nodiscard]] QString mode_changed(ProcessorMode mode);
// "Server Ping: 42 ms"; "Server Ping: — ms" without a measurement.
[[nodiscard]] QString ping(std::optional<int> ping_ms);

// The database status label of a local folder.
[[nodiscard]] QString no_database_loaded();                 // no folder, or it is gone
[[nodiscard]] QString database_loaded(int docs, int cards); // its store is open
[[nodiscard]] QString no_database_found();                  // a folder without a store
[[nodiscard]] QString database_not_opened();                // a store that cannot be opened

// The database status label and the settings dialog's connection line of a
// library server.
[[nodiscard]] QString connected_to(const QString& server_url); // "Connected to {url}"
[[nodiscard]] QString not_connected();
[[nodiscard]] QString reconnect_failed();                      // the start-up reconnection failed
[[nodiscard]] QString selected_databases(int docs, int cards); // "12 files, 3400 cards"
[[nodiscard]] QString connection_fields_missing();
[[nodiscard]] QString connecting();
[[nodiscard]] QString login_succeeded(const QString& server_message); // "Connected — {message}"
[[nodiscard]] QString login_failed(const QString& error);             // "Failed: {error}"
[[nodiscard]] QString disconnected();

// ---- The library folder, its store and the index update ---------------------

[[nodiscard]] QString choose_folder_title();
[[nodiscard]] QString wait_for_update(); // another folder chosen during an update
[[nodiscard]] QString wait_for_search(); // "Update Database" during a search
[[nodiscard]] QString store_on_server(); // "Update Database" while connected
[[nodiscard]] Box update_without_folder();
[[nodiscard]] Box folder_not_found(const QString& directory); // update and local search
[[nodiscard]] Box pandoc_not_found(const QString& description);
[[nodiscard]] QString scanning_folder();
// The update's closing summary, and pandoc's warning after it when there is one.
[[nodiscard]] QString update_finished(const QString& summary, const QString& pandoc_warning);
[[nodiscard]] QString update_failed_status();
[[nodiscard]] Box update_failed(const QString& error);

// The one-time upgrade of an old store.
[[nodiscard]] QString upgrading_store();
[[nodiscard]] QString store_upgraded(int cards_changed);
[[nodiscard]] QString store_upgrade_failed(const QString& error);

// The damaged store: the update's offer, its failure, its outcome, and a
// search's refusal.
[[nodiscard]] Box damaged_store_question(const QString& store_path, const QString& aside_name);
[[nodiscard]] Box damaged_store_not_moved(const QString& store_path);
[[nodiscard]] QString damaged_store_moved(const QString& aside_name);
[[nodiscard]] QString damaged_store_search();

// ---- Searching ----------------------------------------------------------------

[[nodiscard]] Box no_search_text();
// A server search got no answer: the server is down or unreachable.
[[nodiscard]] Box server_unreachable();
[[nodiscard]] QString server_unreachable_status();
[[nodiscard]] QString connection_lost(const QString& server_url); // the header's status
[[nodiscard]] QString ping_lost();
// The settings dialog's custom highlight colour that is not "#RRGGBB".
[[nodiscard]] QString invalid_hex_color(const QString& text);
[[nodiscard]] QString search_failed_status();
// "Find:" or "Text:" changed while results are shown.
[[nodiscard]] QString option_applies_next_search(const QString& option);
[[nodiscard]] Box unparsable_search();
// A search box with more different terms than one search takes.
//   "Too many search terms: at most 64 different terms are searched at once."
[[nodiscard]] Box too_many_terms();
[[nodiscard]] Box no_folder_for_search();
// "No Database": no store in the folder, or (damaged) one that cannot be opened.
[[nodiscard]] Box no_store_for_search(bool damaged);
[[nodiscard]] Box no_databases_selected();
[[nodiscard]] Box search_failed(const QString& error);
[[nodiscard]] QString unknown_search_error(); // a worker failure that names nothing
[[nodiscard]] QString searching();
[[nodiscard]] QString admin_mode(bool enabled);
[[nodiscard]] QString search_cancelled();
[[nodiscard]] QString results_cleared();
// The search bar's second button: "Clear" once a search has completed.
[[nodiscard]] QString cancel_button(bool clears);

// ---- The results list ---------------------------------------------------------

// The status line after a card search. `filter` is the filter text (empty:
// none); `total` the number of results before it; `capped` when more results
// exist than the list shows.
//   5, 5, 9, "1AC", 1, false -> "Showing 5 of 9 result(s) matching '1AC'"
//   400, 300, 400, "", 2, true ->
//     "Search complete: 400 matching cards found across 2 databases — showing top 300"
[[nodiscard]] QString card_search_status(int count, int shown, int total, const QString& filter,
                                         int db_count, bool capped);
// The list's message and the status line when the filter leaves nothing.
[[nodiscard]] QString no_filter_match(const QString& filter, int total);
[[nodiscard]] QString no_filter_match_status(const QString& filter, int total);
// The list's message for a card search without results, with the hint below it.
[[nodiscard]] QString no_cards_found(const QString& hint);
[[nodiscard]] QString no_blocks_found();
[[nodiscard]] QString no_blocks_status();
// "Block search: 3 blocks, 12 cards across 1 database"
[[nodiscard]] QString block_search_status(int blocks, int cards, int db_count);

// Under "No books found.": what a card search looked for and where.
//   [["nuclear", "war"], ["china"]], true ->
//   "Searched for “nuclear” and “war”, or “china”, in underlined and
//    highlighted text only. Terms match whole words: “nucl” does not find
//    “nuclear”."
[[nodiscard]] QString no_results_hint(const QList<QStringList>& or_groups, bool emphasized_only);

// ---- The preview and the card's text -------------------------------------------

// The preview's notice and the outputs' refusal for a result whose card the
// store no longer holds as it was found.
[[nodiscard]] QString card_changed();
[[nodiscard]] Box card_changed_refusal();
[[nodiscard]] Box card_text_not_fetched(); // a server card whose text did not come
[[nodiscard]] QString preview_failed(const QString& error);
[[nodiscard]] QString preview_page_failed();
// Choices that show at the next start.
[[nodiscard]] Box palette_on_restart(const QString& palette);
[[nodiscard]] Box preview_look_on_restart();

// ---- Copies: plain text, RTF, CardMirror ----------------------------------------

[[nodiscard]] QString no_clipboard();
[[nodiscard]] QString clipboard_refused();
[[nodiscard]] QString copied_plain();
[[nodiscard]] Box plain_copy_failed(const QString& error);
[[nodiscard]] QString copied_rtf();
[[nodiscard]] Box rtf_copy_failed(const QString& error);
// The clipboard refused rich text (`reason`) and took the plain text; the RTF
// document went to `saved_path` when that is not empty.
[[nodiscard]] QString rtf_copied_as_plain(const QString& reason, const QString& saved_path);
[[nodiscard]] QString html_copied_as_markup(const QString& error);
// One card: "Copied for CardMirror — paste with Ctrl+V"; more: "Copied 3 cards …".
[[nodiscard]] QString copied_for_cardmirror(qsizetype cards);
// "Added '{tag}' to queue ({n} card(s)). …", the tag cut to its first 40 characters.
[[nodiscard]] QString queued_card(const QString& plain_tag, qsizetype queue_length);
[[nodiscard]] QString queue_empty();
[[nodiscard]] QString copied_queue(qsizetype cards);

// ---- Word ------------------------------------------------------------------------

[[nodiscard]] Box word_missing_dependency();
[[nodiscard]] Box word_not_found_for_paste();
[[nodiscard]] Box word_not_found_for_set();
[[nodiscard]] Box word_no_document_for_paste();
[[nodiscard]] Box word_paste_failed(const QString& error);
[[nodiscard]] Box word_list_failed(const QString& error);
[[nodiscard]] Box word_no_documents(); // an information box
// "Pasted '{tag}' into {document}", the tag cut to its first 50 characters.
[[nodiscard]] QString pasted_to_word(const QString& plain_tag, const QString& document);
// "Active Word doc: {name}"; "Active Word doc: (frontmost)" without one.
[[nodiscard]] QString active_word_doc(const std::optional<QString>& name);
// Without Word: "Sent to {name}", and why a .docx could not be written.
[[nodiscard]] QString sent_to_docx(const QString& name);
[[nodiscard]] Box docx_send_failed(const QString& reason);

// ---- Source documents --------------------------------------------------------------

// Why a card's local document cannot be opened (paths as the system writes them).
[[nodiscard]] QString not_a_word_document(const QString& path);
[[nodiscard]] QString imported_document_absent(const QString& file_name);
[[nodiscard]] QString document_missing(const QString& path);
[[nodiscard]] QString document_not_a_file(const QString& path);
[[nodiscard]] QString no_application_opened(const QString& path);
[[nodiscard]] Box document_not_opened(const QString& error);
[[nodiscard]] QString document_opened();
// Downloads from a library server.
[[nodiscard]] QString download_unsupported();
[[nodiscard]] QString not_storable_document(const QString& server_path);
[[nodiscard]] QString cannot_create_folder(const QString& folder);
[[nodiscard]] QString cannot_write_file(const QString& path, const QString& error);
[[nodiscard]] QString downloading();
[[nodiscard]] Box download_failed(const QString& error);
[[nodiscard]] QString download_failed_status();
// "Open Doc" downloaded the document but nothing opened it: where it is.
[[nodiscard]] Box downloaded_not_opened(const QString& path);
[[nodiscard]] QString downloaded_not_opened_status(const QString& path);
[[nodiscard]] QString downloaded_and_opened(const QString& file_name);

// ---- Cache files -------------------------------------------------------------------

[[nodiscard]] QString export_chooser_title();
[[nodiscard]] QString import_chooser_title();
[[nodiscard]] QString export_chooser_filters();
[[nodiscard]] QString import_chooser_filters();
[[nodiscard]] Box no_store_to_export();
[[nodiscard]] Box import_without_folder();
[[nodiscard]] Box export_while_updating();
[[nodiscard]] Box import_while_updating();
[[nodiscard]] QString exporting();
[[nodiscard]] QString importing();
// The progress box while an import rebuilds the full-text index, and after Cancel.
[[nodiscard]] QString indexing_import();
[[nodiscard]] QString cancelling();
[[nodiscard]] QString export_cancelled();
[[nodiscard]] QString import_cancelled();
// "Update Database" while a cache file is exported or imported.
[[nodiscard]] QString wait_for_cache_transfer();
[[nodiscard]] QString exported(int docs, int cards, const QString& file_name);
[[nodiscard]] Box export_complete(int docs, int cards);
[[nodiscard]] QString imported(int docs, int cards, const QString& file_name);
// `collection` is the collection the documents went into; empty: the default.
[[nodiscard]] Box import_complete(int docs, int cards, const QString& collection);
[[nodiscard]] QString export_failed_status();
[[nodiscard]] QString import_failed_status();
[[nodiscard]] Box export_failed(const QString& error);
[[nodiscard]] Box import_failed(const QString& error);

} // namespace tolvaris::messages
