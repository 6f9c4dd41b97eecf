/*
 * Exports the library folder's card store to a file and imports such a file into it, started by
 * two buttons. Each action asks for a path, refuses when the store is busy, opens a progress box
 * through begin() and hands the long call to a detached thread. That thread touches no widget: it
 * reads the shared cancel flag and sends progress and its Outcome back through post_to(), which
 * queues them on the UI thread. There export_finished() or import_finished() closes the progress
 * box and then reports the result.
 */
#include "app/output/cache_actions.h"

#include "store/document_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

#include <exception>
#include <thread>

namespace tolvaris {

namespace {

const QString kSuggestedName = QStringLiteral("tolvaris_cache_export.tolvaris");

void show_error(const CacheActionHooks& hooks, const messages::Box& box) {
    hooks.show_error(box.title, box.text);
}

// Thrown on a worker when "Cancel" was pressed; the store undoes the work.
struct Cancelled : std::exception {
    [[nodiscard]] const char* what() const noexcept override { return "cancelled"; }
};

// Runs `apply` on the UI thread if `actions` still exists then. Safe to call
// from any thread: the application object outlives every window.
void post_to(const QPointer<CacheActions>& actions, std::function<void(CacheActions&)> apply) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    // Queued delivery keeps the order of the posts from one worker, so its last progress report
    // arrives before its outcome.
    QMetaObject::invokeMethod(
        app,
        [actions, apply = std::move(apply)] {
            // Tested here and not before posting: widgets are destroyed on the UI thread, so on
            // this thread the pointer cannot become null between the test and the call.
            if (actions)
                apply(*actions);
        },
        Qt::QueuedConnection);
}

} // namespace

// running_changed and the two file choosers may be empty, as they are tested before use; the other
// hooks are called unchecked and must be set.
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

// An empty function brings back the platform's own dialog.
void CacheActions::set_file_choosers(CacheActionHooks::SaveChooser save,
                                     CacheActionHooks::OpenChooser open) {
    hooks_.choose_save_file = std::move(save);
    hooks_.choose_open_file = std::move(open);
}

// Both actions call this twice, before their file dialog and again after it, because other work
// can start while the dialog runs its own event loop.
bool CacheActions::refuse_while_busy(const messages::Box& refusal) {
    if (!running() && !hooks_.store_busy())
        return false;
    // An export would copy a store in the middle of being written, and an
    // import would wait for the writer's lock.
    show_error(hooks_, refusal);
    return true;
}

std::shared_ptr<std::atomic<bool>> CacheActions::begin(Work work, const QString& text) {
    running_ = work;
    hooks_.set_status(text);
    // A range of 0 to 0 shows a busy bar. An export keeps it to the end, as it reports no counts;
    // an import replaces it at its first report.
    progress_ = new QProgressDialog(text, QStringLiteral("Cancel"), 0, 0, window());
    progress_->setWindowTitle(QStringLiteral("Tolvaris"));
    // The window stays usable (searches go on during an export); the box
    // stays up until the worker ends, also after "Cancel".
    progress_->setWindowModality(Qt::NonModal);
    // Otherwise the box would reset and hide itself once the value reached the maximum, while an
    // import may still be indexing.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    connect(progress_, &QProgressDialog::canceled, this, [this, cancel] {
        cancel->store(true);
        cancel_requested();
    });
    progress_->show();
    if (hooks_.running_changed)
        hooks_.running_changed();
    return cancel;
}

// Reports already queued when the user cancels still arrive; they are ignored so that they do not
// replace the cancelling text.
void CacheActions::show_progress(int done, int total) {
    if (progress_ == nullptr || progress_->wasCanceled())
        return;
    progress_->setMaximum(total);
    progress_->setValue(done);
    // All documents are read, but import_cache() has not returned yet, so the text changes to the
    // step that is left.
    if (done == total)
        progress_->setLabelText(messages::indexing_import());
}

void CacheActions::cancel_requested() {
    if (progress_ == nullptr)
        return;
    progress_->setLabelText(messages::cancelling());
    if (QPushButton* button = progress_->findChild<QPushButton*>())
        button->setEnabled(false);
}

void CacheActions::end() {
    // Cleared before running_changed is called, so that the window's controls are worked out for
    // the idle state.
    running_ = Work::none;
    if (progress_ != nullptr) {
        progress_->hide();
        progress_->deleteLater();
        progress_ = nullptr;
    }
    if (hooks_.running_changed)
        hooks_.running_changed();
}

void CacheActions::_export_cache() {
    // The shared pointer goes on to the worker and keeps the store alive for the whole export,
    // even if the window moves to another folder meanwhile.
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
    // "cards" becomes "cards.tolvaris", while "cards.v2" counts as having a suffix and stays as
    // typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".tolvaris");
    // The dialog is modal, but an upgrade may have started meanwhile.
    if (refuse_while_busy(messages::export_while_updating()))
        return;
    const std::shared_ptr<std::atomic<bool>> cancel = begin(Work::exporting, messages::exporting());
    const QPointer<CacheActions> self(this);
    std::thread([store, path, cancel, self] {
        Outcome outcome;
        try {
            outcome.exported = store->export_cache(path, QString(), [&cancel] {
                if (cancel->load())
                    throw Cancelled();
            });
        } catch (const Cancelled&) {
            // Cancelled derives from std::exception, so its handler has to come first; after the
            // general one a cancel would be reported as a failure.
            outcome.cancelled = true;
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        post_to(self,
                [path, outcome](CacheActions& actions) { actions.export_finished(path, outcome); });
    }).detach();
}

void CacheActions::export_finished(const QString& path, const Outcome& outcome) {
    end();
    if (outcome.cancelled) {
        hooks_.set_status(messages::export_cancelled());
    } else if (!outcome.error.isEmpty()) {
        hooks_.set_status(messages::export_failed_status());
        show_error(hooks_, messages::export_failed(outcome.error));
    } else {
        const CacheInfo& written = outcome.exported;
        hooks_.set_status(
            messages::exported(written.doc_count, written.card_count, QFileInfo(path).fileName()));
        const messages::Box done = messages::export_complete(written.doc_count, written.card_count);
        hooks_.show_info(done.title, done.text);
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
    bool created = false;
    std::shared_ptr<DocumentDatabase> store = hooks_.open_store();
    try {
        if (!store) {
            // Has to be asked before the store is made, as afterwards the folder holds one either
            // way. The answer tells import_finished() whether it may delete the database file.
            created = !DocumentDatabase::exists_in(folder);
            store = std::make_shared<DocumentDatabase>(folder);
        }
    } catch (const std::exception& error) {
        // Called directly, as no worker was started; running() is false then and import_finished()
        // leaves end() out.
        import_finished(path, folder, created,
                        Outcome{false, QString::fromUtf8(error.what()), {}, {}});
        return;
    }
    const std::shared_ptr<std::atomic<bool>> cancel = begin(Work::importing, messages::importing());
    const QPointer<CacheActions> self(this);
    std::thread([store = std::move(store), path, folder, created, cancel, self]() mutable {
        Outcome outcome;
        // Starts at -1 so that the first report, at 0 per mille, is also shown.
        int shown = -1; // per mille of the documents last shown
        try {
            outcome.imported =
                store->import_cache(path, std::nullopt, false, [&](int read, int total) {
                    // Looked at on every callback, before the reports are thinned out, so a cancel
                    // does not wait for the next per mille.
                    if (cancel->load())
                        throw Cancelled();
                    // With 2500 documents, reads 1 and 2 give 0 and read 3 gives 1, so a large
                    // import posts about a thousand updates instead of one per document. The
                    // 64-bit product avoids an overflow of int above about two million documents.
                    const int now = total > 0 ? static_cast<int>(qint64{read} * 1000 / total) : 0;
                    if (now == shown)
                        return;
                    shown = now;
                    post_to(self, [read, total](CacheActions& actions) {
                        actions.show_progress(read, total);
                    });
                });
        } catch (const Cancelled&) {
            outcome.cancelled = true;
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        store.reset(); // closed before a store made for the import may go
        post_to(self, [path, folder, created, outcome](CacheActions& actions) {
            actions.import_finished(path, folder, created, outcome);
        });
    }).detach();
}

void CacheActions::import_finished(const QString& path, const QString& folder, bool created,
                                   const Outcome& outcome) {
    if (running())
        end();
    if (outcome.cancelled || !outcome.error.isEmpty()) {
        // A store made only for this import goes with it: the folder is as
        // it was, and the window still shows it without a database.
        if (created)
            QFile::remove(QDir(folder).filePath(QLatin1String(DocumentDatabase::DB_FILENAME)));
        if (outcome.cancelled) {
            hooks_.set_status(messages::import_cancelled());
        } else {
            hooks_.set_status(messages::import_failed_status());
            show_error(hooks_, messages::import_failed(outcome.error));
        }
        return;
    }
    const ImportResult& result = outcome.imported;
    // Comes before the status text, so that the import's message is the one left standing if the
    // check writes a status of its own.
    hooks_.check_db_status();
    hooks_.set_status(
        messages::imported(result.documents, result.cards, QFileInfo(path).fileName()));
    const messages::Box done =
        messages::import_complete(result.documents, result.cards, result.collection_name);
    hooks_.show_info(done.title, done.text);
}

} // namespace tolvaris
