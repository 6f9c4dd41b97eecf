#pragma once

// Cards as CardMirror markup: the class names ("pmd-card", "pmd-tag",
// "pmd-cite", "pmd-underline", ...) are what the web editor turns back into
// cards, tags, citations and formatted text when the HTML is pasted.

#include "model/card.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace tolvaris {

// One card, lines joined by "\n":
//   <div class="pmd-card" data-pm-slice="0 0 []">   (only when `first`)
//   <h4 class="pmd-tag" data-id="{new uuid}">Tag &amp; More</h4>
//   <p class="pmd-cite-para"><span class="pmd-cite">Smith 19</span> (Jane)</p>
//   <p class="pmd-card-body">...one span per text run...</p>
//   </div>
// The tag's data-id is a new random UUID at every call.
[[nodiscard]] QString build_cardmirror_card_html(const SearchResult& result, bool first);

// Several cards in order, joined by "\n"; only the first carries the slice
// attribute. Each card's full_section_text must already be loaded.
[[nodiscard]] QString build_cardmirror_html(const QList<SearchResult>& cards);

// The "HTML Format" clipboard payload around an HTML fragment: a 105-byte
// header of byte offsets (ten digits each) and the fragment inside
// <html><body><!--StartFragment-->...<!--EndFragment--></body></html>, all
// UTF-8, without a terminating zero byte. StartFragment is always 137 and
// EndHTML is EndFragment + 32.
[[nodiscard]] QByteArray build_cf_html(const QString& fragment);

// A whole HTML document around a fragment, for clipboards that carry plain
// "text/html": a style sheet gives the CardMirror classes their look, so a
// word processor or a browser editor pastes the cards formatted, while
// CardMirror itself still reads the classes of the unchanged fragment.
[[nodiscard]] QString build_clipboard_html(const QString& fragment);

} // namespace tolvaris
