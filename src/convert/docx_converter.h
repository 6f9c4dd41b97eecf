#pragma once

// The built-in converter: reads a .docx (WordprocessingML) and writes the
// pandoc markdown that card extraction reads, in the dialect pandoc 3 writes
// for "-t markdown", one line per paragraph.
//
// Headings come from the paragraph style (through basedOn, by id or name,
// Verbatim's Pocket/Hat/Block/Tag included) or from a direct outline level
// 0-3; paragraphs in tables and content controls are ordinary paragraphs;
// tracked insertions are kept and deletions dropped. Highlights are read
// soundly: a white or "none" highlight is none, and run shading with a fill
// colour is a highlight.

#include "convert/docx_package.h"

#include <QByteArray>
#include <QString>

namespace tolvaris {

// Names the converter and its version in a store's metadata; a change of
// either makes the next index update convert every document again.
[[nodiscard]] QString builtin_converter_id();

// Converts the document at `path`. Throws DocxConversionError with the reason
// when it cannot: not a zip archive, no word/document.xml, broken XML, an
// entry beyond the size limits. Never crashes on hostile input.
[[nodiscard]] QString convert_docx_file(const QString& path, const DocxLimits& limits = {});

// The same for a package held in memory.
[[nodiscard]] QString convert_docx_bytes(const QByteArray& bytes, const DocxLimits& limits = {});

} // namespace tolvaris
