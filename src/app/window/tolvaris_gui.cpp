#include "app/window/tolvaris_gui.h"

#include "app/settings/credential_store.h"
#include "app/window/button_bar.h"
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

const QString tolvarisGUI::VERSION = QString::fromUtf8(kAppVersion);
const QStringList tolvarisGUI::AVAILABLE_FONTS = available_card_fonts();
const QString tolvarisGUI::UI_FONT = QStringLiteral("Segoe UI");
const QStringList tolvarisGUI::PALETTE_NAMES = palette_names();

namespace {

// The two admin codes switch the update and export controls. They used to be
// built in; they are settings now, defaulting to the codes users know.
const char* const kDefaultAdminEnableCode = "zdhtb.ewe.kzqij";
const char* const kDefaultAdminDisableCode = "nxaymj.qhn.uirpj";

// The keys the window writes, in the order a new settings file lists them.
constexpr const char* kSettingsKeyOrder[] = {
    "directory",       "font",           "processor",         "size_tag",
    "size_cite",       "size_underline", "size_emphasis",     "size_normal",
    "server_url",      "palette",        "read_mode_default", "preview_apply_dark",
    "highlight_color", "emphasis_box",   "emphasis_bold",     "hide_duplicates"};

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

    saved_settings_ = _load_settings();
    read_settings_into_state();

    search_placeholder_ =
        QStringLiteral("Search terms separated by ; or ENT... ctrl+ENT or ENT again to search");
    filter_placeholder_ = QStringLiteral(
        "Filter by doc name... terms separated by ; or ENT... ctrl+ENT or ENT again to filter");
    status_var.clear();
    ping_var_ = messages::ping(std::nullopt);
    db_status_var = messages::no_database_loaded();
    db_status_color_key_ = QStringLiteral("db_stale");

    queue_timer_ = new QTimer(this);
    queue_timer_->setInterval(kPollIntervalMs);
    connect(queue_timer_, &QTimer::timeout, this, &tolvarisGUI::poll_tick);

    _setup_theme();
    _create_widgets();
    connect_state();
    create_folder_follow();

    // A known server address means server mode for this run: the server
    // client reconnects when a token is known, and the remembered local
    // directory stays closed either way.
    if (server_->url.isEmpty()) {
        open_remembered_directory();
    } else {
        schedule_auto_reconnect();
    }
}

void tolvarisGUI::open_remembered_directory() {
    const QString remembered = library_->directory;
    if (remembered.isEmpty()) {
        return;
    }
    if (!QFileInfo(remembered).isDir()) {
        library_.set(&LibraryValues::directory, QString()); // the folder is gone
        return;
    }
    _check_db_status();
}

tolvarisGUI::~tolvarisGUI() = default;

void tolvarisGUI::read_settings_into_state() {
    const SettingsMap& saved = saved_settings_;
    auto get = [&saved](const char* key) { return saved.value(key, SettingsMap()); };
    style_.load(saved);
    output_.load(saved);
    library_.load(saved);
    server_.load(saved);
    search_.load(saved);
    read_mode_var = style_->read_mode_default;
    follow_folder = saved.contains("follow_folder") ? truth_value(get("follow_folder")) : true;
    words_per_minute =
        checked_words_per_minute(whole_number(get("words_per_minute"), kDefaultWordsPerMinute))
            .value_or(kDefaultWordsPerMinute);
    admin_enable_code_ =
        string_value(get("admin_enable_code"), QString::fromUtf8(kDefaultAdminEnableCode));
    admin_disable_code_ =
        string_value(get("admin_disable_code"), QString::fromUtf8(kDefaultAdminDisableCode));
    if (saved.contains("collection_selection")) {
        collection_selection = saved["collection_selection"];
    }

    // The credential store wins; a token left in a file of an earlier
    // version is used once and disappears from the file at the next save.
    const std::optional<QString> stored = credentials_->read_token();
    stored_token_ = stored.value_or(QString());
    server_.set(&ServerConnectionValues::token, stored.value_or(string_value(get("server_token"))));
}

// ---- Settings file ----------------------------------------------------------------

QString tolvarisGUI::_get_settings_path() const {
    return settings_path_;
}

SettingsMap tolvarisGUI::_load_settings() const {
    return load_settings_file(settings_read_path_);
}

void tolvarisGUI::_save_settings() {
    SettingsMap settings = saved_settings_.is_object() ? saved_settings_ : SettingsMap::object();
    // A new file lists the keys in the order users know; each owner then
    // writes its own.
    for (const char* key : kSettingsKeyOrder) {
        if (!settings.contains(key)) {
            settings[key] = nullptr;
        }
    }
    library_.save(settings);
    style_.save(settings);
    output_.save(settings);
    server_.save(settings);
    search_.save(settings);
    if (collections_ready_) {
        set_setting(settings, "collection_selection", collection_selection);
    }
    // Every preference change saves; only a changed token needs the credential
    // store, which may be slow or ask the user to unlock it.
    if (server_->token != stored_token_) {
        credentials_->write_token(server_->token);
        stored_token_ = server_->token;
    }
    settings.erase("server_token");
    saved_settings_ = settings;
    // A settings file that cannot be written is not worth a message: the new
    // values stay in effect for this run.
    write_settings_file(settings_path_, settings);
}

// ---- Theme and preferences ----------------------------------------------------------

void tolvarisGUI::_setup_theme() {
    // The toolkit's own widgets (progress bar, scroll bars, dialogs) follow
    // the appearance; Fusion is the style that honours a dark palette everywhere.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(style_->dark_mode ? toolkit_palette()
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
    const ProcessorMode mode = value ? processor_from_label(*value) : output_.processor;
    if (mode == output_.processor) {
        return;
    }
    output_.processor = mode;
    output_.notify();
}

void tolvarisGUI::_change_font(std::optional<QString> value) {
    style_.set_font(value.value_or(style_->font));
}

void tolvarisGUI::_apply_size_change(const QString& attr, QString& var) {
    if (!card_size_keys().contains(attr)) {
        return;
    }
    bool ok = false;
    const int typed = var.trimmed().toInt(&ok);
    if (ok) {
        style_.set_size(attr, typed);
    }
    var = QString::number(style_.size(attr));
}

// The state owners changed: the window follows, and the settings file keeps
// the new values.
void tolvarisGUI::connect_state() {
    applied_style_ = style_.values();
    applied_processor_ = output_.processor;
    applied_server_ = server_.values();
    connect(&style_, &CardStyle::changed, this, &tolvarisGUI::apply_style_change);
    connect(&server_, &ServerConnection::changed, this, &tolvarisGUI::apply_server_change);
    connect(&output_, &OutputState::changed, this, &tolvarisGUI::apply_output_change);
    connect(&search_, &SearchState::options_changed, this, &tolvarisGUI::_save_settings);
}

void tolvarisGUI::apply_style_change() {
    const CardStyleValues before = std::exchange(applied_style_, style_.values());
    if (before.read_mode_default != style_->read_mode_default) {
        read_mode_var = style_->read_mode_default;
        button_bar_->set_read_mode(read_mode_var);
    }
    if (before.font != style_->font) {
        emit card_font_changed(style_->font);
    }
    emit preview_sizes_changed(); // the preview draws the selected card again
    _save_settings();
    // The palette and the preview's look apply at the next start.
    if (before.palette_name != style_->palette_name) {
        show_message(MessageKind::info, messages::palette_on_restart(style_->palette_name));
    }
    if (before.preview_apply_dark != style_->preview_apply_dark) {
        show_message(MessageKind::info, messages::preview_look_on_restart());
    }
}

void tolvarisGUI::apply_output_change() {
    _refresh_action_buttons();
    if (std::exchange(applied_processor_, output_.processor) == output_.processor) {
        return;
    }
    _update_processor_ui();
    _save_settings();
    set_status(messages::mode_changed(output_.processor));
}

void tolvarisGUI::_update_title() {
    root->setWindowTitle(messages::window_title(
        VERSION, output_.processor,
        sends_to_word(output_.processor) ? output_.active_word_doc_name : std::nullopt));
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
    ping_var_ = text;
    if (header_ != nullptr) {
        header_->set_ping(text);
    }
}

void tolvarisGUI::set_db_status(const QString& text, const QString& color_key) {
    db_status_var = text;
    db_status_color_key_ = color_key;
    if (header_ != nullptr) {
        header_->set_db_status(text, style_->colors.value(color_key));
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
