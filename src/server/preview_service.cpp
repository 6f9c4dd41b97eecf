/*
 * Turns one stored card into the HTML page, clipboard HTML and plain text that a client shows and
 * copies. The database is looked up and its store checked before the card is loaded and the three
 * forms are built from it. A failed check or load ends as StoreUnavailable, which keeps an
 * unreadable store apart from a missing card.
 */
#include "server/preview_service.h"

#include "model/diagnostics.h"
#include "output/cardmirror_html.h"
#include "output/plain_text.h"
#include "output/preview_html.h"
#include "search/search_query.h"
#include "search/stored_card.h"
#include "server/search_service.h"

namespace tolvaris::server {

namespace {

// The preview pane's colours of the window's default light and dark palettes.
PreviewSettings settings_for(ColorScheme scheme) {
    PreviewSettings settings;
    if (scheme == ColorScheme::dark) {
        settings.pane_bg = QStringLiteral("#181825");
        settings.pane_fg = QStringLiteral("#E4E4E7");
        settings.maroon = QStringLiteral("#F38BA8");
    }
    return settings;
}

} // namespace

std::optional<CardPreview> preview_card(const LibraryCatalog& catalog, const PreviewJob& job) {
    const ServedDatabase* db = catalog.find_database(job.db);
    if (!db || job.id <= 0)
        return std::nullopt;
    StoreStatus status = catalog.check(*db);
    if (!status.ok)
        throw StoreUnavailable(db->rel_path);
    std::optional<SearchResult> card;
    try {
        card = load_stored_card(*status.store, job.id);
    } catch (const std::exception& error) {
        // The cause is logged here because the exception thrown next is given only the database's
        // path.
        console_line(QStringLiteral("[PREVIEW ERROR] ") + QString::fromStdString(db->rel_path) +
                     QStringLiteral(": ") + QString::fromUtf8(error.what()));
        throw StoreUnavailable(db->rel_path);
    }
    if (!card)
        return std::nullopt;
    // The terms go only to the page, so copied text carries no search marks.
    const QStringList terms = SearchQuery(job.query).all_terms();
    return CardPreview{
        build_preview_html(*card, settings_for(job.scheme), terms, job.read_mode),
        build_clipboard_html(build_cardmirror_card_html(*card, true)),
        build_plain_text(&*card),
    };
}

} // namespace tolvaris::server
