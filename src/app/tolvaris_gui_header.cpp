// The window's frame, its header (bookshelf icon, title bar, local library
// controls) and its status bar.

#include "app/tolvaris_gui.h"
#include "app/widgets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvaris {

namespace {

// Lists where a resource file may lie, in order of preference: the configured folder first, then
// the executable's own. Nothing is checked for existence here, so callers must test each path.
// With the folder "res" and the file "a.ttf" the list is "res/a.ttf", then "a.ttf" beside the
// executable.
QStringList resource_candidates(const QString& resource_dir, const QString& file_name) {
    QStringList candidates;
    // QDir treats an empty path as the working directory, so without this test an unset option
    // would make the lookup depend on where the program was started.
    if (!resource_dir.isEmpty()) {
        candidates.append(QDir(resource_dir).filePath(file_name));
    }
    candidates.append(QDir(QCoreApplication::applicationDirPath()).filePath(file_name));
    return candidates;
}

// Both colours are written into the label's style sheet once, so a later change of palette does
// not reach the label by itself. The parent owns the label.
QLabel* make_label(const QString& text, const QFont& font, const QString& fg, const QString& bg,
                   QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background-color: %2;").arg(fg, bg));
    return label;
}

} // namespace

// Builds the window from the outside in. The palette and the state texts must be set beforehand,
// because the colours and label texts are read while the widgets are being created.
void tolvarisGUI::_create_widgets() {
    // Must come before the header is built, since the title label takes its font from title_font
    // at that moment.
    _load_title_font_and_icon();

    auto* frame = new QFrame(root);
    frame->setObjectName(QStringLiteral("main_frame"));
    // The object name in the selector keeps the background on this frame alone; a bare rule would
    // also apply to the widgets inside it.
    frame->setStyleSheet(
        QStringLiteral("#main_frame { background-color: %1; }").arg(color("chrome_bg")));
    root->setCentralWidget(frame);
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Not placed: they hold state the admin codes and the search read.
    dir_entry = new QLineEdit(frame);
    dir_entry->hide();
    export_cache_btn = new QPushButton(QStringLiteral("Export Cache"), frame);
    export_cache_btn->hide();
    export_cache_btn->setEnabled(false);

    // The header and the status bar each append themselves to the end of the layout, so the order
    // of these calls is their order from top to bottom.
    _create_header(outer);
    _create_status_bar(outer);
    _create_content(outer);

    _update_processor_ui();
#ifdef TOLVARIS_WITH_SEARCH_WORKFLOW
    _create_search_workflow();
#endif
}

// Georgia stays in use when no font file is found or the one found cannot be loaded. The two
// lookups end differently: the first existing font file settles the font, while an icon file
// without a usable image lets the next candidate be tried.
void tolvarisGUI::_load_title_font_and_icon() {
    title_font = QStringLiteral("Georgia");
    for (const QString& path : resource_candidates(options_.resource_dir,
                                                   QStringLiteral("UnifrakturMaguntia-Book.ttf"))) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        // Application fonts are private to this process on every platform.
        const int font_id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(font_id);
        // A failed load gives the id -1. The family name comes from the font itself, because QFont
        // needs that name and not the file's.
        if (font_id >= 0 && !families.isEmpty()) {
            title_font = families.first();
        }
        break;
    }
    for (const QString& path :
         resource_candidates(options_.resource_dir, QStringLiteral("tolvaris_icon.ico"))) {
        if (!QFileInfo::exists(path)) {
            continue;
        }
        const QIcon icon(path);
        // Constructing a QIcon reports no error for a file it cannot decode; an empty size list
        // reveals it.
        if (!icon.availableSizes().isEmpty()) {
            root->setWindowIcon(icon);
            break;
        }
    }
}

// Lays the header out on a grid: the title bar in row 0 of column 1, the collections below it in
// row 1, and the bookshelf in column 0 beside them. Column 1 alone stretches, so it takes the
// extra width when the window grows.
void tolvarisGUI::_create_header(QVBoxLayout* outer) {
    const QString bg = color("chrome_bg");
    const QString fg = color("chrome_fg");
    auto* header = new QWidget(root);
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(0, 6, 0, 4);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnMinimumWidth(0, 50);
    grid->setColumnStretch(1, 1);

    books_canvas = new BookshelfCanvas(colors, header);
    // Clicks and hovering come back as changes to the window's flags, which _draw_books then hands
    // to the canvas.
    connect(books_canvas, &BookshelfCanvas::clicked, this, &tolvarisGUI::_toggle_all_subdbs);
    connect(books_canvas, &BookshelfCanvas::hover_changed, this, &tolvarisGUI::_set_books_hover);
    auto* books_cell = new QWidget(header);
    auto* books_layout = new QHBoxLayout(books_cell);
    books_layout->setContentsMargins(4, 2, 8, 2);
    books_layout->addWidget(books_canvas, 0, Qt::AlignLeft | Qt::AlignTop);
    // Starts in row 1 and spans two rows, so the icon sits below the level of the title bar.
    grid->addWidget(books_cell, 1, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);

    auto* title_bar = new QWidget(header);
    auto* bar = new QHBoxLayout(title_bar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    databases_label = make_label(QStringLiteral("Databases:"), QFont(UI_FONT, 14, QFont::Bold), fg,
                                 bg, title_bar);
    bar->addWidget(databases_label);
    bar->addSpacing(8);
    const ButtonLook plain{color("button_bg"), color("button_active"), fg, color("breadcrumb_fg"),
                           12};
    all_btn = make_button(QStringLiteral("All"), plain, QFont(UI_FONT, 13, QFont::Bold), 60, 28,
                          title_bar);
    bar->addWidget(all_btn);
    // Takes up the spare width, which keeps the database controls at the left and pushes the title
    // and everything after it to the right.
    bar->addStretch(1);
    title_label =
        make_label(QStringLiteral("tolvaris' library"), QFont(title_font, 18), fg, bg, title_bar);
    bar->addWidget(title_label);
    bar->addSpacing(8);

    // The local library controls sit left of the state texts they change.
    ButtonLook small = plain;
    small.radius = 6;
    browse_dir_btn =
        make_button(QStringLiteral("Folder\u2026"), small, QFont(UI_FONT, 9), 0, 24, title_bar);
    browse_dir_btn->setToolTip(QStringLiteral("Choose the folder of .docx files to search"));
    update_db_btn =
        make_button(QStringLiteral("Update Database"), small, QFont(UI_FONT, 9), 0, 24, title_bar);
    update_db_btn->setToolTip(QStringLiteral("Index new and changed documents of the folder"));
    connect(browse_dir_btn, &QPushButton::clicked, this, &tolvarisGUI::_browse_directory);
    connect(update_db_btn, &QPushButton::clicked, this, &tolvarisGUI::_start_db_update);
    // Needs both buttons to exist, and gives them their first enabled state from server_connected.
    _update_local_controls();
    bar->addWidget(browse_dir_btn);
    bar->addSpacing(4);
    bar->addWidget(update_db_btn);
    bar->addSpacing(12);

    auto* state_block = new QWidget(title_bar);
    auto* state_layout = new QVBoxLayout(state_block);
    state_layout->setContentsMargins(0, 0, 0, 0);
    state_layout->setSpacing(0);
    ping_label = make_label(ping_var, QFont(UI_FONT, 9), color("breadcrumb_fg"), bg, state_block);
    ping_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    db_status_label =
        make_label(db_status_var, QFont(UI_FONT, 9), color("db_stale"), bg, state_block);
    db_status_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // An explicit minimum replaces the label's text width as its lower limit: an empty text still
    // keeps 60 pixels, and a long one does not force the title bar wider.
    ping_label->setMinimumWidth(60);
    db_status_label->setMinimumWidth(60);
    state_layout->addWidget(ping_label);
    state_layout->addWidget(db_status_label);
    bar->addWidget(state_block);
    bar->addSpacing(12);
    // The label was created in the db_stale colour; the stored text and colour key go through the
    // setter now that it exists.
    _set_db_status(db_status_var, db_status_color_key);

    db_connect_btn =
        make_button(QStringLiteral("Settings"), small, QFont(FONT, 10), 80, 28, title_bar);
    connect(db_connect_btn, &QPushButton::clicked, this, &tolvarisGUI::_show_settings_dialog);
    bar->addWidget(db_connect_btn);
    bar->addSpacing(6);
    grid->addWidget(title_bar, 0, 1);

    // Left empty here. The surrounding cell supplies the margins, and the style rule has no
    // selector, so widgets placed inside inherit the background.
    collections_frame = new QFrame(header);
    collections_frame->setStyleSheet(QStringLiteral("background-color: %1;").arg(bg));
    auto* collections_cell = new QWidget(header);
    auto* collections_layout = new QVBoxLayout(collections_cell);
    collections_layout->setContentsMargins(0, 4, 0, 2);
    collections_layout->addWidget(collections_frame);
    grid->addWidget(collections_cell, 1, 1);

    outer->addWidget(header);
}

// The progress bar has the only stretch factor, so it fills the width the status text leaves. A
// fraction of 0.25 corresponds to the bar value 250.
void tolvarisGUI::_create_status_bar(QVBoxLayout* outer) {
    auto* status_bar = new QWidget(root);
    auto* layout = new QHBoxLayout(status_bar);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(5);
    progress_bar = new QProgressBar(status_bar);
    // The bar's 0..1 fraction in thousandths.
    progress_bar->setRange(0, 1000);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    progress_bar->setFixedHeight(14);
    layout->addWidget(progress_bar, 1);
    status_label =
        make_label(status_var, QFont(FONT, 10), color("chrome_fg"), color("chrome_bg"), status_bar);
    status_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A long message is cut at the left edge rather than widening the window.
    status_label->setMinimumWidth(80);
    layout->addWidget(status_label);
    outer->addWidget(status_bar);
}

// Call it only once both buttons exist, and again after each change of server_connected, which it
// reads but does not watch.
void tolvarisGUI::_update_local_controls() {
    // Not connected is local mode, also when a server address is remembered
    // but its reconnection has not succeeded.
    const bool local_mode = !server_connected;
    browse_dir_btn->setEnabled(local_mode);
    update_db_btn->setEnabled(local_mode);
}

// Hands both flags to the canvas together. Before the header is built there is no canvas, and a
// call then has no effect.
void tolvarisGUI::_draw_books() {
    if (books_canvas != nullptr) {
        books_canvas->set_expanded(_subdbs_expanded);
        books_canvas->set_hover(_books_hover);
    }
}

void tolvarisGUI::_set_books_hover(bool hover) {
    _books_hover = hover;
    _draw_books();
}

// The flag has to flip before the redraw, which reads it from the member.
void tolvarisGUI::_toggle_all_subdbs() {
    // The collection panel shows or hides its check-box columns on this flag.
    _subdbs_expanded = !_subdbs_expanded;
    _draw_books();
}

void tolvarisGUI::_show_settings_dialog() {
    // The path is shown with the platform's separators, so on Windows "C:/a/b.json" appears with
    // backslashes.
    show_message(
        MessageKind::info, QStringLiteral("Settings"),
        QStringLiteral("Settings are kept in %1.").arg(QDir::toNativeSeparators(settings_path_)));
}

} // namespace tolvaris
