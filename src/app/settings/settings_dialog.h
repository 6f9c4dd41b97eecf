#pragma once

// The settings dialog: every preference of the window, the library-server
// login, a short manual and the About page, in four tabs. Every change takes
// effect and is saved at once; there is no OK or Cancel. Each press of
// "Settings" builds a new dialog, which reads the current values when it opens.
// UI thread only.

#include "app/settings/palettes.h"
#include "app/settings/settings_file.h"

#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QCheckBox;
class QSpinBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;

namespace tolvaris {

class CardStyle;
class OutputState;
class SearchState;
class ServerConnection;

// What the dialog changes, and what it reads: the card style, the output
// mode, the search's duplicate option and the server address. The window
// follows each object's signal; the dialog never reaches the window.
struct SettingsTargets {
    CardStyle& style;
    OutputState& output;
    SearchState& search;
    const ServerConnection& server;
    SettingsMap saved_settings; // for the "default_server_url" setting
    QString ui_font;            // the dialog's own texts are not cards
    // The speaking rate of the read times, and how a new one is applied.
    int words_per_minute = 250;
    std::function<void(int)> set_words_per_minute;
};

// What the Database tab asks of the library-server session.
class ConnectionControl {
public:
    virtual ~ConnectionControl() = default;
    [[nodiscard]] virtual bool is_connected() const = 0;
    [[nodiscard]] virtual QString connected_url() const = 0;
    // Logs in with `url` (already without trailing slashes). `done` runs on
    // the UI thread with the outcome and the text for the dialog: the ping as
    // "{ms}ms" on success, the reason on failure. On success the session
    // finishes its own work (settings, status label, collection panel) after
    // `done` returns.
    using ConnectDone = std::function<void(bool ok, const QString& message)>;
    virtual void connect_to_server(const QString& url, const QString& username,
                                   const QString& password, ConnectDone done) = 0;
    virtual void disconnect_from_server() = 0;
};

// The address the URL field offers when none is saved: the "default_server_url"
// setting, else where tolvaris-server listens by default.
inline constexpr const char* kDefaultServerUrl = "http://127.0.0.1:8765";
[[nodiscard]] QString default_server_url(const SettingsMap& settings);

// The named highlight colours of the menu, in menu order.
[[nodiscard]] const QList<std::pair<QString, QString>>& highlight_menu_entries();

// "#" and exactly six hexadecimal digits after trimming, upper-cased; an
// empty text for anything else.
[[nodiscard]] QString normalized_hex_color(const QString& text);

class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    // `session` may be null: the Database tab then only shows "Not connected".
    SettingsDialog(SettingsTargets targets, ConnectionControl* session, QWidget* parent);

    // Handlers of the Preferences tab.
    void _on_highlight_change(const QString& label);
    void _apply_custom_hex();
    void _on_emphasis_box(bool checked);
    void _on_emphasis_bold(bool checked);
    void _on_hide_dupes_pref(bool checked);
    // The Database tab's Connect (also Enter in the password field) and Disconnect.
    void do_connect();
    void do_disconnect();

    // The highlight menu's text: the named entry or "Custom".
    [[nodiscard]] QString highlight_menu_text() const;
    [[nodiscard]] QString connection_status_text() const;
    // The palette key of the connection status line's colour.
    [[nodiscard]] QString connection_status_color_key() const { return status_color_key_; }

    // The controls, for the window's tests and screenshots.
    [[nodiscard]] QTabWidget* tabs() const { return tabs_; }
    [[nodiscard]] QComboBox* processor_menu() const { return processor_menu_; }
    [[nodiscard]] QComboBox* font_menu() const { return font_menu_; }
    [[nodiscard]] QComboBox* palette_menu() const { return palette_menu_; }
    [[nodiscard]] QComboBox* highlight_menu() const { return highlight_menu_; }
    [[nodiscard]] QLineEdit* size_field(const QString& attr) const {
        return size_fields_.value(attr);
    }
    [[nodiscard]] QLineEdit* custom_hex_field() const { return hex_field_; }
    // Why the custom hex field's text is not used; hidden while it is.
    [[nodiscard]] QLabel* custom_hex_error() const { return hex_error_; }
    [[nodiscard]] QCheckBox* keep_light_box() const { return keep_light_box_; }
    [[nodiscard]] QCheckBox* read_mode_box() const { return read_mode_box_; }
    [[nodiscard]] QCheckBox* emphasis_box() const { return emphasis_box_; }
    [[nodiscard]] QCheckBox* emphasis_bold_box() const { return emphasis_bold_box_; }
    [[nodiscard]] QCheckBox* hide_dupes_box() const { return hide_dupes_box_; }
    [[nodiscard]] QSpinBox* words_per_minute_field() const { return words_per_minute_; }
    [[nodiscard]] QLineEdit* url_field() const { return url_field_; }
    [[nodiscard]] QLineEdit* username_field() const { return username_field_; }
    [[nodiscard]] QLineEdit* password_field() const { return password_field_; }
    [[nodiscard]] QPushButton* connect_button() const { return connect_btn_; }
    [[nodiscard]] QPushButton* disconnect_button() const { return disconnect_btn_; }
    [[nodiscard]] QPushButton* close_button() const { return close_btn_; }
    [[nodiscard]] QPushButton* preferences_close_button() const { return preferences_close_btn_; }
    [[nodiscard]] QTextEdit* how_to_text() const { return how_to_; }

private:
    QWidget* build_preferences_tab();
    void add_output_rows(QGridLayout* grid, QWidget* page);
    void add_preview_rows(QGridLayout* grid, QWidget* page);
    QWidget* build_size_fields(QWidget* parent);
    void add_row_label(QGridLayout* grid, int row, const char* text) const;
    [[nodiscard]] QComboBox* dialog_menu(const QStringList& items, const QString& current,
                                         int point_size, QWidget* parent) const;
    [[nodiscard]] QCheckBox* dialog_check_box(const char* text, bool checked,
                                              QWidget* parent) const;
    QWidget* build_database_tab();
    QWidget* build_how_to_tab();
    QWidget* build_about_tab();
    [[nodiscard]] QString style_sheet() const;
    [[nodiscard]] QLabel* dialog_label(const QString& text, int point_size, QWidget* parent) const;
    void set_connection_status(const QString& text, const QString& color_key);
    void select_highlight_entry(const QString& color);
    void show_hex_error(const QString& error);
    // A "Close" button of the dialog's look.
    QPushButton* close_row(QWidget* parent);
    [[nodiscard]] QString color(const char* key) const;

    SettingsTargets targets_;
    ConnectionControl* session_;
    QString status_color_key_;
    bool connecting_ = false;

    QTabWidget* tabs_ = nullptr;
    QComboBox* processor_menu_ = nullptr;
    QComboBox* font_menu_ = nullptr;
    QComboBox* palette_menu_ = nullptr;
    QComboBox* highlight_menu_ = nullptr;
    QMap<QString, QLineEdit*> size_fields_;
    QLineEdit* hex_field_ = nullptr;
    QLabel* hex_error_ = nullptr;
    QCheckBox* keep_light_box_ = nullptr;
    QCheckBox* read_mode_box_ = nullptr;
    QCheckBox* emphasis_box_ = nullptr;
    QCheckBox* emphasis_bold_box_ = nullptr;
    QCheckBox* hide_dupes_box_ = nullptr;
    QSpinBox* words_per_minute_ = nullptr;
    QLineEdit* url_field_ = nullptr;
    QLineEdit* username_field_ = nullptr;
    QLineEdit* password_field_ = nullptr;
    QLabel* connection_status_ = nullptr;
    QPushButton* connect_btn_ = nullptr;
    QPushButton* disconnect_btn_ = nullptr;
    QPushButton* close_btn_ = nullptr;
    QPushButton* preferences_close_btn_ = nullptr;
    QTextEdit* how_to_ = nullptr;
};

} // namespace tolvaris
