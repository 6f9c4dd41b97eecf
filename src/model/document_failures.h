#pragma once

// Why a document gave no cards, in words. Each reason is worded here once and
// read wherever it is shown: after the dash of a "[SKIPPED] Aff.docx — ..."
// console line, in the update's report, and in the store's list of documents
// not stored, which keeps the reason until the document changes.

#include <QString>

namespace tolvaris {

// The file is no zip archive: "not a .docx file (no zip archive)".
[[nodiscard]] QString reason_not_a_docx();
// "the file vanished during the update"
[[nodiscard]] QString reason_vanished();
// "permission denied"
[[nodiscard]] QString reason_permission_denied();
// Opening the file failed otherwise: "cannot be read (Device busy)".
[[nodiscard]] QString reason_unreadable(const QString& detail);
// "the file name is not valid UTF-8; rename it"
[[nodiscard]] QString reason_undecodable_name();

// A part of the package: "word/document.xml is missing".
[[nodiscard]] QString reason_part_missing(const QString& part);
// "word/document.xml is not well-formed XML (unexpected end of data)"
[[nodiscard]] QString reason_part_not_xml(const QString& part, const QString& detail);
// A main part whose root is no WordprocessingML document, in either the
// Transitional or the Strict namespace: "word/document.xml holds no
// WordprocessingML document (its root element is in urn:example:other)",
// or "(its root element is document)" when the root names no namespace.
[[nodiscard]] QString reason_not_wordprocessingml(const QString& part,
                                                  const QString& root_namespace,
                                                  const QString& root_name);
// A part that would expand past the converter's limits:
// "word/document.xml expands beyond the size limit".
[[nodiscard]] QString reason_part_too_large(const QString& part);
// "cannot read word/document.xml", or with `damaged`
// "cannot read word/document.xml (damaged archive)".
[[nodiscard]] QString reason_part_unreadable(const QString& part, bool damaged = false);

// The conversion ran and gave nothing: "the document holds no text".
[[nodiscard]] QString reason_no_text();
// "pandoc returned no output"
[[nodiscard]] QString reason_pandoc_no_output();
// "pandoc could not be started (No such file or directory)"
[[nodiscard]] QString reason_pandoc_not_started(const QString& detail);
// "pandoc timed out after 180 s"
[[nodiscard]] QString reason_pandoc_timed_out(int seconds);
// "pandoc crashed"
[[nodiscard]] QString reason_pandoc_crashed();
// pandoc's own first line of standard error ("pandoc failed: Couldn't parse
// docx file"), or its exit status when it said nothing ("pandoc failed (exit
// status 64)").
[[nodiscard]] QString reason_pandoc_failed(const QString& said, int exit_status);

// The markdown holds no level-4 heading: recorded as "no cards (no level-4
// headings)"; the console line says "pandoc returned markdown but no H4
// headers found", or "converted, but no H4 headers found" for the built-in
// converter.
[[nodiscard]] QString reason_no_cards();
[[nodiscard]] QString no_cards_console_text(bool by_pandoc);

} // namespace tolvaris
