/*
 * Builds the header as a grid, with the bookshelf on the left and the title rows above the
 * collections on the right, and passes clicks on as its own signals. The ping and database texts
 * share one helper that sets the text and rewrites the tooltip according to whether the text fits.
 * Because that helper replaces the whole tooltip, the database detail has to be appended again
 * after each call, also when a resize triggers it.
 */
#include "app/window/header_bar.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvaris {

namespace {

// The state block keeps one width, so the controls left of it never move as
// its texts change; a longer text is cut at the block's edge and shown whole
// in its tooltip.

void set_cut_text(QLabel* label, const QString& text) {
    label->setText(text);
    // Before the layout gave the label its width, nothing is known to be cut.
    const bool cut = label->testAttribute(Qt::WA_Resized) &&
                     label->fontMetrics().horizontalAdvance(text) > label->width();
    // A text 180 pixels wide in a label of 150 gets the tooltip; once the label is 200 wide the
    // tooltip is removed again.
    label->setToolTip(cut ? text : QString());
}

} // namespace

HeaderBar::HeaderBar(const WindowLook& look, QWidget* parent) : QWidget(parent) {
    const QString bg = look.color("chrome_bg");
    const QString fg = look.color("chrome_fg");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 6, 0, 4);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnMinimumWidth(0, 50);
    // Extra width goes to the title column, while the bookshelf column keeps its own size.
    grid->setColumnStretch(1, 1);

    books_ = new BookshelfCanvas(look.colors, this);
    connect(books_, &BookshelfCanvas::clicked, this, &HeaderBar::books_clicked);
    connect(books_, &BookshelfCanvas::hover_changed, this, &HeaderBar::books_hover_changed);
    auto* books_cell = new QWidget(this);
    auto* books_layout = new QHBoxLayout(books_cell);
    books_layout->setContentsMargins(4, 2, 8, 2);
    books_layout->addWidget(books_, 0, Qt::AlignLeft | Qt::AlignTop);
    // Starts in row 1, beside the collections and below the level of the title rows, and spans one
    // row more.
    grid->addWidget(books_cell, 1, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);

    // Two rows: the title with the ping and Settings, then the local
    // library's controls with the database status, which has the rest of the
    // width, so a narrow window cuts neither.
    auto* title_bar = new QWidget(this);
    auto* rows = new QVBoxLayout(title_bar);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    auto* top = new QHBoxLayout();
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    rows->addLayout(top);
    top->addWidget(make_label(QStringLiteral("Databases:"), QFont(look.ui_font, 14, QFont::Bold),
                              fg, bg, title_bar));
    top->addSpacing(8);
    all_btn_ = make_button(QStringLiteral("All"), look.plain_button(12),
                           QFont(look.ui_font, 13, QFont::Bold), 60, 28, title_bar);
    connect(all_btn_, &QPushButton::clicked, this, &HeaderBar::all_clicked);
    top->addWidget(all_btn_);
    top->addSpacing(16);
    title_label_ = make_label(QStringLiteral("tolvaris' library"), QFont(look.title_font, 18), fg,
                              bg, title_bar);
    top->addWidget(title_label_);
    // The stretch takes the free width and so pushes the ping and Settings to the right edge.
    top->addStretch(1);
    ping_label_ =
        make_label(QString(), QFont(look.ui_font, 9), look.color("breadcrumb_fg"), bg, title_bar);
    ping_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(ping_label_);
    top->addSpacing(12);
    const ButtonLook small = look.plain_button(6);
    settings_btn_ =
        make_button(QStringLiteral("Settings"), small, QFont(look.ui_font, 10), 80, 28, title_bar);
    connect(settings_btn_, &QPushButton::clicked, this, &HeaderBar::settings_clicked);
    top->addWidget(settings_btn_);
    top->addSpacing(6);

    // The local library controls sit left of the state text they change.
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    rows->addLayout(bar);
    folder_btn_ = make_button(QStringLiteral("Folder\u2026"), small, QFont(look.ui_font, 9), 0, 24,
                              title_bar);
    folder_btn_->setToolTip(QStringLiteral("Choose the folder of .docx files to search"));
    update_db_btn_ = make_button(QStringLiteral("Update Database"), small, QFont(look.ui_font, 9),
                                 0, 24, title_bar);
    update_db_btn_->setToolTip(QStringLiteral("Index new and changed documents of the folder"));
    connect(folder_btn_, &QPushButton::clicked, this, &HeaderBar::folder_clicked);
    connect(update_db_btn_, &QPushButton::clicked, this, &HeaderBar::update_clicked);
    bar->addWidget(folder_btn_);
    bar->addSpacing(4);
    bar->addWidget(update_db_btn_);
    bar->addSpacing(12);
    // Despite its name this is the second row, with the folder and update buttons;
    // add_library_control inserts into it.
    title_layout_ = bar;
    db_status_label_ =
        make_label(QString(), QFont(look.ui_font, 9), look.color("db_stale"), bg, title_bar);
    db_status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // With its width ignored, a long status cannot force the header wider. The label gets the
    // width left over through its stretch factor instead.
    db_status_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(db_status_label_, 1);
    // Both labels are watched for resizing, since their tooltips depend on the width they are
    // given.
    db_status_label_->installEventFilter(this);
    ping_label_->installEventFilter(this);
    bar->addSpacing(6);
    grid->addWidget(title_bar, 0, 1);

    collections_frame_ = new QFrame(this);
    collections_frame_->setStyleSheet(QStringLiteral("background-color: %1;").arg(bg));
    collections_layout_ = new QVBoxLayout(collections_frame_);
    collections_layout_->setContentsMargins(0, 0, 0, 0);
    auto* collections_cell = new QWidget(this);
    auto* cell_layout = new QVBoxLayout(collections_cell);
    cell_layout->setContentsMargins(0, 4, 0, 2);
    cell_layout->addWidget(collections_frame_);
    grid->addWidget(collections_cell, 1, 1);
}

void HeaderBar::set_ping(const QString& text) {
    set_cut_text(ping_label_, text);
}

// The order matters: setting the text rebuilds the tooltip from nothing, and only then is the
// detail appended.
void HeaderBar::set_db_status(const QString& text, const QString& color) {
    set_cut_text(db_status_label_, text);
    show_db_status_detail();
    db_status_label_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(color));
}

bool HeaderBar::eventFilter(QObject* watched, QEvent* event) {
    // The status texts take the width that is left: whether they are cut
    // (and need their tooltip) changes with the window's width.
    if (event->type() == QEvent::Resize &&
        (watched == db_status_label_ || watched == ping_label_)) {
        // The cast holds because the condition admits only the two labels created in the
        // constructor.
        auto* label = static_cast<QLabel*>(watched);
        set_cut_text(label, label->text());
        if (label == db_status_label_)
            show_db_status_detail();
    }
    // The event is passed on rather than consumed, so the label still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void HeaderBar::set_db_status_detail(const QString& detail) {
    db_status_detail_ = detail;
    // Setting the same text again drops the old detail from the tooltip. Without this step the new
    // detail would be added below the old one, and an empty detail would leave the old one
    // standing.
    set_cut_text(db_status_label_, db_status_label_->text());
    show_db_status_detail();
}

// Appends to whatever tooltip is present, so it may run only once after each set_cut_text call; a
// second run would repeat the detail.
void HeaderBar::show_db_status_detail() {
    if (db_status_detail_.isEmpty())
        return;
    const QString cut = db_status_label_->toolTip();
    // A cut status gives two parts, the full text and below it the detail; a status that fits
    // gives the detail alone.
    db_status_label_->setToolTip(cut.isEmpty() ? db_status_detail_
                                               : cut + QLatin1Char('\n') + db_status_detail_);
}

// Covers the two built-in buttons only; a control added through add_library_control is enabled by
// its owner.
void HeaderBar::set_library_controls(bool folder, bool update) {
    folder_btn_->setEnabled(folder);
    update_db_btn_->setEnabled(update);
}

void HeaderBar::add_library_control(QWidget* control) {
    // Counted in layout items, spacings included: folder 0, gap 1, update 2, so the new gap goes
    // to 3 and the control to 4, ahead of the wider gap before the status. A control added later
    // lands directly after the update button, left of those added earlier.
    const int after_update = title_layout_->indexOf(update_db_btn_) + 1;
    title_layout_->insertSpacing(after_update, 4);
    title_layout_->insertWidget(after_update + 1, control);
}

void HeaderBar::set_books(bool expanded, bool hover) {
    books_->set_expanded(expanded);
    books_->set_hover(hover);
}

} // namespace tolvaris
