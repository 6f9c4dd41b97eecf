#pragma once

// The window's header: the bookshelf icon, the title bar ("Databases:", "All",
// the title, the local library controls, the ping and database status labels,
// "Settings") and, under the title bar, the collection area where the
// collection panel goes. It shows state; the window decides it.

#include "app/window/widgets.h"

#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvaris {

class HeaderBar : public QWidget {
    Q_OBJECT

public:
    HeaderBar(const WindowLook& look, QWidget* parent = nullptr);

    void set_ping(const QString& text);
    // The database status label's text, coloured with the palette colour `color`.
    void set_db_status(const QString& text, const QString& color);
    // A line the database status label's tooltip always shows (how the
    // folder is followed); empty: none.
    void set_db_status_detail(const QString& detail);
    // "Folder…" and "Update Database" (local mode only).
    // "Folder…" and "Update Database", from control_states.
    void set_library_controls(bool folder, bool update);
    // Places a further library control (the cache actions) after "Update Database".
    void add_library_control(QWidget* control);
    void set_books(bool expanded, bool hover);
    // Where the collection panel is placed, below the title bar.
    [[nodiscard]] QVBoxLayout* collection_area() const { return collections_layout_; }

    [[nodiscard]] QLabel* title_label() const { return title_label_; }
    [[nodiscard]] QLabel* ping_label() const { return ping_label_; }
    [[nodiscard]] QLabel* db_status_label() const { return db_status_label_; }
    [[nodiscard]] QPushButton* folder_button() const { return folder_btn_; }
    [[nodiscard]] QPushButton* update_button() const { return update_db_btn_; }
    [[nodiscard]] QPushButton* settings_button() const { return settings_btn_; }
    [[nodiscard]] QPushButton* all_button() const { return all_btn_; }
    [[nodiscard]] BookshelfCanvas* books() const { return books_; }

signals:
    void folder_clicked();
    void update_clicked();
    void settings_clicked();
    void all_clicked();
    void books_clicked();
    void books_hover_changed(bool hover);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BookshelfCanvas* books_ = nullptr;
    QLabel* title_label_ = nullptr;
    QLabel* ping_label_ = nullptr;
    QLabel* db_status_label_ = nullptr;
    QString db_status_detail_;
    void show_db_status_detail();
    QPushButton* all_btn_ = nullptr;
    QPushButton* folder_btn_ = nullptr;
    QPushButton* update_db_btn_ = nullptr;
    QHBoxLayout* title_layout_ = nullptr;
    QPushButton* settings_btn_ = nullptr;
    QFrame* collections_frame_ = nullptr;
    QVBoxLayout* collections_layout_ = nullptr;
};

} // namespace tolvaris
