/*
 * Builds the settings dialog's controls from the values in `SettingsTargets` and writes each user
 * change straight back to the object it came from. The constructor builds the four tabs once; the
 * small helpers create labels, menus and check boxes, and handlers attached to signals that fire
 * on user action do the writing. Highlight colour is the one value with two controls, a menu and a
 * hex field, which the handlers keep in step. The Database tab passes a login to
 * `ConnectionControl` and waits for its callback, with `connecting_` blocking a second login or a
 * logout until that callback has run.
 */
#include "app/settings/settings_dialog.h"

#include "app/state/card_style.h"
#include "app/state/output_state.h"
#include "app/state/search_state.h"
#include "app/state/server_connection.h"
#include "app/window/widgets.h"
#include "app/window/window_messages.h"
#include "client/server_client.h"
#include "model/read_time.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tolvaris {

namespace {

// `attr` is the key given to the card style's `size` and `set_size` and also the key in
// `size_fields_`; `label` is only the text on screen.
struct SizeRow {
    const char* attr;
    const char* label;
};

// The order here is the order of the fields from top to bottom.
constexpr SizeRow kSizeRows[] = {{"size_tag", "TAG"},
                                 {"size_cite", "CITE"},
                                 {"size_underline", "UL"},
                                 {"size_emphasis", "EMPH"},
                                 {"size_normal", "NORM"}};

} // namespace

// Settings that are not an object skip the lookup. Trimming comes before the emptiness test, so a
// saved value of only spaces also falls back to `kDefaultServerUrl`.
QString default_server_url(const SettingsMap& settings) {
    const QString saved =
        settings.is_object()
            ? string_value(settings.value("default_server_url", SettingsMap())).trimmed()
            : QString();
    return saved.isEmpty() ? QString::fromUtf8(kDefaultServerUrl) : saved;
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. Labels must stay distinct, because `_on_highlight_change` finds the colour by label.
// The hex values must stay upper-case, because `select_highlight_entry` compares them exactly with
// what `normalized_hex_color` returns.
const QList<std::pair<QString, QString>>& highlight_menu_entries() {
    static const QList<std::pair<QString, QString>> kEntries = {
        {QStringLiteral("Turquoise (#00FFEF)"), QStringLiteral("#00FFEF")},
        {QStringLiteral("Yellow (#FFFF00)"), QStringLiteral("#FFFF00")},
        {QStringLiteral("Bright Green (#00FF00)"), QStringLiteral("#00FF00")},
        {QStringLiteral("Cyan (#00FFFF)"), QStringLiteral("#00FFFF")},
        {QStringLiteral("Bright Blue (#0000FF)"), QStringLiteral("#0000FF")},
        {QStringLiteral("Pink (#FF00FF)"), QStringLiteral("#FF00FF")},
        {QStringLiteral("Red (#FF0000)"), QStringLiteral("#FF0000")},
        {QStringLiteral("Dark Blue (#000080)"), QStringLiteral("#000080")},
    };
    return kEntries;
}

QString normalized_hex_color(const QString& text) {
    // Both anchors are needed to reject extra characters. " #00ffef " is trimmed and becomes
    // "#00FFEF", while "#0FF", "00FFEF" and "#00FFEF0" all give an empty text.
    static const QRegularExpression kHex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QString trimmed = text.trimmed();
    return kHex.match(trimmed).hasMatch() ? trimmed.toUpper() : QString();
}

// `targets_` holds references to the style, output, search and server objects, and `session_` is
// not owned, so all of them must outlive the dialog. `targets_` is set in the initializer list
// because the style sheet, the fonts and every tab builder read it.
SettingsDialog::SettingsDialog(SettingsTargets targets, ConnectionControl* session, QWidget* parent)
    : QDialog(parent), targets_(std::move(targets)), session_(session) {
    setWindowTitle(QStringLiteral("Tolvaris Settings"));
    // Set before the dialog is shown, since changing a window flag hides a visible widget.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setModal(false);
    resize(520, 640);
    setMinimumSize(480, 480);
    // The "#settings_dialog" selector in `style_sheet` matches this name; without it the dialog's
    // background would not be coloured.
    setObjectName(QStringLiteral("settings_dialog"));
    setStyleSheet(style_sheet());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    tabs_ = new QTabWidget(this);
    tabs_->setFont(QFont(targets_.ui_font, 10));
    tabs_->addTab(build_preferences_tab(), QStringLiteral("Preferences"));
    tabs_->addTab(build_database_tab(), QStringLiteral("Database"));
    tabs_->addTab(build_how_to_tab(), QStringLiteral("How To"));
    tabs_->addTab(build_about_tab(), QStringLiteral("About"));
    layout->addWidget(tabs_);
}

// Reads the palette at the moment of the call, so a widget styled with the result keeps that
// colour until its style sheet is set again.
QString SettingsDialog::color(const char* key) const {
    return targets_.style->colors.value(QLatin1String(key));
}

// The numbers in the text follow the order of the arguments at the end: %1 is "chrome_bg" and %8
// is "group_bg". All eight go into a single `arg` call, which replaces them in one pass. A new
// colour has to be added at the end of the arguments, or the existing numbers shift. Pages get
// their background through the object name "tab_page".
QString SettingsDialog::style_sheet() const {
    return QStringLiteral(
               "#settings_dialog, QTabWidget::pane, QScrollArea, #tab_page { background-color: %1; "
               "}"
               " QTabBar::tab { background-color: %3; color: %2; padding: 4px 12px;"
               " border-top-left-radius: 6px; border-top-right-radius: 6px; }"
               " QTabBar::tab:selected { background-color: %8; }"
               " QLabel { color: %2; background: transparent; }"
               " QComboBox { background-color: %3; color: %2; border: none; border-radius: 6px;"
               " padding: 2px 8px; }"
               " QComboBox::drop-down { background-color: %4; border-top-right-radius: 6px;"
               " border-bottom-right-radius: 6px; width: 22px; }"
               " QComboBox QAbstractItemView { background-color: %3; color: %2;"
               " selection-background-color: %4; }"
               " QLineEdit { background-color: %5; color: %6; border: 1px solid %4;"
               " border-radius: 4px; padding: 1px 4px; lineedit-password-character: 8226; }"
               " QCheckBox { color: %2; spacing: 8px; }"
               " QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid %4;"
               " border-radius: 3px; background-color: %5; }"
               " QCheckBox::indicator:checked { background-color: %7; border-color: %7; }")
        .arg(color("chrome_bg"), color("chrome_fg"), color("button_bg"), color("button_active"),
             color("entry_bg"), color("entry_fg"), color("accent"), color("group_bg"));
}

QLabel* SettingsDialog::dialog_label(const QString& text, int point_size, QWidget* parent) const {
    auto* label = new QLabel(text, parent);
    label->setFont(QFont(targets_.ui_font, point_size));
    return label;
}

// ---- Preferences ----------------------------------------------------------------

QComboBox* SettingsDialog::dialog_menu(const QStringList& items, const QString& current,
                                       int point_size, QWidget* parent) const {
    auto* menu = new QComboBox(parent);
    menu->setFont(QFont(targets_.ui_font, point_size));
    menu->addItems(items);
    // `indexOf` gives -1 when `current` is not in the list, and the menu then starts with nothing
    // selected instead of showing a wrong entry. The cast is there because Qt 6 returns a wider
    // integer than `setCurrentIndex` takes.
    menu->setCurrentIndex(static_cast<int>(items.indexOf(current)));
    menu->setCursor(Qt::PointingHandCursor);
    return menu;
}

QCheckBox* SettingsDialog::dialog_check_box(const char* text, bool checked, QWidget* parent) const {
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setFont(QFont(targets_.ui_font, 12));
    // Callers listen to `clicked`, which `setChecked` does not emit, so setting the starting state
    // never writes a value back.
    box->setChecked(checked);
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

// The rows of this grid are shared out by number: `add_output_rows` fills 0 to 3, row 4 is an
// empty gap, `add_preview_rows` starts at 5, and the Close button sits in row 14. Adding a row
// means renumbering the ones after it.
QWidget* SettingsDialog::build_preferences_tab() {
    auto* scroll = new QScrollArea(this);
    // Lets the page follow the width of the scroll area; otherwise it would stay at its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("tab_page"));
    scroll->setWidget(page);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(16, 12, 16, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    add_output_rows(grid, page);
    grid->setRowMinimumHeight(4, 8);
    add_preview_rows(grid, page);
    grid->setRowStretch(13, 1);
    preferences_close_btn_ = close_row(page);
    grid->addWidget(preferences_close_btn_, 14, 0, 1, 2, Qt::AlignRight);
    return scroll;
}

// Takes the label's parent from the grid, so the grid must already be installed on a widget, as it
// is when constructed with `page`.
void SettingsDialog::add_row_label(QGridLayout* grid, int row, const char* text) const {
    grid->addWidget(dialog_label(QString::fromUtf8(text), 10, grid->parentWidget()), row, 0,
                    Qt::AlignLeft | Qt::AlignVCenter);
}

// Rows 0 to 3: processor mode, font, preview sizes, palette.
void SettingsDialog::add_output_rows(QGridLayout* grid, QWidget* page) {
    add_row_label(grid, 0, "Processor Mode:");
    // The text from `processor_label` has to equal one of these three items for the menu to show
    // the current mode.
    processor_menu_ =
        dialog_menu({QStringLiteral("Word"), QStringLiteral("CardMirror"), QStringLiteral("Both")},
                    processor_label(targets_.output.processor), 10, page);
    // `textActivated` fires only when the user picks an entry, not when code changes the index.
    // The new mode is stored before `notify`, so that whoever is told about the change reads the
    // new value.
    connect(processor_menu_, &QComboBox::textActivated, this, [this](const QString& label) {
        targets_.output.processor = processor_from_label(label);
        targets_.output.notify();
    });
    grid->addWidget(processor_menu_, 0, 1, Qt::AlignLeft);

    add_row_label(grid, 1, "Font:");
    // If the style's font is not among the available ones, the menu starts blank and the style
    // keeps its font until the user picks another.
    font_menu_ = dialog_menu(available_card_fonts(), targets_.style->font, 10, page);
    connect(font_menu_, &QComboBox::textActivated, this,
            [this](const QString& font) { targets_.style.set_font(font); });
    grid->addWidget(font_menu_, 1, 1, Qt::AlignLeft);

    add_row_label(grid, 2, "Preview Sizes:");
    grid->addWidget(build_size_fields(page), 2, 1, Qt::AlignLeft);

    add_row_label(grid, 3, "Color Palette:");
    palette_menu_ = dialog_menu(palette_names(), targets_.style->palette_name, 12, page);
    connect(palette_menu_, &QComboBox::textActivated, this, [this](const QString& name) {
        targets_.style.set(&CardStyleValues::palette_name, name);
    });
    grid->addWidget(palette_menu_, 3, 1, Qt::AlignLeft);
}

// Makes one row for each entry of `kSizeRows` and registers its field in `size_fields_`, where
// `size_field` looks it up.
QWidget* SettingsDialog::build_size_fields(QWidget* parent) {
    auto* sizes = new QWidget(parent);
    auto* layout = new QVBoxLayout(sizes);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const SizeRow& size : kSizeRows) {
        // Made once as a `QString` so that the handler below can capture its own copy, which
        // outlives this loop.
        const QString attr = QString::fromUtf8(size.attr);
        auto* row = new QWidget(sizes);
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(0, 0, 0, 0);
        row_layout->setSpacing(6);
        QLabel* label = dialog_label(QString::fromUtf8(size.label) + QLatin1Char(':'), 9, row);
        // A fixed width lines up the fields even though the labels differ in length.
        label->setFixedWidth(40);
        row_layout->addWidget(label);
        auto* field = new QLineEdit(QString::number(targets_.style.size(attr)), row);
        field->setFont(QFont(targets_.ui_font, 12));
        field->setFixedWidth(55);
        row_layout->addWidget(field);
        row_layout->addStretch(1);
        // Enter and leaving the field both finish an edit.
        connect(field, &QLineEdit::editingFinished, this, [this, attr, field] {
            // Only a whole number is passed on. For "14pt", "12.5" or an empty field `toInt`
            // clears `ok` and `set_size` is skipped.
            bool ok = false;
            const int typed = field->text().trimmed().toInt(&ok);
            if (ok) {
                targets_.style.set_size(attr, typed);
            }
            // Runs in both cases: after bad input it restores the size in use, and after good
            // input it shows the size the style reports, should that differ from the typed one.
            // `setText` does not emit `editingFinished`, so this cannot start the handler again.
            field->setText(QString::number(targets_.style.size(attr)));
        });
        size_fields_.insert(attr, field);
        layout->addWidget(row);
    }
    return sizes;
}

// Rows 5 to 12: the two start-up options and the preview's look.
void SettingsDialog::add_preview_rows(QGridLayout* grid, QWidget* page) {
    // The box is the inverse of the stored value: `preview_apply_dark` false shows it checked, and
    // checking it stores false. Both negations must stay paired.
    keep_light_box_ = dialog_check_box("Keep preview pane light  (restart to apply)",
                                       !targets_.style->preview_apply_dark, page);
    connect(keep_light_box_, &QCheckBox::clicked, this, [this](bool checked) {
        targets_.style.set(&CardStyleValues::preview_apply_dark, !checked);
    });
    grid->addWidget(keep_light_box_, 5, 0, 1, 2);
    read_mode_box_ =
        dialog_check_box("Read Mode ON by default", targets_.style->read_mode_default, page);
    connect(read_mode_box_, &QCheckBox::clicked, this, [this](bool checked) {
        targets_.style.set(&CardStyleValues::read_mode_default, checked);
    });
    grid->addWidget(read_mode_box_, 6, 0, 1, 2);

    QLabel* preview_label = dialog_label(QStringLiteral("Preview:"), 10, page);
    QFont bold = preview_label->font();
    bold.setBold(true);
    preview_label->setFont(bold);
    grid->addWidget(preview_label, 7, 0, 1, 2);

    add_row_label(grid, 8, "Highlight color:");
    QStringList highlight_labels;
    for (const auto& [label, hex] : highlight_menu_entries()) {
        highlight_labels.append(label);
    }
    // The empty current text matches no label, so the menu starts without a selection;
    // `select_highlight_entry` then picks the entry by colour, since the style stores the hex
    // value and not the label.
    highlight_menu_ = dialog_menu(highlight_labels, QString(), 10, page);
    // Shown while no named entry is selected.
    highlight_menu_->setPlaceholderText(QStringLiteral("Custom"));
    select_highlight_entry(targets_.style->highlight_color);
    connect(highlight_menu_, &QComboBox::textActivated, this,
            &SettingsDialog::_on_highlight_change);
    grid->addWidget(highlight_menu_, 8, 1, Qt::AlignLeft);

    add_row_label(grid, 9, "Custom hex:");
    hex_field_ = new QLineEdit(targets_.style->highlight_color, page);
    hex_field_->setFont(QFont(targets_.ui_font, 12));
    hex_field_->setFixedWidth(100);
    hex_field_->setPlaceholderText(QStringLiteral("#RRGGBB"));
    connect(hex_field_, &QLineEdit::editingFinished, this, &SettingsDialog::_apply_custom_hex);
    // `show_hex_error` uses this label as well as the hex field, so both must exist before a
    // highlight handler can run.
    hex_error_ = dialog_label(QString(), 9, page);
    hex_error_->setStyleSheet(QStringLiteral("color: %1;").arg(color("db_stale")));
    hex_error_->setWordWrap(true);
    hex_error_->hide();
    // The field and its error share one grid cell, so the message appears directly under the field
    // and takes no room while hidden.
    auto* hex_cell = new QWidget(page);
    auto* hex_layout = new QVBoxLayout(hex_cell);
    hex_layout->setContentsMargins(0, 0, 0, 0);
    hex_layout->setSpacing(2);
    hex_layout->addWidget(hex_field_);
    hex_layout->addWidget(hex_error_);
    grid->addWidget(hex_cell, 9, 1, Qt::AlignLeft);

    emphasis_box_ = dialog_check_box("Show emphasis boxes", targets_.style->emphasis_box, page);
    connect(emphasis_box_, &QCheckBox::clicked, this, &SettingsDialog::_on_emphasis_box);
    grid->addWidget(emphasis_box_, 10, 0, 1, 2);
    emphasis_bold_box_ =
        dialog_check_box("Bold emphasized text", targets_.style->emphasis_bold, page);
    connect(emphasis_bold_box_, &QCheckBox::clicked, this, &SettingsDialog::_on_emphasis_bold);
    grid->addWidget(emphasis_bold_box_, 11, 0, 1, 2);
    // This option belongs to the search state, unlike the check boxes above it, which change the
    // card style.
    hide_dupes_box_ =
        dialog_check_box("Hide duplicate cards in results", targets_.search.hide_duplicates, page);
    connect(hide_dupes_box_, &QCheckBox::clicked, this, &SettingsDialog::_on_hide_dupes_pref);
    grid->addWidget(hide_dupes_box_, 12, 0, 1, 2);
    add_row_label(grid, 13, "words per minute");
    words_per_minute_ = new QSpinBox(page);
    // The range must come before the value. A new `QSpinBox` stops at 99, so a rate of 250 set
    // first would be cut to 99.
    words_per_minute_->setRange(kMinWordsPerMinute, kMaxWordsPerMinute);
    words_per_minute_->setValue(targets_.words_per_minute);
    words_per_minute_->setToolTip(QStringLiteral("The speaking rate of the read times"));
    // Unlike the signals used for the menus and check boxes, `valueChanged` also fires when code
    // sets the value. Connecting after `setValue` keeps the starting rate from being reported as a
    // change.
    connect(words_per_minute_, &QSpinBox::valueChanged, this, [this](int rate) {
        // The callback is empty unless the caller supplies one, and calling an empty
        // `std::function` throws.
        if (targets_.set_words_per_minute) {
            targets_.set_words_per_minute(rate);
        }
    });
    grid->addWidget(words_per_minute_, 13, 1, Qt::AlignLeft);
}

void SettingsDialog::select_highlight_entry(const QString& color) {
    // The comparison is exact: a lower-case colour shows as "Custom".
    int index = -1;
    const auto& entries = highlight_menu_entries();
    // "#FFFF00" ends with index 1, the yellow entry; "#123456" matches nothing and leaves -1,
    // which clears the selection and brings up the placeholder. Changing the index here does not
    // emit `textActivated`, so the colour is not written back to the style.
    for (int entry_idx = 0; entry_idx < entries.size(); ++entry_idx) {
        if (entries[entry_idx].second == color) {
            index = entry_idx;
        }
    }
    highlight_menu_->setCurrentIndex(index);
}

QString SettingsDialog::highlight_menu_text() const {
    // With no selection `currentText` is empty and the placeholder is not part of it, so the word
    // has to be supplied here.
    return highlight_menu_->currentIndex() < 0 ? QStringLiteral("Custom")
                                               : highlight_menu_->currentText();
}

// ---- Database -------------------------------------------------------------------

QWidget* SettingsDialog::build_database_tab() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("tab_page"));
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(16, 16, 16, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);
    const QFont field_font(targets_.ui_font, 10);
    // Adds a label and a field in one row and returns the field, so that each caller can store it
    // in its member. It captures locals by reference and must not be kept beyond this function.
    auto add_field = [&](int row, const char* label, const QString& text) {
        grid->addWidget(dialog_label(QString::fromUtf8(label), 10, page), row, 0);
        auto* field = new QLineEdit(text, page);
        field->setFont(field_font);
        grid->addWidget(field, row, 1);
        return field;
    };
    // The saved address, else the library server's default address.
    url_field_ =
        add_field(0, "Server URL:",
                  targets_.server->url.isEmpty() ? default_server_url(targets_.saved_settings)
                                                 : targets_.server->url);
    username_field_ = add_field(1, "Username:", QStringLiteral("admin"));
    password_field_ = add_field(2, "Password:", QString());
    // Masks only the display; `text()` still returns the typed characters, which `do_connect`
    // relies on.
    password_field_->setEchoMode(QLineEdit::Password);
    connect(password_field_, &QLineEdit::returnPressed, this, &SettingsDialog::do_connect);

    // Created before the check below, because `set_connection_status` writes into this label.
    connection_status_ = dialog_label(QString(), 9, page);
    connection_status_->setWordWrap(true);
    grid->addWidget(connection_status_, 3, 0, 1, 2);
    if (session_ != nullptr && session_->is_connected()) {
        set_connection_status(messages::connected_to(session_->connected_url()),
                              QStringLiteral("db_ready"));
    } else {
        set_connection_status(messages::not_connected(), QStringLiteral("db_stale"));
    }

    const ButtonLook look{color("button_bg"), color("button_active"), color("chrome_fg"),
                          color("breadcrumb_fg"), 6};
    auto* buttons = new QWidget(page);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(8);
    connect_btn_ = make_button(QStringLiteral("Connect"), look, field_font, 90, 30, buttons);
    disconnect_btn_ = make_button(QStringLiteral("Disconnect"), look, field_font, 90, 30, buttons);
    close_btn_ = close_row(buttons);
    connect(connect_btn_, &QPushButton::clicked, this, &SettingsDialog::do_connect);
    connect(disconnect_btn_, &QPushButton::clicked, this, &SettingsDialog::do_disconnect);
    row->addWidget(connect_btn_);
    row->addWidget(disconnect_btn_);
    row->addWidget(close_btn_);
    row->addStretch(1);
    grid->addWidget(buttons, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);
    return page;
}

void SettingsDialog::set_connection_status(const QString& text, const QString& color_key) {
    // The key is kept beside the text because the colour itself cannot be traced back to a palette
    // entry; `connection_status_color_key` returns it.
    status_color_key_ = color_key;
    connection_status_->setText(text);
    connection_status_->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                          .arg(targets_.style->colors.value(color_key)));
}

QString SettingsDialog::connection_status_text() const {
    return connection_status_->text();
}

// Checks the fields, locks both buttons, starts the login and returns; the outcome arrives later
// in the callback, which unlocks the buttons and sets the status line.
void SettingsDialog::do_connect() {
    // Disabling the button is not enough, since Enter in the password field also leads here while
    // a login is running.
    if (connecting_ || session_ == nullptr) {
        return;
    }
    const QString url = normalize_server_url(url_field_->text());
    const QString username = username_field_->text().trimmed();
    const QString password = password_field_->text(); // sent exactly as typed
    // Leaves before `connecting_` is set, so the buttons stay usable and the user can complete the
    // fields and try again.
    if (url.isEmpty() || username.isEmpty() || password.isEmpty()) {
        set_connection_status(messages::connection_fields_missing(), QStringLiteral("db_stale"));
        return;
    }
    set_connection_status(messages::connecting(), QStringLiteral("chrome_fg"));
    // Set before the session is called, so that even a callback running at once would find the
    // state it has to undo.
    connecting_ = true;
    // One login at a time, and no logout half-way through one.
    connect_btn_->setEnabled(false);
    disconnect_btn_->setEnabled(false);
    // The dialog may be closed while the login runs.
    QPointer<SettingsDialog> self(this);
    session_->connect_to_server(url, username, password, [self](bool ok, const QString& message) {
        if (self.isNull()) {
            return;
        }
        // Undone for success and failure alike; otherwise one failed login would block both
        // buttons for as long as the dialog exists.
        self->connecting_ = false;
        self->connect_btn_->setEnabled(true);
        self->disconnect_btn_->setEnabled(true);
        if (ok) {
            self->set_connection_status(messages::login_succeeded(message),
                                        QStringLiteral("db_ready"));
        } else {
            self->set_connection_status(messages::login_failed(message),
                                        QStringLiteral("db_stale"));
        }
    });
}

void SettingsDialog::do_disconnect() {
    // This method is public, so the disabled button alone would not keep a logout from cutting
    // into a login.
    if (connecting_) {
        return;
    }
    if (session_ != nullptr) {
        session_->disconnect_from_server();
    }
    // Shown without waiting for a result, since `disconnect_from_server` reports none, and also
    // when there is no session.
    set_connection_status(messages::disconnected(), QStringLiteral("db_stale"));
}

} // namespace tolvaris
