#include "app/output/cache_actions.h"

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

const QString kSuggestedName = QStringLiteral("tolvaris_cache_export.tolvaris");

void show_error(const CacheActionHooks& hooks, const messages::Box& box) {
    hooks.show_error(box.title, box.text);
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
}

void CacheActions::set_buttons_enabled(bool export_on, bool import_on) {
    export_btn_->setEnabled(export_on);
    import_btn_->setEnabled(import_on);
}

bool CacheActions::export_enabled() const {
    return export_btn_->isEnabled();
}

void CacheActions::set_file_choosers(CacheActionHooks::SaveChooser save,
                                     CacheActionHooks::OpenChooser open) {
    hooks_.choose_save_file = std::move(save);
    hooks_.choose_open_file = std::move(open);
}

bool CacheActions::refuse_while_busy(const messages::Box& refusal) {
    if (!hooks_.store_busy())
        return false;
    // An export would copy a store in the middle of being written, and an
    // import would wait for the writer's lock while the window stands still.
    show_error(hooks_, refusal);
    return true;
}

void CacheActions::show_working(const QString& text) {
    hooks_.set_status(text);
    // The work blocks the window; let it draw the status line first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CacheActions::_export_cache() {
    const std::shared_ptr<DocumentDatabase> store = hooks_.open_store();
    if (!store) {
        show_error(hooks_, messages::no_store_to_export());
        return;
    }
    if (refuse_while_busy(messages::export_while_updating()))
        return;
    const QString folder = hooks_.directory();
    const QString suggested =
        folder.isEmpty() ? kSuggestedName : QDir(folder).filePath(kSuggestedName);
    const QString title = messages::export_chooser_title();
    const QString filters = messages::export_chooser_filters();
    QString path = hooks_.choose_save_file
                       ? hooks_.choose_save_file(title, suggested, filters)
                       : QFileDialog::getSaveFileName(window(), title, suggested, filters);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".tolvaris");
    // The dialog is modal, but an upgrade may have started meanwhile.
    if (refuse_while_busy(messages::export_while_updating()))
        return;
    show_working(messages::exporting());
    try {
        const CacheInfo written = store->export_cache(path);
        hooks_.set_status(
            messages::exported(written.doc_count, written.card_count, QFileInfo(path).fileName()));
        const messages::Box done = messages::export_complete(written.doc_count, written.card_count);
        hooks_.show_info(done.title, done.text);
    } catch (const std::exception& error) {
        hooks_.set_status(messages::export_failed_status());
        show_error(hooks_, messages::export_failed(QString::fromUtf8(error.what())));
    }
}

void CacheActions::_import_cache() {
    if (refuse_while_busy(messages::import_while_updating()))
        return;
    const QString title = messages::import_chooser_title();
    const QString filters = messages::import_chooser_filters();
    const QString path =
        hooks_.choose_open_file
            ? hooks_.choose_open_file(title, filters)
            : QFileDialog::getOpenFileName(window(), title, hooks_.directory(), filters);
    if (path.isEmpty())
        return;
    const QString folder = hooks_.directory().trimmed();
    if (folder.isEmpty()) {
        show_error(hooks_, messages::import_without_folder());
        return;
    }
    if (refuse_while_busy(messages::import_while_updating()))
        return;
    show_working(messages::importing());
    bool created = false;
    try {
        std::shared_ptr<DocumentDatabase> store = hooks_.open_store();
        if (!store) {
            created = !DocumentDatabase::exists_in(folder);
            store = std::make_shared<DocumentDatabase>(folder);
        }
        const ImportResult result = store->import_cache(path);
        hooks_.check_db_status();
        hooks_.set_status(
            messages::imported(result.documents, result.cards, QFileInfo(path).fileName()));
        const messages::Box done =
            messages::import_complete(result.documents, result.cards, result.collection_name);
        hooks_.show_info(done.title, done.text);
    } catch (const std::exception& error) {
        // A store made only for this import goes with it: the folder is as
        // it was, and the window still shows it without a database.
        if (created)
            QFile::remove(QDir(folder).filePath(QLatin1String(DocumentDatabase::DB_FILENAME)));
        hooks_.set_status(messages::import_failed_status());
        show_error(hooks_, messages::import_failed(QString::fromUtf8(error.what())));
    }
}

} // namespace tolvaris
