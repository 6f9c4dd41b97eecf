/*
 * Sends cards to a .docx chosen by the user. choose() sets the target path and the shared document
 * name that the title shows; send() calls it when no target is set yet, gathers the cards, writes
 * them in one call and reports through the hooks. The target is kept, so later sends go to the
 * same document.
 */
#include "app/output/docx_actions.h"

#include "app/window/window_messages.h"
#include "output/docx_card_xml.h"
#include "output/docx_send.h"

#include <QFileInfo>

namespace tolvaris {

DocxActions::DocxActions(QObject* parent, std::optional<QString>& document_name, Hooks hooks)
    : QObject(parent), document_name_(document_name), hooks_(std::move(hooks)) {}

bool DocxActions::choose() {
    QString path = hooks_.choose_file(target_);
    if (path.isEmpty())
        return false;
    // A name typed without its suffix is meant as a new document.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".docx");
    try {
        // Tested before target_ changes, so a refused choice leaves the earlier document in use.
        check_docx_target(path);
    } catch (const DocxSendError& error) {
        const messages::Box box = messages::docx_send_failed(QString::fromUtf8(error.what()));
        hooks_.show_error(box.title, box.text);
        return false;
    }
    target_ = QFileInfo(path).absoluteFilePath();
    document_name_ = QFileInfo(target_).fileName();
    hooks_.update_title();
    hooks_.set_status(messages::active_word_doc(document_name_));
    return true;
}

void DocxActions::send() {
    SearchResult* selected = hooks_.selected_card();
    QList<SearchResult>& queue = hooks_.queue();
    if (selected == nullptr && queue.isEmpty())
        return;
    if (target_.isEmpty() && !choose())
        return;
    const bool sends_queue = !queue.isEmpty();
    QList<SearchResult> cards;
    if (sends_queue) {
        // All texts are obtained before anything is written; if one card's is missing, nothing is
        // sent and the queue keeps its cards.
        for (SearchResult& card : queue) {
            if (!hooks_.require_full_text(card))
                return;
            cards.append(card);
        }
    } else {
        if (!hooks_.require_full_text(*selected))
            return;
        cards.append(*selected);
    }
    const QString highlight = word_highlight_name(hooks_.highlight_color())
                                  .value_or(QLatin1String(kDefaultDocxHighlight));
    try {
        send_cards_to_docx(target_, cards, highlight);
    } catch (const DocxSendError& error) {
        const messages::Box box = messages::docx_send_failed(QString::fromUtf8(error.what()));
        hooks_.show_error(box.title, box.text);
        return;
    }
    // Only reached after a successful write, so a failed send can be repeated with the same queue.
    if (sends_queue) {
        queue.clear();
        hooks_.queue_changed();
    }
    hooks_.set_status(messages::sent_to_docx(QFileInfo(target_).fileName()));
    hooks_.flash_copy();
}

} // namespace tolvaris
