// Placeholder: the markdown helpers are being written.
#include "model/markdown_text.h"

namespace tolvaris {
QString _strip_markdown_formatting(const QString& markdown) { return markdown; }
QString _normalize_paragraphs(const QString& markdown) { return markdown; }
HeaderText _strip_header_attributes(const QString& heading_text) { return {heading_text, false}; }
bool is_heading_start(const QString&) { return false; }
QString prepare_section_text(const QString& s) { return s; }
QString unescape_backslashes(const QString& s) { return s; }
QStringList _normalize_md_paragraphs(const QString&) { return {}; }
QString clean_citation(const QString& s) { return s; }
QStringList _skip_header_and_citation(const QStringList&, const QString&) { return {}; }
QList<CitationPiece> _extract_citation_spans(const SearchResult&) { return {}; }
} // namespace tolvaris
