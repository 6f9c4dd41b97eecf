/*
 * Exports a folder's card database to a file and imports such a file into it, from two buttons,
 * reaching the rest of the window through hooks. Both actions refuse while the store is busy, ask
 * for a file, check again, show a status line and then work synchronously on the calling thread.
 * Results and caught exceptions end up in the status line and a message. The file choosers may be
 * left empty, in which case Qt's dialogs are used; the other hooks are called without a test and
 * must be set.
 */
#include "app/cache_actions.h"

#include "store/document_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>

#include <exception>

namespace tolvaris {

namespace {

const QString kExportTitle = QStringLiteral("Export Cache");
const QString kImportTitle = QStringLiteral("Import Cache");
const QString kExportError = QStringLiteral("Export Error");
const QString kImportError = QStringLiteral("Import Error");
const QString kSuggestedName = QStringLiteral("tolvaris_cache_export.tolvaris");
// "*" rather than "*.*": the latter misses names without a dot off Windows.
const QString kExportFilters = QStringLiteral("TOLVARIS Cache (*.tolvaris);;All files (*)");
// Offers more formats than the export does. The chosen path goes to import_cache() whichever
// filter was picked; no extension is checked here.
const QString kImportFilters =
    QStringLiteral("TOLVARIS Cache (*.tolvaris);;Pendrel Cache (legacy) (*.pendrel);;"
                   "SQLite Database (*.db);;All files (*)");

// Puts the reason on its own line below the lead, reading what() as UTF-8.
QString error_text(const QString& lead, const std::exception& error) {
    return lead + QLatin1Char('\n') + QString::fromUtf8(error.what());
}

} // namespace

CacheActions::CacheActions(CacheActionHooks hooks, const ButtonLook& look, const QFont& font,
                           QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    export_btn_ = make_button(QStringLiteral("Export Cache\u2026"), look, font, 0, 24, this);
    export_btn_->setToolTip(QStringLiteral("Save this folder's database as a .tolvaris file to "
                                           "share"));
    import_btn_ = make_button(QStringLiteral("Import Cache\u2026"), look, font, 0, 24, this);
    import_btn_->setToolTip(
        QStringLiteral("Add the cards of a .tolvaris file to this folder's database"));
    layout->addWidget(export_btn_);
    layout->addWidget(import_btn_);
    connect(export_btn_, &QPushButton::clicked, this, &CacheActions::_export_cache);
    connect(import_btn_, &QPushButton::clicked, this, &CacheActions::_import_cache);
    // Has to come after both buttons exist, since it uses their pointers; it brings them in line
    // with the flags' initial values.
    _update_buttons();
}

// The switch is remembered outside local mode as well and takes effect once local mode returns.
void CacheActions::set_export_enabled(bool enabled) {
    export_switch_ = enabled;
    _update_buttons();
}

// Replaces both choosers together; passing an empty one brings back Qt's own dialog for that
// action.
void CacheActions::set_file_choosers(CacheActionHooks::SaveChooser save,
                                     CacheActionHooks::OpenChooser open) {
    hooks_.choose_save_file = std::move(save);
    hooks_.choose_open_file = std::move(open);
}

void CacheActions::set_local_mode(bool local) {
    local_mode_ = local;
    _update_buttons();
}

// Export needs local mode and its switch, while import needs local mode alone, because it can
// create the store it writes to. Each setter must call this after changing a flag.
void CacheActions::_update_buttons() {
    export_btn_->setEnabled(local_mode_ && export_switch_);
    import_btn_->setEnabled(local_mode_);
}

// True means the store is busy and the user has already been told, so the caller just returns.
bool CacheActions::_refuse_while_busy(const QString& title, const QString& lead) {
    if (!hooks_.store_busy())
        return false;
    // An export would copy a store in the middle of being written, and an
    // import would wait for the writer's lock while the window stands still.
    hooks_.show_error(title, lead + QStringLiteral("\nThe database is being updated. Try again "
                                                   "when the update has finished."));
    return true;
}

// User input is held back while the events run, so a click can't start a second export or import
// from inside this call. Qt keeps such events queued and delivers them later.
void CacheActions::_show_working(const QString& text) {
    hooks_.set_status(text);
    // The work blocks the window; let it draw the status line first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CacheActions::_export_cache() {
    const QString lead = QStringLiteral("Could not export cache:");
    // Holding the shared pointer keeps this database object alive through the dialog, whose event
    // loop lets other window code run.
    const std::shared_ptr<DocumentDatabase> store = hooks_.open_store();
    if (!store) {
        hooks_.show_error(QStringLiteral("No Database"),
                          QStringLiteral("No database loaded. Update the database first."));
        return;
    }
    if (_refuse_while_busy(kExportError, lead))
        return;
    const QString folder = hooks_.directory();
    // With the folder "/cards" the dialog proposes "/cards/tolvaris_cache_export.tolvaris";
    // without a folder, the bare name.
    const QString suggested =
        folder.isEmpty() ? kSuggestedName : QDir(folder).filePath(kSuggestedName);
    QString path =
        hooks_.choose_save_file
            ? hooks_.choose_save_file(kExportTitle, suggested, kExportFilters)
            : QFileDialog::getSaveFileName(window(), kExportTitle, suggested, kExportFilters);
    // An empty path means the dialog was cancelled, so the status line stays as it was.
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".tolvaris");
    // The dialog is modal, but an upgrade may have started meanwhile.
    if (_refuse_while_busy(kExportError, lead))
        return;
    _show_working(QStringLiteral("Exporting cache\u2026"));
    try {
        const CacheInfo written = store->export_cache(path);
        // The file name is filled in last, so a "%1" inside it isn't taken for a placeholder by a
        // later arg().
        hooks_.set_status(QStringLiteral("Exported %1 docs, %2 cards to %3")
                              .arg(written.doc_count)
                              .arg(written.card_count)
                              .arg(QFileInfo(path).fileName()));
        hooks_.show_info(QStringLiteral("Export Complete"),
                         QStringLiteral("Exported %1 documents and %2 cards.\n\n"
                                        "Share this .tolvaris file with others \u2014\n"
                                        "they can import it with 'Import Cache'.")
                             .arg(written.doc_count)
                             .arg(written.card_count));
    } catch (const std::exception& error) {
        hooks_.set_status(QStringLiteral("Cache export failed"));
        hooks_.show_error(kExportError, error_text(lead, error));
    }
}

void CacheActions::_import_cache() {
    const QString lead = QStringLiteral("Could not import cache:");
    // Unlike the export, this starts without asking for a store, as a folder with none can still
    // receive an import.
    if (_refuse_while_busy(kImportError, lead))
        return;
    const QString path = hooks_.choose_open_file
                             ? hooks_.choose_open_file(kImportTitle, kImportFilters)
                             : QFileDialog::getOpenFileName(window(), kImportTitle,
                                                            hooks_.directory(), kImportFilters);
    if (path.isEmpty())
        return;
    // Read once the file dialog has closed, so it is the folder set at that moment. A name of
    // spaces alone counts as empty.
    const QString folder = hooks_.directory().trimmed();
    if (folder.isEmpty()) {
        hooks_.show_error(QStringLiteral("No Directory"),
                          QStringLiteral("Please select a directory first.\n"
                                         "The imported cards will be added to that directory's "
                                         "database."));
        return;
    }
    if (_refuse_while_busy(kImportError, lead))
        return;
    _show_working(QStringLiteral("Importing cache\u2026"));
    // Declared outside the try so that the handler can read it.
    bool created = false;
    try {
        // Local to the try block, so this reference is released before the handler runs and may
        // remove the database file.
        std::shared_ptr<DocumentDatabase> store = hooks_.open_store();
        if (!store) {
            // Must be asked before the constructor runs, since a new store's file would make the
            // answer true. If the folder holds a store that the window hasn't opened, created
            // stays false and a failed import leaves that file in place. If the constructor itself
            // throws, the flag is already set for the cleanup.
            created = !DocumentDatabase::exists_in(folder);
            store = std::make_shared<DocumentDatabase>(folder);
        }
        const ImportResult result = store->import_cache(path);
        // Called before the status text is set, so the import's counts are the last thing this
        // method writes to the status line.
        hooks_.check_db_status();
        hooks_.set_status(QStringLiteral("Imported %1 docs, %2 cards from %3")
                              .arg(result.documents)
                              .arg(result.cards)
                              .arg(QFileInfo(path).fileName()));
        // With no collection name this stays empty and the message reads "Imported 3 new documents
        // (120 cards)."; otherwise it adds, for example, " into collection 'Team'". It is also the
        // last arg() below, so percent signs in the name are left alone.
        const QString into =
            result.collection_name.isEmpty()
                ? QString()
                : QStringLiteral(" into collection '%1'").arg(result.collection_name);
        hooks_.show_info(QStringLiteral("Import Complete"),
                         QStringLiteral("Imported %1 new documents (%2 cards)%3.\n\n"
                                        "Documents already in that collection were skipped.")
                             .arg(result.documents)
                             .arg(result.cards)
                             .arg(into));
    } catch (const std::exception& error) {
        // A store made only for this import goes with it: the folder is as
        // it was, and the window still shows it without a database.
        if (created)
            QFile::remove(QDir(folder).filePath(QLatin1String(DocumentDatabase::DB_FILENAME)));
        hooks_.set_status(QStringLiteral("Cache import failed"));
        hooks_.show_error(kImportError, error_text(lead, error));
    }
}

} // namespace tolvaris
