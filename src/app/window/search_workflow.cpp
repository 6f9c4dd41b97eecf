/*
 * Decides what an Enter in a box does, prepares box text for reading, and runs a local search
 * whose outcome reaches the UI as a queue message. The Enter state belongs to the caller, and
 * _perform_search wraps run_local_search so that exceptions become error messages.
 */
#include "app/window/search_workflow.h"

#include "app/window/window_messages.h"
#include "search/card_search.h"
#include "search/search_results.h"
#include "search/store_frequency.h"
#include "store/document_database.h"

#include <exception>
#include <vector>

namespace tolvaris {

EnterStep box_enter_step(const QString& box_text, std::optional<QString>& remembered) {
    EnterStep step{box_text, false};
    if (remembered.has_value() && *remembered == box_text) {
        if (step.box_text.endsWith(QLatin1String("; ")))
            step.box_text.chop(2);
        step.run_action = true;
        // Forgotten so that the rhythm starts over: after "war; " has run as "war", the next Enter
        // gives "war; " again.
        remembered.reset();
        return step;
    }
    QString trailing_trimmed = box_text;
    while (!trailing_trimmed.isEmpty() && trailing_trimmed.back().isSpace())
        trailing_trimmed.chop(1);
    // Trailing blanks are ignored, so "war;" gets no second separator. An empty box stays empty
    // but is still remembered, so a second Enter runs the action.
    if (!box_text.isEmpty() && !trailing_trimmed.endsWith(QLatin1Char(';')))
        step.box_text += QStringLiteral("; ");
    remembered = step.box_text;
    return step;
}

QString box_text_without_hint(const QString& box_text, const QString& hint_text) {
    QString trimmed = box_text.trimmed();
    // Compared before the quotes are replaced, so a hint with typographic quotes still matches.
    if (!hint_text.isEmpty() && (box_text == hint_text || trimmed == hint_text.trimmed()))
        return QString();
    for (const char16_t quote : {u'\u201C', u'\u201D', u'\u201E', u'\u201F', u'\u2033'})
        trimmed.replace(QChar(quote), QLatin1Char('"'));
    return trimmed;
}

namespace {

// The results of a card search, kept as the compact hits: the window builds
// a full result only for an entry it shows. Within one document, cards with
// the same plain tag give one result, the first in search order.
ResultList results_from_hits(CardHits&& hits) {
    // Needs the hits intact, so it comes before the move below.
    std::vector<qsizetype> kept = card_result_positions(hits);
    return {std::make_shared<const CardHits>(std::move(hits)), std::move(kept)};
}

} // namespace

ResultList run_local_search(const LocalSearchRequest& request) {
    if (request.search.blocks())
        return hit_rows_to_results(search_blocks(*request.db, request.search));
    return results_from_hits(
        find_card_hits(*request.db, request.search, request.frequencies.get()));
}

void _perform_search(LocalSearchRequest request, std::shared_ptr<ResultQueue> queue,
                     quint64 search_number) {
    try {
        ResultList results = run_local_search(request);
        queue->post(QStringLiteral("complete"), std::move(results), search_number);
    } catch (const std::exception& error) {
        queue->post(QStringLiteral("error"), QString::fromUtf8(error.what()), search_number);
    } catch (...) {
        queue->post(QStringLiteral("error"), messages::unknown_search_error(), search_number);
    }
}

} // namespace tolvaris
