// The outputs' texts: copies, Word, source documents and cache files. Declared
// with the window's other texts in window_messages.h.

#include "app/window/window_messages.h"
#include "model/diagnostics.h"

namespace tolvaris::messages {

namespace {

// Both limits go to QString::left, which counts UTF-16 units and returns a shorter tag whole. A
// 60-unit tag in the queue message shows its first 40, and no ellipsis marks the cut.
constexpr qsizetype kQueuedTagLength = 40;
constexpr qsizetype kPastedTagLength = 50;

// Counts become strings so that they can share one arg() call with names and tags. That call fills
// the markers in a single pass, so a "%2" inside a card tag or file name stays as typed. The
// digits have no group separators: 12000 gives "12000".
QString number(qsizetype value) {
    return QString::number(value);
}

// Shared by the refusal while the database is updating and the failure box, so both carry the same
// title.
const QString kExportError = QStringLiteral("Export Error");
const QString kImportError = QStringLiteral("Import Error");

// The lead must bring its own colon and no line break, because the break is added here.
QString busy_refusal(const QString& lead) {
    return lead + QStringLiteral("\nThe database is being updated. Try again when the update has "
                                 "finished.");
}

// Ends at the colon: busy_refusal() and export_failed() each add the line break before their own
// second line.
QString could_not_export() {
    return QStringLiteral("Could not export cache:");
}

QString could_not_import() {
    return QStringLiteral("Could not import cache:");
}

} // namespace

// ---- Copies: plain text, RTF, CardMirror ----------------------------------------

QString no_clipboard() {
    // Clipboard reasons start in lower case and have no full stop, because they are set into other
    // texts, for instance after "Could not copy:" or within parentheses. RichClipboard::put()
    // returns this one when it was built with a null clipboard.
    return QStringLiteral("no clipboard is available");
}

// Returned after setMimeData() when the clipboard neither hands back the object just given to it
// nor reports that it owns the clipboard.
QString clipboard_refused() {
    return QStringLiteral("the system clipboard did not accept the data");
}

QString copied_plain() {
    return QStringLiteral("Copied plain text to clipboard");
}

// The braces fill the box in the order title, then text.
Box plain_copy_failed(const QString& error) {
    return {QStringLiteral("Copy Error"), QStringLiteral("Could not copy:\n") + error};
}

QString copied_rtf() {
    return QStringLiteral("Copied as RTF \u2014 paste into Word");
}

Box rtf_copy_failed(const QString& error) {
    return {QStringLiteral("Copy Error"), QStringLiteral("Could not copy RTF:\n") + error};
}

// An empty saved_path means that no RTF file was written, and the text then mentions none.
// Otherwise reason and path are filled in together. With chained arg() calls, a "%2" within the
// reason would be taken for the path's marker.
QString rtf_copied_as_plain(const QString& reason, const QString& saved_path) {
    if (saved_path.isEmpty())
        return QStringLiteral("Rich-text copying is not available here (%1); copied plain text")
            .arg(reason);
    return QStringLiteral("Rich-text copying is not available here (%1); saved the RTF as %2 and "
                          "copied plain text")
        .arg(reason, saved_path);
}

QString html_copied_as_markup(const QString& error) {
    return QStringLiteral("Copied HTML markup (plain) \u2014 CF_HTML failed: ") + error;
}

// One card gets a sentence without a number; 3 gives "Copied 3 cards". Zero would read "Copied 0
// cards", so an empty queue needs queue_empty() instead.
QString copied_for_cardmirror(qsizetype cards) {
    if (cards == 1)
        return QStringLiteral("Copied for CardMirror \u2014 paste with Ctrl+V");
    return QStringLiteral("Copied %1 cards for CardMirror \u2014 paste with Ctrl+V")
        .arg(number(cards));
}

// The tag is expected without markdown: it is cut by length here, so markers left in it would use
// up part of the 40 units and could lose their closing half.
QString queued_card(const QString& plain_tag, qsizetype queue_length) {
    return QStringLiteral("Added '%1' to queue (%2 card(s)). 'Copy Queue' when ready.")
        .arg(plain_tag.left(kQueuedTagLength), number(queue_length));
}

QString queue_empty() {
    return QStringLiteral("Queue is empty \u2014 use 'Add to Queue' first.");
}

QString copied_queue(qsizetype cards) {
    return QStringLiteral("Copied %1 queued card(s) for CardMirror \u2014 paste with Ctrl+V")
        .arg(number(cards));
}

// ---- Word ------------------------------------------------------------------------

Box word_missing_dependency() {
    // WordActions::_paste_to_word() shows this when automation is unavailable and no
    // send_without_word hook is set, and also when the paste itself reports it as unavailable.
    return {QStringLiteral("Missing Dependency"),
            QStringLiteral("Sending cards to Word needs Windows automation support, which this "
                           "system does not have.\n\n"
                           "\"Copy (RTF)\" puts the same card on the clipboard with its "
                           "formatting: paste it into your document instead.")};
}

QString sent_to_docx(const QString& name) {
    return QStringLiteral("Sent to ") + name;
}

// The reason is the whole text of the box, with no lead line before it, so it must read as a full
// message by itself.
Box docx_send_failed(const QString& reason) {
    return {QStringLiteral("Send Error"), reason};
}

// Reached only when no send_without_word hook is set; with the hook, the card goes that way
// instead of raising an error.
Box word_not_found_for_paste() {
    return {QStringLiteral("Word Not Found"),
            QStringLiteral("Could not connect to Word.\n\n"
                           "Try: close all Word windows, reopen your document,\n"
                           "then click 'Paste to Word' again.")};
}

// The counterpart for choosing a document, shown when Word is not found and there is no
// choose_without_word hook.
Box word_not_found_for_set() {
    return {QStringLiteral("Word Not Found"),
            QStringLiteral("Could not connect to Word.\n\nOpen Word and a document, then try "
                           "again.")};
}

// An error box, since a paste was asked for and had no target. The similar word_no_documents() is
// shown as plain information when the list of open documents comes back empty.
Box word_no_document_for_paste() {
    return {QStringLiteral("No Document"),
            QStringLiteral("Word is running but no document is open.\n"
                           "Open or create a document first.")};
}

Box word_paste_failed(const QString& error) {
    return {QStringLiteral("Paste Error"), QStringLiteral("Could not paste to Word:\n") + error};
}

Box word_list_failed(const QString& error) {
    return {QStringLiteral("Word Error"), QStringLiteral("Could not list documents:\n") + error};
}

Box word_no_documents() {
    return {QStringLiteral("No Documents"),
            QStringLiteral("Word is running but no document is open.\nOpen a document first.")};
}

// The caller strips the markdown from the card's header first, so the 50 units are spent on
// visible text.
QString pasted_to_word(const QString& plain_tag, const QString& document) {
    return QStringLiteral("Pasted '%1' into %2").arg(plain_tag.left(kPastedTagLength), document);
}

// An absent name means that Word's frontmost document is the target, as after use_frontmost().
// Only absence brings the "(frontmost)" text: a name that is present but empty would be shown as
// nothing.
QString active_word_doc(const std::optional<QString>& name) {
    return QStringLiteral("Active Word doc: ") + name.value_or(QStringLiteral("(frontmost)"));
}

// ---- Source documents --------------------------------------------------------------

QString not_a_word_document(const QString& path) {
    // The reasons for source documents are also lower-case fragments, fit to follow the lead line
    // of document_not_opened().
    return QStringLiteral("only Word documents (.docx) are opened, and %1 is none").arg(path);
}

// The name came with a cache file from elsewhere, so it goes through printable_text() before it is
// shown; the path messages below insert their text unchanged.
QString imported_document_absent(const QString& file_name) {
    return QStringLiteral("%1 is not on this computer: it came with an imported cache file and "
                          "is not in the library folder")
        .arg(printable_text(file_name));
}

QString document_missing(const QString& path) {
    return QStringLiteral("%1 does not exist (moved or deleted since the last update)").arg(path);
}

QString document_not_a_file(const QString& path) {
    return QStringLiteral("%1 is not a file").arg(path);
}

QString no_application_opened(const QString& path) {
    return QStringLiteral("no application opened ") + path;
}

Box document_not_opened(const QString& error) {
    return {QStringLiteral("Error"), QStringLiteral("Could not open document:\n") + error};
}

QString document_opened() {
    return QStringLiteral("Document opened");
}

QString download_unsupported() {
    return QStringLiteral("this version cannot download from a library server yet");
}

QString not_storable_document(const QString& server_path) {
    return QStringLiteral("'%1' does not name a .docx document that can be stored on this "
                          "computer")
        .arg(server_path);
}

QString cannot_create_folder(const QString& folder) {
    return QStringLiteral("cannot create the folder ") + folder;
}

// Joined with + rather than arg(), so percent signs in the path or the error need no care.
QString cannot_write_file(const QString& path, const QString& error) {
    return QStringLiteral("cannot write ") + path + QStringLiteral(": ") + error;
}

QString downloading() {
    return QStringLiteral("Downloading document...");
}

Box download_failed(const QString& error) {
    return {QStringLiteral("Download Error"),
            QStringLiteral("Could not download document:\n") + error};
}

QString download_failed_status() {
    return QStringLiteral("Download failed");
}

// The download itself succeeded here, so the box gives the saved path on a line of its own for the
// user to open by hand.
Box downloaded_not_opened(const QString& path) {
    return {QStringLiteral("Document Not Opened"),
            QStringLiteral("The document was downloaded and saved as\n") + path +
                QStringLiteral("\nbut no program on this computer opened it. Open it from that "
                               "folder with a program for .docx files.")};
}

QString downloaded_not_opened_status(const QString& path) {
    return QStringLiteral("Downloaded to ") + path + QStringLiteral(" (no program opened it)");
}

QString downloaded_and_opened(const QString& file_name) {
    return QStringLiteral("Downloaded and opened: ") + printable_text(file_name);
}

// ---- Cache files -------------------------------------------------------------------

QString export_chooser_title() {
    return QStringLiteral("Export Cache");
}

QString import_chooser_title() {
    return QStringLiteral("Import Cache");
}

// Qt separates the filters with ";;" and takes the patterns from the parentheses that end each
// one.
QString export_chooser_filters() {
    // "*" rather than "*.*": the latter misses names without a dot off Windows.
    return QStringLiteral("TOLVARIS Cache (*.tolvaris);;All files (*)");
}

// Accepts more types than the export offers. "(legacy)" stays part of the visible name, because
// only the last parentheses of a filter hold its patterns.
QString import_chooser_filters() {
    return QStringLiteral("TOLVARIS Cache (*.tolvaris);;Pendrel Cache (legacy) (*.pendrel);;"
                          "SQLite Database (*.db);;All files (*)");
}

Box no_store_to_export() {
    return {QStringLiteral("No Database"),
            QStringLiteral("No database loaded. Update the database first.")};
}

Box import_without_folder() {
    return {QStringLiteral("No Directory"),
            QStringLiteral("Please select a directory first.\n"
                           "The imported cards will be added to that directory's database.")};
}

// Reads "Could not export cache:" and, on the next line, that the database is being updated.
Box export_while_updating() {
    return {kExportError, busy_refusal(could_not_export())};
}

Box import_while_updating() {
    return {kImportError, busy_refusal(could_not_import())};
}

QString exporting() {
    return QStringLiteral("Exporting cache\u2026");
}

QString importing() {
    return QStringLiteral("Importing cache\u2026");
}

QString indexing_import() {
    return QStringLiteral("Building the search index\u2026");
}

QString cancelling() {
    return QStringLiteral("Cancelling\u2026");
}

// This tells the user that no file was written, so it fits only a cancel that leaves none behind.
QString export_cancelled() {
    return QStringLiteral("Cache export cancelled; no file was written");
}

// Likewise true only if the cancelled import has added nothing to the store.
QString import_cancelled() {
    return QStringLiteral("Cache import cancelled; nothing was imported");
}

QString wait_for_cache_transfer() {
    return QStringLiteral("Please wait for the cache export or import to finish");
}

// Counts and name are filled in together: 3, 120 and "a.tolvaris" give "Exported 3 docs, 120 cards
// to a.tolvaris".
QString exported(int docs, int cards, const QString& file_name) {
    return QStringLiteral("Exported %1 docs, %2 cards to %3")
        .arg(number(docs), number(cards), printable_text(file_name));
}

Box export_complete(int docs, int cards) {
    return {QStringLiteral("Export Complete"),
            QStringLiteral("Exported %1 documents and %2 cards.\n\n"
                           "Share this .tolvaris file with others \u2014\n"
                           "they can import it with 'Import Cache'.")
                .arg(number(docs), number(cards))};
}

QString imported(int docs, int cards, const QString& file_name) {
    return QStringLiteral("Imported %1 docs, %2 cards from %3")
        .arg(number(docs), number(cards), printable_text(file_name));
}

// The collection part brings its own leading space, so an empty collection leaves no gap: 2 and 40
// give "2 new documents (40 cards)." and with a collection "Finals" "(40 cards) into collection
// 'Finals'." The name is already inside the third argument, and the single pass leaves a "%1" in
// it alone.
Box import_complete(int docs, int cards, const QString& collection) {
    const QString into = collection.isEmpty() ? QString()
                                              : QStringLiteral(" into collection '") +
                                                    printable_text(collection) + QLatin1Char('\'');
    return {QStringLiteral("Import Complete"),
            QStringLiteral("Imported %1 new documents (%2 cards)%3.\n\n"
                           "Documents already in that collection were skipped.")
                .arg(number(docs), number(cards), into)};
}

QString export_failed_status() {
    return QStringLiteral("Cache export failed");
}

QString import_failed_status() {
    return QStringLiteral("Cache import failed");
}

// The error follows on its own line; the break is added here because the lead ends at its colon.
Box export_failed(const QString& error) {
    return {kExportError, could_not_export() + QLatin1Char('\n') + error};
}

Box import_failed(const QString& error) {
    return {kImportError, could_not_import() + QLatin1Char('\n') + error};
}

} // namespace tolvaris::messages
