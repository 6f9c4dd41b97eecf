#include "app/window/tolvaris_gui.h"

#include "app/settings/credential_store.h"
#include "app/window/header_bar.h"
#include "app/window/status_bar.h"
#include "app/window/window_messages.h"
#include "store/document_database.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>

namespace tolvaris {

const QString tolvarisGUI::VERSION = QStringLiteral("6.6");
const QStringList tolvarisGUI::AVAILABLE_FONTS = {
    QStringLiteral("Segoe UI"), QStringLiteral("Arial"), QStringLiteral("Calibri"),
    QStringLiteral("Times New Roman")};
const QString tolvarisGUI::UI_FONT = QStringLiteral("Segoe UI");
const QStringList tolvarisGUI::PALETTE_NAMES = palette_names();

namespace {

// The two admin codes switch the update and export controls. They used to be
// built in; they are settings now, defaulting to the codes users know.
const char* const kDefaultAdminEnableCode = "zdhtb.ewe.kzqij";
const char* const kDefaultAdminDisableCode = "nxaymj.qhn.uirpj";

struct SizeField {
    const char* key;
    int tolvarisGUI::*field;
    int fallback;
};

constexpr SizeField kSizeFields[] = {
    {"size_tag", &tolvarisGUI::size_tag, SettingsDefaults::kSizeTag},
    {"size_cite", &tolvarisGUI::size_cite, SettingsDefaults::kSizeCite},
    {"size_underline", &tolvarisGUI::size_underline, SettingsDefaults::kSizeUnderline},
    {"size_emphasis", &tolvarisGUI::size_emphasis, SettingsDefaults::kSizeEmphasis},
    {"size_normal", &tolvarisGUI::size_normal, SettingsDefaults::kSizeNormal},
};

} // namespace

tolvarisGUI::tolvarisGUI(QMainWindow* main_window, GuiOptions options)
    : QObject(main_window), root(main_window), result_queue(std::make_shared<ResultQueue>()),
      options_(std::move(options)) {
    root->resize(1400, 800);
    credentials_ =
        options_.credentials ? options_.credentials : std::make_shared<KeychainCredentialStore>();
    if (options_.settings_path.isEmpty()) {
        const SettingsLocation location = resolve_settings_location(
            QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
        settings_path_ = location.write_path;
        settings_read_path_ = location.read_path;
    } else {
        settings_path_ = options_.settings_path;
        settings_read_path_ = options_.settings_path;
    }

    _saved_settings = _load_settings();
    read_settings_into_state();

    server_connected = false;
    ping_ms.reset();
    _search_placeholder =
        QStringLiteral("Search terms separated by ; or ENT... ctrl+ENT or ENT again to search");
    _filter_placeholder = QStringLiteral(
        "Filter by doc name... terms separated by ; or ENT... ctrl+ENT or ENT again to filter");
    status_var.clear();
    ping_var = messages::ping(std::nullopt);
    db_status_var = messages::no_database_loaded();
    db_status_color_key = QStringLiteral("db_stale");

    queue_timer_ = new QTimer(this);
    queue_timer_->setInterval(kPollIntervalMs);
    connect(queue_timer_, &QTimer::timeout, this, &tolvarisGUI::poll_tick);

    _setup_theme();
    _create_widgets();
    create_folder_follow();

    // A known server address means server mode for this run: the server
    // client reconnects when a token is known, and the remembered local
    // directory stays closed either way.
    if (server_url.isEmpty()) {
        open_remembered_directory();
    } else {
        schedule_auto_reconnect();
    }
}

void tolvarisGUI::open_remembered_directory() {
    const QString remembered =
        string_value(_saved_settings.value("directory", SettingsMap())).trimmed();
    if (remembered.isEmpty() || !QFileInfo(remembered).isDir()) {
        return;
    }
    current_directory = remembered;
    _check_db_status();
}

tolvarisGUI::~tolvarisGUI() = default;

void tolvarisGUI::read_settings_into_state() {
    const SettingsMap& saved = _saved_settings;
    auto get = [&saved](const char* key) { return saved.value(key, SettingsMap()); };

    const QString font = string_value(get("font"));
    FONT = AVAILABLE_FONTS.contains(font) ? font : QString::fromUtf8(SettingsDefaults::kFont);
    font_var = FONT;

    processor =
        processor_from_name(string_value(get("processor"))).value_or(SettingsDefaults::kProcessor);
    processor_var = processor_label(processor);

    converter = string_value(get("converter")) == QLatin1String("pandoc")
                    ? QStringLiteral("pandoc")
                    : QStringLiteral("builtin");

    const QString fallback_palette =
        QString::fromUtf8(truth_value(get("dark_mode")) ? SettingsDefaults::kLegacyDarkPalette
                                                        : SettingsDefaults::kPalette);
    palette_name = saved.contains("palette") ? string_value(get("palette"), fallback_palette)
                                             : fallback_palette;

    auto flag = [&saved, &get](const char* key, bool fallback) {
        return saved.contains(key) ? truth_value(get(key)) : fallback;
    };
    read_mode_default = flag("read_mode_default", SettingsDefaults::kReadModeDefault);
    preview_apply_dark = flag("preview_apply_dark", SettingsDefaults::kPreviewApplyDark);
    for (const SizeField& size : kSizeFields) {
        this->*size.field = whole_number(get(size.key), size.fallback);
        _size_entries[QString::fromUtf8(size.key)] = QString::number(this->*size.field);
    }
    highlight_color =
        string_value(get("highlight_color"), QString::fromUtf8(SettingsDefaults::kHighlightColor));
    emphasis_box = flag("emphasis_box", SettingsDefaults::kEmphasisBox);
    emphasis_bold = flag("emphasis_bold", SettingsDefaults::kEmphasisBold);
    hide_dupes_var = flag("hide_duplicates", SettingsDefaults::kHideDuplicates);
    read_mode_var = read_mode_default;
    follow_folder = flag("follow_folder", true);
    words_per_minute =
        checked_words_per_minute(whole_number(get("words_per_minute"), kDefaultWordsPerMinute))
            .value_or(kDefaultWordsPerMinute);
    server_url = string_value(get("server_url"));
    admin_enable_code =
        string_value(get("admin_enable_code"), QString::fromUtf8(kDefaultAdminEnableCode));
    admin_disable_code =
        string_value(get("admin_disable_code"), QString::fromUtf8(kDefaultAdminDisableCode));
    if (saved.contains("collection_selection")) {
        collection_selection = saved["collection_selection"];
    }

    // The credential store wins; a token left in a file of an earlier
    // version is used once and disappears from the file at the next save.
    const std::optional<QString> stored = credentials_->read_token();
    stored_token_ = stored.value_or(QString());
    server_token = stored.value_or(string_value(get("server_token")));
}

// ---- Settings file ----------------------------------------------------------------

QString tolvarisGUI::_get_settings_path() const {
    return settings_path_;
}

SettingsMap tolvarisGUI::_load_settings() const {
    return load_settings_file(settings_read_path_);
}

void tolvarisGUI::_save_settings() {
    SettingsMap settings = _saved_settings.is_object() ? _saved_settings : SettingsMap::object();
    set_setting(settings, "directory", current_directory.trimmed().toStdString());
    set_setting(settings, "font", FONT.toStdString());
    set_setting(settings, "processor", processor_name(processor).toStdString());
    for (const SizeField& size : kSizeFields) {
        set_setting(settings, size.key, this->*size.field);
    }
    set_setting(settings, "server_url", server_url.toStdString());
    set_setting(settings, "palette", palette_name.toStdString());
    set_setting(settings, "read_mode_default", read_mode_default);
    set_setting(settings, "preview_apply_dark", preview_apply_dark);
    set_setting(settings, "highlight_color", highlight_color.toStdString());
    set_setting(settings, "emphasis_box", emphasis_box);
    set_setting(settings, "emphasis_bold", emphasis_bold);
    set_setting(settings, "hide_duplicates", hide_dupes_var);
    if (_collections_ready) {
        set_setting(settings, "collection_selection", collection_selection);
    }
    // Every preference change saves; only a changed token needs the credential
    // store, which may be slow or ask the user to unlock it.
    if (server_token != stored_token_) {
        credentials_->write_token(server_token);
        stored_token_ = server_token;
    }
    settings.erase("server_token");
    _saved_settings = settings;
    // A settings file that cannot be written is not worth a message: the new
    // values stay in effect for this run.
    write_settings_file(settings_path_, settings);
}

// ---- Theme and preferences ----------------------------------------------------------

void tolvarisGUI::_setup_theme() {
    const Palette& palette = palette_named(palette_name);
    dark_mode = palette.is_dark;
    colors = palette.colors;
    preview_colors = (dark_mode && !preview_apply_dark)
                         ? palette_named(QStringLiteral("Classic")).colors
                         : colors;
    search_highlight_colors = default_search_highlight_colors();
    // The toolkit's own widgets (progress bar, scroll bars, dialogs) follow
    // the appearance; Fusion is the style that honours a dark palette everywhere.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(dark_mode ? toolkit_palette()
                                       : QApplication::style()->standardPalette());
    QPalette window_palette = root->palette();
    window_palette.setColor(QPalette::Window, QColor(color("chrome_bg")));
    window_palette.setColor(QPalette::WindowText, QColor(color("chrome_fg")));
    root->setPalette(window_palette);
    root->setAutoFillBackground(true);
}

QPalette tolvarisGUI::toolkit_palette() const {
    QPalette palette;
    const QColor chrome_bg(color("chrome_bg"));
    const QColor chrome_fg(color("chrome_fg"));
    palette.setColor(QPalette::Window, chrome_bg);
    palette.setColor(QPalette::WindowText, chrome_fg);
    palette.setColor(QPalette::Base, QColor(color("entry_bg")));
    palette.setColor(QPalette::AlternateBase, QColor(color("shade_even")));
    palette.setColor(QPalette::Text, QColor(color("entry_fg")));
    palette.setColor(QPalette::Button, QColor(color("button_bg")));
    palette.setColor(QPalette::ButtonText, chrome_fg);
    palette.setColor(QPalette::ToolTipBase, QColor(color("group_bg")));
    palette.setColor(QPalette::ToolTipText, chrome_fg);
    palette.setColor(QPalette::PlaceholderText, QColor(color("breadcrumb_fg")));
    palette.setColor(QPalette::Highlight, QColor(color("accent")));
    palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(color("breadcrumb_fg")));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(color("breadcrumb_fg")));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(color("breadcrumb_fg")));
    return palette;
}

void tolvarisGUI::_change_processor(std::optional<QString> value) {
    processor = processor_from_label(value.value_or(processor_var));
    processor_var = processor_label(processor);
    _update_processor_ui();
    _save_settings();
    set_status(messages::mode_changed(processor));
}

void tolvarisGUI::_change_font(std::optional<QString> value) {
    const QString name = value.value_or(font_var);
    if (!AVAILABLE_FONTS.contains(name)) {
        return;
    }
    FONT = name;
    font_var = name;
    if (header_ != nullptr) {
        header_->db_status_label()->setFont(QFont(FONT, 9));
    }
    emit card_font_changed(FONT);
    _save_settings();
}

void tolvarisGUI::_apply_size_change(const QString& attr, QString& var) {
    int tolvarisGUI::*field = nullptr;
    for (const SizeField& size : kSizeFields) {
        if (attr == QLatin1String(size.key)) {
            field = size.field;
        }
    }
    if (field == nullptr) {
        return;
    }
    bool ok = false;
    const int typed = var.trimmed().toInt(&ok);
    if (!ok) {
        var = QString::number(this->*field);
        return;
    }
    const int clamped = std::clamp(typed, SettingsDefaults::kSizeMin, SettingsDefaults::kSizeMax);
    var = QString::number(clamped);
    _size_entries[attr] = var;
    if (clamped == this->*field) {
        return;
    }
    this->*field = clamped;
    emit preview_sizes_changed();
    _save_settings();
}

void tolvarisGUI::_update_title() {
    root->setWindowTitle(messages::window_title(
        VERSION, processor, sends_to_word(processor) ? active_word_doc_name : std::nullopt));
}

// ---- Messages and state texts -------------------------------------------------------

void tolvarisGUI::show_message(MessageKind kind, const QString& title, const QString& text) {
    if (message_hook) {
        message_hook(kind, title, text);
        return;
    }
    switch (kind) {
    case MessageKind::info:
        QMessageBox::information(root, title, text);
        break;
    case MessageKind::warning:
        QMessageBox::warning(root, title, text);
        break;
    case MessageKind::error:
        QMessageBox::critical(root, title, text);
        break;
    }
}

bool tolvarisGUI::ask_question(const QString& title, const QString& text) {
    if (question_hook) {
        return question_hook(title, text);
    }
    return QMessageBox::question(root, title, text) == QMessageBox::Yes;
}

void tolvarisGUI::show_message(MessageKind kind, const messages::Box& box) {
    show_message(kind, box.title, box.text);
}

bool tolvarisGUI::ask_question(const messages::Box& box) {
    return ask_question(box.title, box.text);
}

void tolvarisGUI::set_status(const QString& text) {
    status_var = text;
    if (status_bar_ != nullptr) {
        status_bar_->set_status(text);
        status_bar_->set_status_detail(QString());
    }
    emit status_changed(text);
}

void tolvarisGUI::set_ping(const QString& text) {
    ping_var = text;
    if (header_ != nullptr) {
        header_->set_ping(text);
    }
}

void tolvarisGUI::set_db_status(const QString& text, const QString& color_key) {
    db_status_var = text;
    db_status_color_key = color_key;
    if (header_ != nullptr) {
        header_->set_db_status(text, colors.value(color_key));
    }
}

// ---- Result queue poller ------------------------------------------------------------

void tolvarisGUI::start_polling(QueueHandler handler) {
    ++poll_generation_;
    poll_handler_ = std::move(handler);
    queue_timer_->start();
}

void tolvarisGUI::stop_polling() {
    ++poll_generation_;
    queue_timer_->stop();
    poll_handler_ = nullptr;
}

bool tolvarisGUI::is_polling() const {
    return queue_timer_->isActive();
}

void tolvarisGUI::poll_tick() {
    if (!poll_handler_) {
        queue_timer_->stop();
        return;
    }
    // A handler may start another poll (a follow-up operation); that poll
    // must survive the end of this one, hence the generation check.
    const quint64 generation = poll_generation_;
    const QueueHandler handler = poll_handler_;
    for (const QueueMessage& message : result_queue->take_all()) {
        if (handler(message)) {
            if (generation == poll_generation_) {
                stop_polling();
            }
            return;
        }
        if (generation != poll_generation_) {
            return;
        }
    }
}

} // namespace tolvaris
