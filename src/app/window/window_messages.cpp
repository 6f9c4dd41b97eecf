// The window's texts: header, database status, library folder, searching,
// results list and preview. The outputs' texts are in output_messages.cpp.

#include "app/window/window_messages.h"

#include "search/search_query.h"

namespace tolvaris::messages {

namespace {

// Plain digits without group separators, whatever the locale: 3400 gives "3400". Returning text
// also lets counts share one multi-string arg() call with other texts.
QString number(qsizetype value) {
    return QString::number(value);
}

// "1 card", "2 cards"
QString plural(int count, const char* word) {
    // Any count but 1 takes the s, 0 included ("0 cards"), so word has to be a noun whose plural
    // adds a bare s.
    return number(count) + QLatin1Char(' ') + QLatin1String(word) +
           (count == 1 ? QString() : QStringLiteral("s"));
}

// " across 2 databases"
QString across_databases(int db_count) {
    // The space in front belongs to the result, so format strings put the marker right after the
    // preceding word, as in "found%2".
    return QStringLiteral(" across ") + plural(db_count, "database");
}

} // namespace

// ---- The window, its header and the database status label ------------------

QString window_title(const QString& version, ProcessorMode mode,
                     const std::optional<QString>& word_document) {
    QString title = QStringLiteral("Tolvaris' Library (v.") + version +
                    QStringLiteral(" BETA) \u2014 ") + processor_label(mode);
    // Tests for a value, not for text: an empty but present name would still add the arrow.
    if (word_document)
        title += QStringLiteral(" \u2192 ") + *word_document;
    return title;
}

QString mode_changed(ProcessorMode mode) {
    QString key;
    QString action;
    // The switch alone sets both strings, and it has no default. A new mode needs its own case
    // here, or the sentence would have gaps where the key and the action belong.
    switch (mode) {
    case ProcessorMode::cardmirror:
        key = QStringLiteral("Ctrl+C");
        action = QStringLiteral("copy for CardMirror");
        break;
    case ProcessorMode::both:
        key = QStringLiteral("` or Ctrl+C");
        action = QStringLiteral("paste to Word or copy for CardMirror");
        break;
    case ProcessorMode::word:
        key = QStringLiteral("`");
        action = QStringLiteral("paste into Word");
        break;
    }
    return QStringLiteral("Mode: ") + processor_label(mode) +
           QStringLiteral(". Preview a card and press ") + key + QStringLiteral(" to ") + action +
           QLatin1Char('.');
}

QString ping(std::optional<int> ping_ms) {
    // Tests whether there is a measurement, not its value, so a ping of 0 shows as "0 ms" and not
    // as the dash.
    return QStringLiteral("Server Ping: ") +
           (ping_ms ? number(*ping_ms) : QStringLiteral("\u2014")) + QStringLiteral(" ms");
}

QString no_database_loaded() {
    return QStringLiteral("No database loaded");
}

QString database_loaded(int docs, int cards) {
    return QStringLiteral("Database loaded: %1 documents, %2 cards cached")
        .arg(number(docs), number(cards));
}

QString no_database_found() {
    // The name 'Update Database' is written out here, in damaged_store_search() and in
    // no_store_for_search(); a new name has to go into all three.
    return QStringLiteral("No database found \u2014 click 'Update Database' to build");
}

QString database_not_opened() {
    return QStringLiteral("Database could not be opened (damaged or locked)");
}

QString connected_to(const QString& server_url) {
    // Joined with + instead of arg(), so a percent escape in the address, such as %20, cannot be
    // taken for a marker.
    return QStringLiteral("Connected to ") + server_url;
}

QString not_connected() {
    return QStringLiteral("Not connected");
}

QString reconnect_failed() {
    return QStringLiteral("Not connected (click Database to reconnect)");
}

QString selected_databases(int docs, int cards) {
    return QStringLiteral("%1 files, %2 cards").arg(number(docs), number(cards));
}

QString connection_fields_missing() {
    return QStringLiteral("All fields are required");
}

QString connecting() {
    return QStringLiteral("Connecting...");
}

QString login_succeeded(const QString& server_message) {
    return QStringLiteral("Connected \u2014 ") + server_message;
}

QString login_failed(const QString& error) {
    return QStringLiteral("Failed: ") + error;
}

QString disconnected() {
    return QStringLiteral("Disconnected");
}

// ---- The library folder, its store and the index update ---------------------

QString choose_folder_title() {
    return QStringLiteral("Select Directory to Search");
}

QString wait_for_update() {
    return QStringLiteral("Please wait for the database update to finish");
}

QString wait_for_search() {
    return QStringLiteral("Please wait for the running search to finish");
}

QString store_on_server() {
    return QStringLiteral("Database is managed server-side");
}

Box update_without_folder() {
    return {QStringLiteral("Error"), QStringLiteral("Please select a directory first.")};
}

Box folder_not_found(const QString& directory) {
    return {QStringLiteral("Error"), QStringLiteral("Directory not found: ") + directory};
}

Box pandoc_not_found(const QString& description) {
    return {QStringLiteral("Pandoc Not Found"), description};
}

QString scanning_folder() {
    return QStringLiteral("Scanning directory...");
}

QString update_finished(const QString& summary, const QString& pandoc_warning) {
    // The space is added along with a warning, so a summary without one stays unchanged: "Done."
    // and "No pandoc." give "Done. No pandoc."
    return pandoc_warning.isEmpty() ? summary : summary + QLatin1Char(' ') + pandoc_warning;
}

QString update_failed_status() {
    return QStringLiteral("Database update failed");
}

Box update_failed(const QString& error) {
    return {QStringLiteral("Database Error"), QStringLiteral("Error:\n") + error};
}

QString upgrading_store() {
    return QStringLiteral("Upgrading database (one-time)\u2026");
}

QString store_upgraded(int cards_changed) {
    return QStringLiteral("Database upgrade complete (%1 cards updated)").arg(cards_changed);
}

QString store_upgrade_failed(const QString& error) {
    return QStringLiteral("Database upgrade failed: ") + error;
}

Box damaged_store_question(const QString& store_path, const QString& aside_name) {
    // One arg() call fills both markers in a single pass. With .arg(store_path).arg(aside_name), a
    // folder called "cards%2" would have its %2 replaced by the second call, and the question
    // would show a wrong path.
    return {QStringLiteral("Damaged Database"),
            QStringLiteral("The database %1 cannot be opened: it is damaged, or another program "
                           "holds it.\n\nMove it aside as %2 (nothing is deleted) and build a "
                           "new database from the folder's documents?")
                .arg(store_path, aside_name)};
}

Box damaged_store_not_moved(const QString& store_path) {
    return {QStringLiteral("Database Error"),
            QStringLiteral("Could not move %1 aside. Close any program that uses it and try "
                           "again.")
                .arg(store_path)};
}

QString damaged_store_moved(const QString& aside_name) {
    return QStringLiteral("Moved the damaged database aside as ") + aside_name;
}

QString damaged_store_search() {
    // no_store_for_search(true) uses this text too, so a change here also changes that box.
    return QStringLiteral("The database in this folder is damaged and cannot be searched. Click "
                          "'Update Database' to move it aside and build a new one.");
}

// ---- Searching ----------------------------------------------------------------

Box no_search_text() {
    return {QStringLiteral("Error"), QStringLiteral("Please enter a search term.")};
}

Box unparsable_search() {
    return {QStringLiteral("Error"), QStringLiteral("Could not parse search terms.")};
}

Box too_many_terms() {
    // The limit is read from SearchQuery, so the text follows when the constant changes.
    return {QStringLiteral("Error"),
            QStringLiteral("Too many search terms: at most %1 different terms are searched at "
                           "once.")
                .arg(SearchQuery::kMaxTerms)};
}

Box no_folder_for_search() {
    return {QStringLiteral("Error"),
            QStringLiteral("Not connected to server and no local directory set.")};
}

Box no_store_for_search(bool damaged) {
    return {QStringLiteral("No Database"),
            damaged ? damaged_store_search()
                    : QStringLiteral("No database found. Click 'Update Database' first.")};
}

Box no_databases_selected() {
    return {QStringLiteral("No databases selected"),
            QStringLiteral("Check at least one collection before searching.")};
}

Box search_failed(const QString& error) {
    return {QStringLiteral("Search Error"), QStringLiteral("An error occurred:\n") + error};
}

Box server_unreachable() {
    return {QStringLiteral("Server Unreachable"),
            QStringLiteral("The library server cannot be reached. Searches go nowhere until it "
                           "is back; search again once it runs.")};
}

QString server_unreachable_status() {
    return QStringLiteral("Server cannot be reached \u2014 searches go nowhere until it is back");
}

QString connection_lost(const QString& server_url) {
    return QStringLiteral("Connection lost: ") + server_url + QStringLiteral(" does not answer");
}

QString ping_lost() {
    return QStringLiteral("Server Ping: lost");
}

QString invalid_hex_color(const QString& text) {
    // The typed text is quoted as it stands; an empty one gives a pair of quotes with nothing
    // between.
    return QStringLiteral("\u201C") + text +
           QStringLiteral("\u201D is not a colour: type # and six hex digits (#RRGGBB). The "
                          "highlight stays as it was.");
}

QString option_applies_next_search(const QString& option) {
    // The colon is added here, inside the quotes, so callers pass the bare name: "Find" becomes
    // “Find:”.
    return QStringLiteral("\u201C") + option +
           QStringLiteral(":\u201D applies to the next search: press Enter (the list shows the "
                          "last search)");
}

QString search_failed_status() {
    return QStringLiteral("Search failed");
}

QString unknown_search_error() {
    // Starts in lower case and so fits after a lead-in: search_failed() would show it on the line
    // below "An error occurred:".
    return QStringLiteral("unknown error");
}

QString searching() {
    return QStringLiteral("Perusing the Library...");
}

QString admin_mode(bool enabled) {
    return enabled ? QStringLiteral("Admin mode enabled") : QStringLiteral("Admin mode disabled");
}

QString search_cancelled() {
    return QStringLiteral("Search cancelled");
}

QString results_cleared() {
    return QStringLiteral("Cleared \u2014 ready to search");
}

QString cancel_button(bool clears) {
    return clears ? QStringLiteral("Clear") : QStringLiteral("Cancel");
}

// ---- The results list ---------------------------------------------------------

QString card_search_status(int count, int shown, int total, const QString& filter, int db_count,
                           bool capped) {
    // The filtered forms come first and leave out db_count. With total 0 there was nothing to
    // filter, so the status falls through to the "Search complete" forms even if a filter text is
    // set.
    if (!filter.isEmpty() && total > 0) {
        // The number after "of" depends on capped: the matches when the list is cut off, the
        // results before the filter when it is not. Capped, count 400, shown 300 and total 900
        // give "Showing 300 of 400", and 900 is not mentioned.
        if (capped)
            return QStringLiteral("Showing %1 of %2 result(s) matching '%3' (capped)")
                .arg(number(shown), number(count), filter);
        return QStringLiteral("Showing %1 of %2 result(s) matching '%3'")
            .arg(number(count), number(total), filter);
    }
    if (capped)
        return QStringLiteral("Search complete: %1 matching cards found%2 \u2014 showing top %3")
            .arg(number(count), across_databases(db_count), number(shown));
    return QStringLiteral("Search complete: %1 matching cards found%2")
        .arg(number(count), across_databases(db_count));
}

QString no_filter_match(const QString& filter, int total) {
    // filter can hold any typed text, even "%2", so it shares one arg() call with the total; a
    // second call would search the inserted text as well.
    return QStringLiteral("No results matching filename '%1'.\n%2 total result(s) before filter.")
        .arg(filter, number(total));
}

QString no_filter_match_status(const QString& filter, int total) {
    // The markers are the other way round than in no_filter_match(): %1 is the total and %2 the
    // filter, so the arguments swap too.
    return QStringLiteral("Filter: 0 of %1 results match '%2'").arg(number(total), filter);
}

QString no_cards_found(const QString& hint) {
    // An empty hint drops the newline as well, so the message does not end in a blank line.
    return hint.isEmpty() ? QStringLiteral("No books found.")
                          : QStringLiteral("No books found.\n") + hint;
}

QString no_blocks_found() {
    return QStringLiteral("No blocks found.");
}

QString no_blocks_status() {
    // An empty result has its own wording: block_search_status(0, 0, 1) would give "Block search:
    // 0 blocks, 0 cards across 1 database".
    return QStringLiteral("Block search: 0 matching blocks found");
}

QString block_search_status(int blocks, int cards, int db_count) {
    // %2 and %3 touch because across_databases() brings its leading space. Each count gets its own
    // ending: 1, 12, 2 gives "1 block, 12 cards across 2 databases".
    return QStringLiteral("Block search: %1, %2%3")
        .arg(plural(blocks, "block"), plural(cards, "card"), across_databases(db_count));
}

QString no_results_hint(const QList<QStringList>& or_groups, bool emphasized_only) {
    QStringList groups;
    // The outer list holds alternatives, and each inner one the terms joined by "and". [["a",
    // "b"], ["c"]] first becomes two strings, “a” and “b” in one and “c” in the other. join() puts
    // separators between items, so a single term gets no "and".
    for (const QStringList& group : or_groups) {
        QStringList terms;
        for (const QString& term : group)
            terms.append(QStringLiteral("\u201C") + term + QStringLiteral("\u201D"));
        groups.append(terms.join(QStringLiteral(" and ")));
    }
    // Needs at least one group with a term: an empty list would leave "Searched for , in". The
    // words in the closing example are fixed text, not taken from the search.
    return QStringLiteral("Searched for ") + groups.join(QStringLiteral(", or ")) +
           QStringLiteral(", in ") +
           (emphasized_only ? QStringLiteral("underlined and highlighted text only")
                            : QStringLiteral("all text")) +
           QStringLiteral(". Terms match whole words: \u201Cnucl\u201D does not find "
                          "\u201Cnuclear\u201D.");
}

// ---- The preview and the card's text -------------------------------------------

QString card_changed() {
    return QStringLiteral("This card has changed since the search. Search again to show it.");
}

Box card_changed_refusal() {
    // Takes its text from card_changed(), so the notice and the refusal cannot drift apart.
    return {QStringLiteral("Card Changed"), card_changed()};
}

Box card_text_not_fetched() {
    return {QStringLiteral("Fetch failed"),
            QStringLiteral("Could not fetch this card's full text from the server.\nCheck your "
                           "connection and click the card again.")};
}

QString preview_failed(const QString& error) {
    return QStringLiteral("Preview render error: ") + error;
}

QString preview_page_failed() {
    // Goes through preview_failed() to share its prefix: "Preview render error: the page could not
    // be loaded".
    return preview_failed(QStringLiteral("the page could not be loaded"));
}

Box palette_on_restart(const QString& palette) {
    // palette is the newly chosen name; the running window keeps the colours it was built with,
    // which is why the box speaks of the next launch.
    return {
        QStringLiteral("Restart required"),
        QStringLiteral("'%1' palette will apply the next time you launch TOLVARIS.").arg(palette)};
}

Box preview_look_on_restart() {
    return {QStringLiteral("Restart required"),
            QStringLiteral("Preview pane appearance will update the next time you launch "
                           "TOLVARIS.")};
}

} // namespace tolvaris::messages
