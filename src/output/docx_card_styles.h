#pragma once

// Which styles of a document's styles part the parts of a card take, and the
// definitions to add when the document lacks them. A document's own styles
// win: a Verbatim document keeps its "Tag", "Cite", "Emphasis" and
// "Style Underline" as they are; a document without them gets definitions
// shaped like Verbatim's, so the cards look and read the same.

#include "output/docx_card_xml.h"

#include <QByteArray>

#include <optional>

namespace tolvaris {

// The WordprocessingML namespace that the "w" prefix binds in every part we
// write into.
inline constexpr const char* kWordNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

struct CardStylesPlan {
    DocxCardStyles styles;
    // w:style elements to add at the end of the styles part; empty when the
    // document has every style it needs.
    QByteArray added_definitions;
};

// Reads a styles part. Styles are found by name or alias, compared without
// case: the tag style is the paragraph style "Tag" or else "heading 4"; the
// cite style the character style "Cite" or else "Style 13 pt Bold"; emphasis
// "Emphasis"; underline "Style Underline", "Style, Underline" or "Underline".
// A missing style gets a definition under an id the part does not use yet.
// Absent when the part is not XML whose root binds "w" to kWordNamespace.
[[nodiscard]] std::optional<CardStylesPlan> plan_card_styles(const QByteArray& styles_xml);

// The styles part of a new document: document defaults (Calibri 11 points),
// the default paragraph and character styles, and no card styles yet.
[[nodiscard]] QByteArray new_document_styles_xml();

} // namespace tolvaris
