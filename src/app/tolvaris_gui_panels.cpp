// The content region: search panel and results pane on the left, button bar
// and preview pane on the right; the action-button rule and the copy flash.

#include "app/tolvaris_gui.h"
#include "app/widgets.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tolvaris {

namespace {

// Builds the style for one pane frame. The name must equal the frame's object name, or the rule
// matches nothing. For results_frame, #111111 and #222222 it gives "#results_frame {
// background-color: #111111; border: 2px solid #222222; }". The selector keeps the border off the
// widgets inside the frame.
QString ring_style(const QString& name, const QString& bg, const QString& ring) {
    return QStringLiteral("#%1 { background-color: %2; border: 2px solid %3; }")
        .arg(name, bg, ring);
}

QLabel* small_label(const QString& text, const QFont& font, const QString& fg, const QString& bg,
                    QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background-color: %2;").arg(fg, bg));
    return label;
}

// Makes a one-line input of fixed height whose width is left to the layout. The height has to suit
// the font, because it does not grow with it.
QLineEdit* make_entry(const QString& hint, const ColorMap& colors, const QFont& font, int height,
                      QWidget* parent) {
    auto* entry = new QLineEdit(parent);
    entry->setFont(font);
    entry->setFixedHeight(height);
    entry->setPlaceholderText(hint);
    entry->setStyleSheet(
        QStringLiteral("QLineEdit { color: %1; background-color: %2;"
                       " border: 1px solid %3; border-radius: 4px; padding: 0 6px; }")
            .arg(colors.value(QStringLiteral("entry_fg")), colors.value(QStringLiteral("entry_bg")),
                 colors.value(QStringLiteral("border"))));
    // The hint is coloured through the palette's own PlaceholderText role, apart from the style
    // sheet's text colour. palette() gives a read-only reference, so a copy is changed and set
    // back.
    QPalette palette = entry->palette();
    palette.setColor(QPalette::PlaceholderText,
                     QColor(colors.value(QStringLiteral("breadcrumb_fg"))));
    entry->setPalette(palette);
    return entry;
}

} // namespace

// Puts the two columns side by side and adds them to outer. The four creator methods build their
// frames under root, and addWidget then moves each into its column. Within a column only the pane
// has a stretch factor, so the row above it keeps its height.
void tolvarisGUI::_create_content(QVBoxLayout* outer) {
    auto* content = new QWidget(root);
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(6, 0, 6, 4);
    columns->setSpacing(12);

    auto* left = new QWidget(content);
    left->setMinimumWidth(350);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->setSpacing(4);
    left_layout->addWidget(_create_search_panel());
    left_layout->addWidget(_create_results_pane(), 1);

    auto* right = new QWidget(content);
    right->setMinimumWidth(500);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->setSpacing(4);
    right_layout->addWidget(_create_button_bar());
    right_layout->addWidget(_create_preview_pane(), 1);

    // Width is shared 2 to 3 after margins and spacing: of 1274, 24 are taken off, and 1250 splits
    // into 500 and 750. The minimum widths of 350 and 500 win when the window is narrow.
    columns->addWidget(left, 2);
    columns->addWidget(right, 3);
    outer->addWidget(content, 1);
}

// Builds three rows: the search box with its buttons, the file filter, and the three segmented
// options. The widgets are kept in members, while the choices made in the options go to
// find_scope_var, emph_var and sort_mode_var.
QWidget* tolvarisGUI::_create_search_panel() {
    search_panel = new QFrame(root);
    search_panel->setObjectName(QStringLiteral("search_panel"));
    search_panel->setStyleSheet(
        QStringLiteral("#search_panel { background-color: %1; border-radius: 8px; }")
            .arg(color("group_bg")));
    auto* rows = new QVBoxLayout(search_panel);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(3);
    const QString fg = color("chrome_fg");
    const ButtonLook plain{color("button_bg"), color("button_active"), fg, color("breadcrumb_fg"),
                           6};

    auto* search_row = new QHBoxLayout();
    search_row->setSpacing(0);
    search_entry = make_entry(_search_placeholder, colors, QFont(FONT, 12), 34, search_panel);
    search_row->addWidget(search_entry, 1);
    search_row->addSpacing(4);
    search_btn = make_button(QStringLiteral("Search"),
                             {color("accent"), color("accent_hover"), QStringLiteral("#FFFFFF"),
                              QStringLiteral("#C0C0C0"), 6},
                             QFont(FONT, 13, QFont::Bold), 70, 34, search_panel);
    search_row->addWidget(search_btn);
    search_row->addSpacing(3);
    cancel_btn =
        make_button(QStringLiteral("Cancel"), plain, QFont(FONT, 11), 60, 34, search_panel);
    // There is no search to cancel when the panel is built.
    cancel_btn->setEnabled(false);
    search_row->addWidget(cancel_btn);
    rows->addLayout(search_row);

    auto* filter_row = new QHBoxLayout();
    filter_row->setSpacing(0);
    filter_row->addWidget(small_label(QStringLiteral("Filter:"), QFont(FONT, 12), fg,
                                      QStringLiteral("transparent"), search_panel));
    filter_row->addSpacing(4);
    file_filter_entry = make_entry(_filter_placeholder, colors, QFont(FONT, 11), 28, search_panel);
    filter_row->addWidget(file_filter_entry, 1);
    filter_row->addSpacing(4);
    filter_btn =
        make_button(QStringLiteral("Filter"), plain, QFont(FONT, 10), 50, 28, search_panel);
    filter_row->addWidget(filter_btn);
    filter_row->addSpacing(3);
    clear_filter_btn =
        make_button(QStringLiteral("Clear"), plain, QFont(FONT, 10), 50, 28, search_panel);
    filter_row->addWidget(clear_filter_btn);
    rows->addLayout(filter_row);

    auto* options = new QHBoxLayout();
    options->setSpacing(8);
    // One row of the table below. control is the address of the member pointer, so the loop can
    // store the new widget in _find_seg, _text_seg or _sort_seg although the table itself is
    // const.
    struct Option {
        const char* label;
        QStringList values;
        QString first;
        SegmentedControl** control;
    };
    // first has to be one of the row's own values, since it is handed to set_value as the initial
    // choice. A further option needs a row here and a connection after the loop.
    const Option option_list[] = {
        {"Find:",
         {QStringLiteral("Cards"), QStringLiteral("All"), QStringLiteral("Blocks")},
         QStringLiteral("Cards"),
         &_find_seg},
        {"Text:",
         {QStringLiteral("All"), QStringLiteral("UL Only")},
         QStringLiteral("UL Only"),
         &_text_seg},
        {"Sort By:",
         {QStringLiteral("Relv"), QStringLiteral("Freq"), QStringLiteral("Date")},
         QStringLiteral("Relv"),
         &_sort_seg},
    };
    // Each option becomes a small label above its control. The equal stretch of 1 shares the row's
    // width evenly among the options.
    for (const Option& option : option_list) {
        auto* column = new QVBoxLayout();
        column->setSpacing(1);
        column->addWidget(small_label(QString::fromUtf8(option.label), QFont(FONT, 10),
                                      color("breadcrumb_fg"), color("group_bg"), search_panel));
        *option.control =
            new SegmentedControl(option.values, colors, QFont(FONT, 11), 28, search_panel);
        (*option.control)->set_value(option.first);
        column->addWidget(*option.control);
        options->addLayout(column, 1);
    }
    rows->addSpacing(3);
    rows->addLayout(options);

    // Connected after the loop has set the first values, so those calls do not reach the lambdas.
    // The three variables must therefore already agree with the Cards, UL Only and Relv that the
    // controls show at the start.
    connect(_find_seg, &SegmentedControl::value_changed, this,
            [this](const QString& value) { find_scope_var = value; });
    // The two choices reduce to a bool: "UL Only" gives true and "All" gives false.
    connect(_text_seg, &SegmentedControl::value_changed, this,
            [this](const QString& value) { emph_var = value == QLatin1String("UL Only"); });
    connect(_sort_seg, &SegmentedControl::value_changed, this, [this](const QString& value) {
        // The short button labels are turned into the longer mode names that are stored. Anything
        // but "Freq" and "Date" becomes "relevance", which covers "Relv".
        sort_mode_var = value == QLatin1String("Freq")   ? QStringLiteral("frequency")
                        : value == QLatin1String("Date") ? QStringLiteral("date")
                                                         : QStringLiteral("relevance");
    });
    return search_panel;
}

// Builds an empty pane: the outer frame carries the coloured ring, and the inner host carries the
// background and the layout that results are put into.
QWidget* tolvarisGUI::_create_results_pane() {
    results_frame = new QFrame(root);
    results_frame->setObjectName(QStringLiteral("results_frame"));
    auto* layout = new QVBoxLayout(results_frame);
    // The margin equals the ring's 2px border, which leaves the ring visible around the host.
    layout->setContentsMargins(2, 2, 2, 2);
    results_host = new QWidget(results_frame);
    results_host->setObjectName(QStringLiteral("results_host"));
    results_host->setStyleSheet(
        QStringLiteral("#results_host { background-color: %1; }").arg(color("pane_bg")));
    results_layout = new QVBoxLayout(results_host);
    results_layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(results_host);
    // Comes after results_frame has been assigned and named: the setter skips a null frame, and
    // its style rule looks for that name.
    _set_results_ring(color("border"));
    return results_frame;
}

// Lays the bar out as a grid with group labels in row 0 and controls in row 1. Columns 1, 3, 6 and
// 10 hold dividers, and the groups lie between them. The column numbers are written out by hand,
// so adding a button means shifting everything to its right.
QWidget* tolvarisGUI::_create_button_bar() {
    button_bar = new QFrame(root);
    button_bar->setObjectName(QStringLiteral("button_bar"));
    button_bar->setStyleSheet(
        QStringLiteral("#button_bar { background-color: %1; }").arg(color("chrome_bg")));
    auto* grid = new QGridLayout(button_bar);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    const QString fg = color("chrome_fg");
    const QFont group_font(FONT, 12);
    const ButtonLook plain{color("button_bg"), color("button_active"), fg, color("breadcrumb_fg"),
                           6};

    // span is the number of button columns the label covers. "Word" starts at column 4 with span
    // 2, over the buttons in columns 4 and 5.
    auto add_group = [&](const char* text, int column, int span) {
        auto* label =
            small_label(QString::fromUtf8(text), group_font, fg, color("chrome_bg"), button_bar);
        label->setContentsMargins(column == 0 ? 2 : 2, 0, column == 0 ? 4 : 2, 0);
        grid->addWidget(label, 0, column, 1, span, Qt::AlignLeft | Qt::AlignTop);
    };
    // The line sits in a cell of its own that covers both rows. With 6 pixels on each side of the
    // 1 pixel line, a divider takes up 13 pixels.
    auto add_divider = [&](int column) {
        auto* divider = new QFrame(button_bar);
        divider->setFixedWidth(1);
        divider->setStyleSheet(QStringLiteral("background-color: %1;").arg(color("separator")));
        auto* cell = new QWidget(button_bar);
        auto* cell_layout = new QHBoxLayout(cell);
        cell_layout->setContentsMargins(6, 0, 6, 0);
        cell_layout->addWidget(divider);
        grid->addWidget(cell, 0, column, 2, 1);
    };
    // Makes a button in a padded cell and returns it for the caller to keep. against_left drops
    // the cell's left margin, so "Set" stands 2 pixels from "Send to Doc" instead of 4.
    auto add_button = [&](const char* text, int column, int width, bool against_left) {
        QPushButton* button =
            make_button(QString::fromUtf8(text), plain, QFont(FONT, 10), width, 28, button_bar);
        // Buttons start disabled, as nothing is selected yet; _refresh_action_buttons enables
        // those that apply.
        button->setEnabled(false);
        auto* cell = new QWidget(button_bar);
        auto* cell_layout = new QHBoxLayout(cell);
        cell_layout->setContentsMargins(against_left ? 0 : 2, 2, 2, 0);
        cell_layout->addWidget(button);
        grid->addWidget(cell, 1, column, Qt::AlignLeft);
        return button;
    };

    add_group("Read Mode", 0, 1);
    _read_mode_seg = new SegmentedControl({QStringLiteral("Off"), QStringLiteral("On")}, colors,
                                          QFont(FONT, 13), 28, button_bar);
    // The control opens on the configured default, so read_mode_default has to be loaded before
    // the bar is built.
    _read_mode_seg->set_value(read_mode_default ? QStringLiteral("On") : QStringLiteral("Off"));
    grid->addWidget(_read_mode_seg, 1, 0);
    add_divider(1);
    add_group("Source", 2, 1);
    open_doc_btn = add_button("Open Doc", 2, 82, false);
    add_divider(3);
    add_group("Word", 4, 2);
    paste_word_btn = add_button("Send to Doc", 4, 96, false);
    set_active_doc_btn = add_button("Set", 5, 40, true);
    add_divider(6);
    add_group("CardMirror", 7, 3);
    copy_cardmirror_btn = add_button("Copy (CM)", 7, 80, false);
    cm_queue_add_btn = add_button("+ Queue (CM)", 8, 96, false);
    _queue_count_btn = add_button("0", 9, 28, true);
    add_divider(10);
    add_group("Plain Copy", 11, 2);
    copy_plain_btn = add_button("Copy (Plain)", 11, 88, false);
    copy_rtf_btn = add_button("Copy (RTF)", 12, 80, false);
    // The empty last column takes all spare width. Without it the grid would spread that width
    // among the groups and pull them apart.
    grid->setColumnStretch(13, 1);
    return button_bar;
}

// Puts a web view inside a ringed frame. Its colours come from preview_colors, not from the
// window's own map, so the preview can have a different look from the rest.
QWidget* tolvarisGUI::_create_preview_pane() {
    preview_frame = new QFrame(root);
    preview_frame->setObjectName(QStringLiteral("preview_frame"));
    auto* layout = new QVBoxLayout(preview_frame);
    layout->setContentsMargins(2, 2, 2, 2);
    preview_html = new QWebEngineView(preview_frame);
    // Turns off the web view's built-in right-click menu.
    preview_html->setContextMenuPolicy(Qt::NoContextMenu);
    // A web page is white until it has content, so the page gets the pane's colour before anything
    // is loaded into it.
    preview_html->page()->setBackgroundColor(
        QColor(preview_colors.value(QStringLiteral("pane_bg"))));
    layout->addWidget(preview_html);
    _set_preview_ring(preview_colors.value(QStringLiteral("border")));
    return preview_frame;
}

// setStyleSheet replaces the whole style, which is why the background is passed again each time
// only the ring changes. Before the frame exists the call has no effect.
void tolvarisGUI::_set_results_ring(const QString& ring) {
    if (results_frame != nullptr) {
        results_frame->setStyleSheet(
            ring_style(QStringLiteral("results_frame"), color("pane_bg"), ring));
    }
}

void tolvarisGUI::_set_preview_ring(const QString& ring) {
    if (preview_frame != nullptr) {
        preview_frame->setStyleSheet(ring_style(QStringLiteral("preview_frame"),
                                                preview_colors.value(QStringLiteral("pane_bg")),
                                                ring));
    }
}

void tolvarisGUI::_update_processor_ui() {
    // The CardMirror buttons are placed once and stay visible in every mode.
    _refresh_action_buttons();
    _update_title();
}

// Decides which buttons can be pressed from the processor, the selection and the CardMirror queue.
// It recomputes every one of them on each call, so it can be called after any change without
// knowing the earlier state.
void tolvarisGUI::_refresh_action_buttons() {
    // The buttons are made together in _create_button_bar, so this one being null means that the
    // bar has not been built.
    if (paste_word_btn == nullptr) {
        return;
    }
    const bool selected = selected_result.has_value();
    // "both" satisfies this test and the next one. With "word" and a selected result, the Word
    // buttons are enabled and the CardMirror ones are not.
    const bool word = processor == QLatin1String("word") || processor == QLatin1String("both");
    const bool cardmirror =
        processor == QLatin1String("cardmirror") || processor == QLatin1String("both");
    paste_word_btn->setEnabled(word && selected);
    // Set needs no selection, unlike the button beside it.
    set_active_doc_btn->setEnabled(word);
    copy_cardmirror_btn->setEnabled(cardmirror && selected);
    cm_queue_add_btn->setEnabled(cardmirror && selected);
    // In a CardMirror mode the button shows the queue's length: 3 entries give an enabled "3", and
    // an empty queue gives a disabled "0". In other modes it is disabled without its text being
    // touched.
    if (cardmirror) {
        _queue_count_btn->setText(QString::number(cardmirror_queue.size()));
        _queue_count_btn->setEnabled(!cardmirror_queue.isEmpty());
    } else {
        _queue_count_btn->setEnabled(false);
    }
    // Copying and opening the source document need a selected result but do not depend on the
    // processor.
    copy_rtf_btn->setEnabled(selected);
    copy_plain_btn->setEnabled(selected);
    open_doc_btn->setEnabled(selected);
}

// Shows that a copy was made by colouring both rings and the selected result for 400 ms. Without
// both frames there is nothing to colour and it returns.
void tolvarisGUI::_flash_copy_indicator() {
    if (preview_frame == nullptr || results_frame == nullptr) {
        return;
    }
    const QString accent = color("accent");
    _set_preview_ring(accent);
    _set_results_ring(accent);
    // Kept in step with the signal, so the member and the listeners hold the same colour during
    // the flash and after it.
    _selected_style_bg = accent;
    emit selected_style_changed(accent);
    // Each flash restores on its own timer; a window closing meanwhile
    // takes the receiver with it and the restore never runs.
    QTimer::singleShot(400, this, [this] {
        // The resting colours are worked out when the timer fires instead of being saved
        // beforehand. A second flash that starts within the first one therefore cannot record the
        // accent as the colour to go back to.
        _set_preview_ring(preview_colors.value(QStringLiteral("border")));
        // With a result selected, the results ring settles on the selection colour and not on the
        // plain border.
        _set_results_ring(selected_result.has_value() ? color("result_selected_bg")
                                                      : color("border"));
        _selected_style_bg = color("result_selected_bg");
        emit selected_style_changed(_selected_style_bg);
    });
}

} // namespace tolvaris
