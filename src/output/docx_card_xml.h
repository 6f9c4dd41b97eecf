#pragma once

// Cards as WordprocessingML body paragraphs, for writing them into a .docx
// without Word: the tag paragraph in the tag style, the citation with its
// bold pieces (author and date) in the cite style, and the body runs with the
// emphasis and underline styles and Word's highlight, formatted as the Word
// paste formats them. Written into a document and read back by the converter
// and card extraction, a card gives the same tag, citation, body and marked
// words: the body is every block but the citation block wherever that
// stands, and the typographic characters that the markdown spells in ASCII
// ("--", "...", bare quotes) are written as the characters.
//
// The XML uses the prefix "w" for the WordprocessingML namespace, as Word
// writes it; the caller splices it into a document that binds that prefix.

#include "model/card.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tolvaris {

// The style ids a document gives the parts of a card. An empty id means the
// document has no such style: the part is then formatted directly (a bold
// 13-point tag at outline level 4, a bold 13-point citation, bold underlined
// emphasis, plain underline), so it still reads as a card.
struct DocxCardStyles {
    QString tag;       // paragraph style: "Tag" or "heading 4"
    QString cite;      // character style: "Cite" ("Style 13 pt Bold")
    QString emphasis;  // character style: "Emphasis"
    QString underline; // character style: "Style Underline"
};

// Word's name for a highlight colour: a Word name as it is ("yellow",
// "darkBlue", any case), or "#RRGGBB" / "#RGB" mapped to the nearest of Word's
// highlight colours: the nearest hue, bright or dark by the colour's value,
// greys by value. White is never a highlight, since a white highlight reads as
// none. Absent for any other text.
//   "#00FFEF" -> "cyan"    "#FDE68A" -> "yellow"    "#800000" -> "darkRed"
[[nodiscard]] std::optional<QString> word_highlight_name(const QString& color);

// The body paragraphs of `cards`, in order: for each card its tag paragraph,
// its citation paragraph (when it has one) and its body paragraphs (those
// with text). `highlight` is a Word highlight name (word_highlight_name).
[[nodiscard]] QByteArray build_docx_cards_xml(const QList<SearchResult>& cards,
                                              const DocxCardStyles& styles,
                                              const QString& highlight);

} // namespace tolvaris
