#pragma once

// The window's cache-file actions: "Export Cache…" writes the open store to a
// .tolvaris file to share, "Import Cache…" adds such a file (or a legacy
// .pendrel one) to the store of the library folder. The component owns the
// two buttons, the file dialogs and the texts of its boxes and status lines;
// everything it needs of the window comes in through CacheActionHooks.
// UI thread only.

#include "app/window/widgets.h"
#include "app/window/window_messages.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace tolvaris {

class DocumentDatabase;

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

    // Replaces the file dialogs (tests answer them in code).
    void set_file_choosers(CacheActionHooks::SaveChooser save, CacheActionHooks::OpenChooser open);

    [[nodiscard]] QPushButton* export_button() const { return export_btn_; }
    [[nodiscard]] QPushButton* import_button() const { return import_btn_; }

private:
    // Shows `refusal` while the store is being written; true then.
    bool refuse_while_busy(const messages::Box& refusal);
    // Shows what runs in the status line before the window blocks on it.
    void show_working(const QString& text);

    CacheActionHooks hooks_;
    QPushButton* export_btn_ = nullptr;
    QPushButton* import_btn_ = nullptr;
};

} // namespace tolvaris
