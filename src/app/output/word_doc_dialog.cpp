/*
 * Builds the window that picks the Word document to receive cards, and turns the user's choice
 * into a signal. The constructor fills the list, lays out the buttons and connects them. on_set
 * reports the selected name, if there is one, on_frontmost reports the wish for Word's front
 * document, and both then close the window. Cancel closes it without reporting a choice.
 */
#include "app/output/word_doc_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvaris {

namespace {

constexpr int kMaxRows = 10;
constexpr int kWidthInChars = 50;

// A list whose natural size is one row per document (at most ten) and fifty
// characters across; it still grows with the window.
class DocumentList : public QListWidget {
public:
    using QListWidget::QListWidget;

    [[nodiscard]] QSize sizeHint() const override {
        // Clamped so that an empty list still takes one row and a long one stops at ten and
        // scrolls. With 20-pixel rows and a frame width of 1, 3 documents give 3 * 20 + 2 = 62
        // pixels and 25 documents give 10 * 20 + 2 = 202.
        const int rows = std::clamp(count(), 1, kMaxRows);
        // The first row's height stands for every row. An empty list has no row to measure, so the
        // font's height is used.
        const int row_height = count() > 0 ? sizeHintForRow(0) : fontMetrics().height();
        const int frame = 2 * frameWidth();
        return {fontMetrics().averageCharWidth() * kWidthInChars + frame,
                rows * row_height + frame};
    }
};

} // namespace

WordDocDialog::WordDocDialog(const QStringList& names, const std::optional<QString>& current,
                             const WindowLook& look, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Set Active Word Document"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false);
    // Whoever keeps a pointer to the dialog needs one that goes null on deletion, as WordActions
    // does with its QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    const QString chrome_bg = look.color("chrome_bg");
    const QString chrome_fg = look.color("chrome_fg");
    setObjectName(QStringLiteral("word_doc_dialog"));
    // The object name in the selector keeps this rule from reaching the child widgets.
    setStyleSheet(QStringLiteral("#word_doc_dialog { background-color: %1; }").arg(chrome_bg));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* label = new QLabel(QStringLiteral("Paste cards into which document?"), this);
    label->setFont(QFont(look.card_font, 10));
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background-color: %2; }").arg(chrome_fg, chrome_bg));
    label->setContentsMargins(12, 12, 12, 6);
    outer->addWidget(label);

    list_ = new DocumentList(this);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->addItems(names);
    // A chosen document that Word no longer lists gives -1, which the max below turns into row 0,
    // so a row is selected from the start whenever there are names.
    const qsizetype current_row = current.has_value() ? names.indexOf(*current) : -1;
    if (!names.isEmpty()) {
        list_->setCurrentRow(static_cast<int>(std::max<qsizetype>(current_row, 0)));
        list_->scrollToItem(list_->currentItem());
    }
    auto* list_box = new QVBoxLayout;
    list_box->setContentsMargins(12, 6, 12, 6);
    list_box->addWidget(list_);
    outer->addLayout(list_box, 1);

    auto* row = new QFrame(this);
    row->setObjectName(QStringLiteral("word_doc_buttons"));
    row->setStyleSheet(
        QStringLiteral("#word_doc_buttons { background-color: %1; }").arg(chrome_bg));
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(12, 6, 12, 12);
    row_layout->setSpacing(0);
    const ButtonLook button_look = look.plain_button(6);
    const QFont button_font(look.card_font, 10);
    set_btn_ = make_button(QStringLiteral("Set"), button_look, button_font, 0, 28, row);
    frontmost_btn_ =
        make_button(QStringLiteral("Use Frontmost"), button_look, button_font, 0, 28, row);
    cancel_btn_ = make_button(QStringLiteral("Cancel"), button_look, button_font, 0, 28, row);
    row_layout->addWidget(set_btn_);
    row_layout->addSpacing(6);
    row_layout->addWidget(frontmost_btn_);
    row_layout->addStretch(1);
    row_layout->addWidget(cancel_btn_);
    outer->addWidget(row);

    connect(set_btn_, &QPushButton::clicked, this, &WordDocDialog::on_set);
    connect(frontmost_btn_, &QPushButton::clicked, this, &WordDocDialog::on_frontmost);
    connect(cancel_btn_, &QPushButton::clicked, this, &QDialog::close);
    // A double-click selects its row first, so on_set finds the clicked name in the selection.
    connect(list_, &QListWidget::itemDoubleClicked, this, &WordDocDialog::on_set);
}

// With nothing selected, as in an empty list, the window closes and no signal goes out.
void WordDocDialog::on_set() {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (!selected.isEmpty())
        emit document_chosen(selected.first()->text());
    close();
}

void WordDocDialog::on_frontmost() {
    emit frontmost_chosen();
    close();
}

} // namespace tolvaris
