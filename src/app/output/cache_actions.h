#pragma once

// The window's cache-file actions: "Export Cache…" writes the open store to a
// .tolvaris file to share, "Import Cache…" adds such a file (or a legacy
// .pendrel one) to the store of the library folder. The component owns the
// two buttons, the file dialogs and the texts of its boxes and status lines;
// everything it needs of the window comes in through CacheActionHooks.
// Both run on a worker thread behind a progress box with "Cancel"; the
// component itself is UI thread only.

#include "app/window/widgets.h"
#include "app/window/window_messages.h"
#include "store/document_database.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QProgressDialog;
class QPushButton;

namespace tolvaris {

struct CacheActionHooks {
    // The open local store, or null.
    std::function<std::shared_ptr<DocumentDatabase>()> open_store;
    // The library folder in use; empty when none was chosen.
    std::function<QString()> directory;
    // True while an index update or the one-time upgrade writes to the store.
    std::function<bool()> store_busy;
    std::function<void(const QString& text)> set_status;
    std::function<void(const QString& title, const QString& text)> show_error;
    std::function<void(const QString& title, const QString& text)> show_info;
    // The store status check, which opens the folder's store and shows its counts.
    std::function<void()> check_db_status;
    // An export or import started or ended (the window's controls follow);
    // may be empty.
    std::function<void()> running_changed;
    // File dialogs; empty: the platform's. Each returns "" when cancelled.
    using SaveChooser = std::function<QString(const QString& title, const QString& suggested,
                                              const QString& filters)>;
    using OpenChooser = std::function<QString(const QString& title, const QString& filters)>;
    SaveChooser choose_save_file;
    OpenChooser choose_open_file;
};

class CacheActions : public QWidget {
    Q_OBJECT

public:
    CacheActions(CacheActionHooks hooks, const ButtonLook& look, const QFont& font,
                 QWidget* parent = nullptr);

    void _export_cache();
    void _import_cache();

    // The window's control_states decide both (admin codes, server mode).
    void set_buttons_enabled(bool export_on, bool import_on);
    [[nodiscard]] bool export_enabled() const;

    // True while an export or an import runs on its worker.
    [[nodiscard]] bool exporting() const { return running_ == Work::exporting; }
    [[nodiscard]] bool importing() const { return running_ == Work::importing; }
    [[nodiscard]] bool running() const { return running_ != Work::none; }
    // The progress box of the running export or import, or null.
    [[nodiscard]] QProgressDialog* progress_dialog() const { return progress_; }

    // Replaces the file dialogs (tests answer them in code).
    void set_file_choosers(CacheActionHooks::SaveChooser save, CacheActionHooks::OpenChooser open);

    [[nodiscard]] QPushButton* export_button() const { return export_btn_; }
    [[nodiscard]] QPushButton* import_button() const { return import_btn_; }

private:
    enum class Work { none, exporting, importing };
    // What a worker hands back when it ends.
    struct Outcome {
        bool cancelled = false;
        QString error; // empty when it succeeded (or was cancelled)
        CacheInfo exported;
        ImportResult imported;
    };

    // Shows `refusal` while the store is being written; true then.
    bool refuse_while_busy(const messages::Box& refusal);
    // Marks the work as running and shows its progress box; the returned
    // flag is raised by "Cancel".
    std::shared_ptr<std::atomic<bool>> begin(Work work, const QString& text);
    void show_progress(int done, int total);
    void cancel_requested();
    // Closes the progress box; the window's controls follow.
    void end();
    void export_finished(const QString& path, const Outcome& outcome);
    void import_finished(const QString& path, const QString& folder, bool created,
                         const Outcome& outcome);

    CacheActionHooks hooks_;
    Work running_ = Work::none;
    QProgressDialog* progress_ = nullptr;
    QPushButton* export_btn_ = nullptr;
    QPushButton* import_btn_ = nullptr;
};

} // namespace tolvaris
