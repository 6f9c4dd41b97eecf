// The window's frame and how its components are placed and wired: header,
// status bar, then the content region (search bar over the results pane on
// the left, button bar over the preview pane on the right). Also the three
// behaviours of the window itself: the action-button rule, the copy flash and
// the bookshelf icon's state.

#include "app/window/tolvaris_gui.h"

#include "app/output/cache_actions.h"
#include "app/server/collection_panel.h"
#include "app/window/button_bar.h"
#include "app/window/control_states.h"
#include "app/window/header_bar.h"
#include "app/window/preview_pane.h"
#include "app/window/results_pane.h"
#include "app/window/search_bar.h"
#include "app/window/status_bar.h"
#include "app/window/window_messages.h"
#include "index/index_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tolvaris {

namespace {

// Gives the places to look for a bundled file, best first: the configured resource folder if one
// is set, then the folder of the executable. Nothing is checked on disk here, so callers test each
// path; a copy in the resource folder wins over one beside the program.
QStringList resource_candidates(const QString& resource_dir, const QString& file_name) {
    QStringList candidates;
    if (!resource_dir.isEmpty()) {
        candidates.append(QDir(resource_dir).filePath(file_name));
    }
    candidates.append(QDir(QCoreApplication::applicationDirPath()).filePath(file_name));
    return candidates;
}

// Stacks `top` over `body` in a new column. Only `body` has a stretch factor, so spare height goes
// to it and the bar keeps its own. Adding the two to the layout also makes the column their
// parent, replacing the one they were built with; the caller still has to place the column.
QWidget* column_of(QWidget* parent, int min_width, QWidget* top, QWidget* body) {
    auto* column = new QWidget(parent);
    column->setMinimumWidth(min_width);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(top);
    layout->addWidget(body, 1);
    return column;
}

} // namespace

// Bundles the current colours and fonts for the components' constructors. It takes `title_font_`
// as it stands, so load_title_font_and_icon() has to run first or the header is built without the
// loaded face.
WindowLook tolvarisGUI::window_look() const {
    return {style_->colors, style_->preview_colors, style_->font, UI_FONT, title_font_};
}

// Builds the window from top to bottom, and the order matters. The header comes before the cache
// actions, which are added to it, and all bars and panes exist before the first refresh and before
// connect_components(), which uses them without null checks.
void tolvarisGUI::_create_widgets() {
    load_title_font_and_icon();
    const WindowLook look = window_look();

    auto* frame = new QWidget(root);
    frame->setObjectName(QStringLiteral("main_frame"));
    // The id selector keeps the background on this frame; a bare rule would cascade to the child
    // widgets as well.
    frame->setStyleSheet(
        QStringLiteral("#main_frame { background-color: %1; }").arg(color("chrome_bg")));
    root->setCentralWidget(frame);
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    header_ = new HeaderBar(look, frame);
    outer->addWidget(header_);
    create_cache_actions(look);
    status_bar_ = new StatusBar(look, frame);
    outer->addWidget(status_bar_);

    auto* content = new QWidget(frame);
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(6, 0, 6, 4);
    columns->setSpacing(12);
    search_bar_ = new SearchBar(look, search_placeholder_, filter_placeholder_, content);
    ResultsStyle style;
    style.card_font = style_->font;
    style.ui_font = UI_FONT;
    style.size_tag = style_->size_tag;
    style.colors = style_->colors;
    style.term_colors = style_->search_highlight_colors;
    results_pane_ = new ResultsPane(look, style, content);
    button_bar_ = new ButtonBar(look, style_->read_mode_default, content);
    preview_pane_ = new PreviewPane(look, content);
    // Spare width is shared 2 to 3. A content width of 1024 leaves 1000 after the two 6-pixel
    // margins and the 12-pixel gap, so the columns get 400 and 600. At 874 the left share would be
    // 340, and its minimum of 350 takes over.
    columns->addWidget(column_of(content, 350, search_bar_, results_pane_), 2);
    columns->addWidget(column_of(content, 500, button_bar_, preview_pane_), 3);
    outer->addWidget(content, 1);

    set_ping(ping_var_);
    set_db_status(db_status_var, db_status_color_key_);
    update_local_controls();
    _update_processor_ui();
    connect_components();
    create_server_mode();
    // Typing goes to the search box from the start.
    search_bar_->search_box()->setFocus(Qt::OtherFocusReason);
    // Focus given to the window itself later is passed on to the search box too.
    root->setFocusProxy(search_bar_->search_box());
}

// Joins the components' signals to the window's methods. It must run once only: a second call
// would double the connections, and a single click would then toggle the bookshelf twice, back to
// where it was.
void tolvarisGUI::connect_components() {
    library_.set(&LibraryValues::search_engine, std::make_shared<IndexBuilder>());

    connect(header_, &HeaderBar::folder_clicked, this, &tolvarisGUI::_browse_directory);
    connect(header_, &HeaderBar::update_clicked, this, &tolvarisGUI::_start_db_update);
    connect(header_, &HeaderBar::settings_clicked, this, &tolvarisGUI::_show_settings_dialog);
    connect(header_, &HeaderBar::books_clicked, this, &tolvarisGUI::_toggle_all_subdbs);
    connect(header_, &HeaderBar::books_hover_changed, this, &tolvarisGUI::_set_books_hover);

    connect(search_bar_, &SearchBar::search_requested, this, &tolvarisGUI::_start_search);
    connect(search_bar_, &SearchBar::cancel_requested, this, &tolvarisGUI::_cancel_search);
    connect(search_bar_, &SearchBar::clear_requested, this, [this] { _clear_results(); });
    connect(search_bar_, &SearchBar::filter_requested, this, &tolvarisGUI::_apply_file_filter);
    connect(search_bar_, &SearchBar::filter_cleared, this, &tolvarisGUI::_clear_file_filter);
    connect(search_bar_, &SearchBar::find_scope_changed, this, &tolvarisGUI::_on_find_scope_change);
    connect(search_bar_, &SearchBar::text_scope_changed, this, &tolvarisGUI::_on_text_scope_change);
    connect(search_bar_, &SearchBar::sort_changed, this, &tolvarisGUI::_on_sort_change);

    ResultsView* view = results_pane_->view();
    connect(view, &ResultsView::result_clicked, this, &tolvarisGUI::_select_result);
    connect(view, &ResultsView::block_clicked, this, &tolvarisGUI::_toggle_block);
    connect(this, &tolvarisGUI::selected_style_changed, view,
            &ResultsView::set_selected_background);
    // The size tag is read when the signal fires, not when it is connected, so the cards get the
    // tag in force at that moment.
    connect(this, &tolvarisGUI::card_font_changed, view,
            [this, view](const QString& font) { view->set_card_font(font, style_->size_tag); });

    // New sizes need a redraw only if a result is selected and its section text has arrived;
    // otherwise there is nothing to render again.
    connect(this, &tolvarisGUI::preview_sizes_changed, this, [this] {
        if (search_.selected_result && !search_.selected_result->full_section_text.isEmpty())
            _render_preview(*search_.selected_result);
    });
    connect(preview_pane_, &PreviewPane::page_failed, this,
            [this] { set_status(messages::preview_page_failed()); });

    connect(button_bar_, &ButtonBar::read_mode_changed, this, &tolvarisGUI::_on_read_mode_seg);
    // The button's clicked signal carries a checked flag; the lambda drops it so that it can't
    // arrive as an argument of _copy_plain().
    connect(button_bar_->button(ActionButton::copy_plain), &QPushButton::clicked, this,
            [this] { _copy_plain(); });
    create_output_actions();
    create_word_actions();
}

// Sets the title font, with Georgia as the fallback, and the window icon. A missing font or icon
// file is no error: the fallback or the default icon stays.
void tolvarisGUI::load_title_font_and_icon() {
    title_font_ = QStringLiteral("Georgia");
    for (const QString& path : resource_candidates(options_.resource_dir,
                                                   QStringLiteral("UnifrakturMaguntia-Book.ttf"))) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        // Application fonts are private to this process on every platform.
        const int font_id = QFontDatabase::addApplicationFont(path);
        // A font that can't be loaded gives the id -1 and no families, so both are checked before
        // the first family name is taken.
        const QStringList families = QFontDatabase::applicationFontFamilies(font_id);
        if (font_id >= 0 && !families.isEmpty()) {
            title_font_ = families.first();
        }
        // The first font file that exists ends the search even if it fails to load, leaving
        // Georgia. The icon loop below differs: it goes on to the next candidate.
        break;
    }
    for (const QString& path :
         resource_candidates(options_.resource_dir, QStringLiteral("tolvaris_icon.ico"))) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        const QIcon icon(path);
        // QIcon reports no error for an unreadable file; an empty size list is the sign that no
        // image came out of it.
        if (!icon.availableSizes().isEmpty()) {
            root->setWindowIcon(icon);
            break;
        }
    }
}

// May be called before the pane is built, in which case the colour is dropped, not kept for later.
void tolvarisGUI::set_results_ring(const QString& ring) {
    if (results_pane_ != nullptr) {
        results_pane_->set_ring(ring);
    }
}

void tolvarisGUI::set_preview_ring(const QString& ring) {
    if (preview_pane_ != nullptr) {
        preview_pane_->set_ring(ring);
    }
}

void tolvarisGUI::_update_processor_ui() {
    // The CardMirror buttons are placed once and stay visible in every mode.
    _refresh_action_buttons();
    _update_title();
}

void tolvarisGUI::_refresh_action_buttons() {
    refresh_controls();
}

// Takes a snapshot of the state that decides which controls are enabled. `updating` covers only
// "Update Database"; the update that follows the folder and the store upgrade are not part of it,
// and the cache actions ask about those through their `store_busy` hook.
ControlInputs tolvarisGUI::control_inputs() const {
    ControlInputs inputs;
    inputs.connected = server_->connected;
    inputs.updating = db_update_running_;
    inputs.exporting = cache_actions_ != nullptr && cache_actions_->exporting();
    inputs.importing = cache_actions_ != nullptr && cache_actions_->importing();
    inputs.searching = searching_;
    inputs.admin_mode = admin_mode_;
    inputs.selected = search_.selected_result.has_value();
    inputs.output_mode = output_.processor;
    inputs.queued = output_.cardmirror_queue.size();
    return inputs;
}

// The one place where control states are applied, so code that changes an input, such as
// `db_update_running_`, has to call it afterwards. The header and search bar go unchecked because
// _create_widgets() makes both before the button bar, which is checked.
void tolvarisGUI::refresh_controls() {
    if (button_bar_ == nullptr || cache_actions_ == nullptr) {
        return; // still building
    }
    const ControlStates states = control_states(control_inputs());
    header_->set_library_controls(states.folder, states.update);
    cache_actions_->set_buttons_enabled(states.export_cache, states.import_cache);
    search_bar_->set_search_enabled(states.search);
    // The read time is an empty string when no queued card has a word count, so the count and the
    // text are passed separately.
    button_bar_->apply_control_states(states, output_.cardmirror_queue.size(), queue_read_time());
}

// Shows a copy by turning both pane rings and the selected card to the accent colour for 400 ms.
void tolvarisGUI::_flash_copy_indicator() {
    if (preview_pane_ == nullptr || results_pane_ == nullptr) {
        return;
    }
    const QString accent = color("accent");
    set_preview_ring(accent);
    set_results_ring(accent);
    selected_style_bg_ = accent;
    emit selected_style_changed(accent);
    // Each flash restores on its own timer; a window closing meanwhile
    // takes the receiver with it and the restore never runs.
    QTimer::singleShot(400, this, [this] {
        // Colours and selection are looked up again here, not saved before the flash, so a result
        // selected or cleared within the 400 ms ends with the ring that fits it.
        set_preview_ring(style_->preview_colors.value(QStringLiteral("border")));
        set_results_ring(search_.selected_result.has_value() ? color("result_selected_bg")
                                                             : color("border"));
        selected_style_bg_ = color("result_selected_bg");
        emit selected_style_changed(selected_style_bg_);
    });
}

void tolvarisGUI::update_local_controls() {
    refresh_controls();
}

void tolvarisGUI::_draw_books() {
    if (header_ != nullptr) {
        header_->set_books(_subdbs_expanded, books_hover_);
    }
}

void tolvarisGUI::_set_books_hover(bool hover) {
    books_hover_ = hover;
    _draw_books();
}

// The flag is flipped first, so the panel and the icon are both given the new value. Without a
// collection panel the flag and the icon still change.
void tolvarisGUI::_toggle_all_subdbs() {
    _subdbs_expanded = !_subdbs_expanded;
    if (collection_panel_ != nullptr) {
        collection_panel_->set_subdbs_expanded(_subdbs_expanded);
    }
    _draw_books();
}

} // namespace tolvaris
