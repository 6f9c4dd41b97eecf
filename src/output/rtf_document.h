#pragma once

// The RTF form of a card that "Copy (RTF)" puts on the clipboard: the tag and
// the citation bold at 13 points (the citation dark blue), the body at 12
// points with bold, underline, italic and a cyan highlight. Every run restores
// the plain state at its end, so a word processor pastes each run alone.

#include "model/card.h"

#include <QByteArray>
#include <QString>

namespace tolvaris {

// Text escaped for RTF: backslash and braces get a backslash; every UTF-16
// code unit above U+007F becomes "\uN?" with N the unit as a signed 16-bit
// number, so the result is pure ASCII.
//   "Ça {x}" -> "\u199?a \{x\}"    U+1F600 -> "\u-10179?\u-8704?"
[[nodiscard]] QString rtf_escape(const QString& text);

// The whole document, lines joined by "\n" without a final one; pure ASCII.
// The body comes from the card's full_section_text (empty: tag and citation
// only).
[[nodiscard]] QByteArray build_rtf_document(const SearchResult& result);

} // namespace tolvaris
