/*
 * Puts a read-time label above a web view and feeds the view HTML held in memory. The constructor
 * builds both, installs the restricted page and finishes with a blank load. Every load goes
 * through show_page, which records the HTML before passing it on, so the loadFinished handler can
 * tell a failed card from a failed blank.
 */
#include "app/window/preview_pane.h"

#include "app/window/preview_page.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tolvaris {

PreviewPane::PreviewPane(const WindowLook& look, QWidget* parent)
    : QFrame(parent), background_(look.preview_colors.value(QStringLiteral("pane_bg"))) {
    setObjectName(QStringLiteral("preview_frame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    read_time_ = new QLabel(this);
    read_time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    read_time_->setContentsMargins(0, 0, 6, 0);
    read_time_->setStyleSheet(
        QStringLiteral("color: %1; background: %2;")
            .arg(look.preview_colors.value(QStringLiteral("breadcrumb_fg")), background_));
    read_time_->hide();
    layout->addWidget(read_time_);
    view_ = new QWebEngineView(this);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    install_preview_page(view_);
    // The background belongs to the page object, so it is set after install_preview_page has
    // replaced the page.
    view_->page()->setBackgroundColor(QColor(background_));
    layout->addWidget(view_);
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (!ok && !page_.isEmpty())
            emit page_failed();
    });
    set_ring(look.preview_colors.value(QStringLiteral("border")));
    clear();
}

void PreviewPane::show_page(const QString& html) {
    page_ = html;
    view_->setHtml(html);
}

void PreviewPane::clear() {
    show_page(QString());
    set_read_time(QString(), QString());
}

void PreviewPane::set_read_time(const QString& text, const QString& detail) {
    read_time_->setText(text);
    read_time_->setToolTip(detail);
    read_time_->setVisible(!text.isEmpty());
}

QString PreviewPane::read_time() const {
    return read_time_->text();
}

void PreviewPane::set_ring(const QString& color) {
    ring_ = color;
    // The selector matches the object name set in the constructor, which keeps the border off the
    // child label and view. Renaming one without the other loses the ring.
    setStyleSheet(QStringLiteral("#preview_frame { background-color: %1; border: 2px solid %2; }")
                      .arg(background_, color));
}

} // namespace tolvaris
