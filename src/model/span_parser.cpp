// Placeholder: the span parser is being written.
#include "model/span_parser.h"

namespace tolvaris {
QStringList FormatSet::names() const { return {}; }
MarkdownSpanParser::MarkdownSpanParser(QString text) : text_(std::move(text)) {}
QList<Span> MarkdownSpanParser::parse() { return {}; }
FormatSet _normalize_formats(FormatSet formats) { return formats; }
} // namespace tolvaris
