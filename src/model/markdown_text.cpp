#include "model/markdown_text.h"

#include "model/span_parser.h"

#include <vector>

namespace tolvaris {

namespace {

constexpr QChar kStar = QLatin1Char('*');
constexpr QChar kBackslash = QLatin1Char('\\');

bool is_blank(QStringView line) {
    return line.trimmed().isEmpty();
}

bool heading_start(QStringView line) {
    qsizetype hashes = 0;
    while (hashes < line.size() && line.at(hashes) == QLatin1Char('#'))
        ++hashes;
    return hashes >= 1 && hashes <= 6 && hashes < line.size() && line.at(hashes).isSpace();
}

// Deletes every "{" + `marker` + ... + "}" block; a block without a closing
// "}" stays, and so does everything after it, since no later block can close.
QString remove_brace_blocks(const QString& text, QChar marker) {
    const QLatin1Char open('{');
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype start = text.indexOf(open); start >= 0 && start + 1 < text.size();
         start = text.indexOf(open, start + 1)) {
        if (text.at(start + 1) != marker)
            continue;
        const qsizetype close = text.indexOf(QLatin1Char('}'), start + 2);
        if (close < 0)
            break;
        out.append(QStringView(text).sliced(copied, start - copied));
        copied = close + 1;
        start = close;
    }
    out.append(QStringView(text).sliced(copied));
    return out;
}

// Position of the next "{#" at or after `from`, or -1. Searching for the single
// "{" is much faster than for the two-character string, and "{" is rare.
qsizetype index_of_identifier_block(const QString& text, qsizetype from) {
    for (qsizetype start = text.indexOf(QLatin1Char('{'), from); start >= 0;
         start = text.indexOf(QLatin1Char('{'), start + 1)) {
        if (start + 1 < text.size() && text.at(start + 1) == QLatin1Char('#'))
            return start;
    }
    return -1;
}

// Whether the character at `idx` is escaped: an odd number of backslashes
// stands directly before it.
bool is_escaped(const QString& text, qsizetype idx) {
    qsizetype backslashes = 0;
    while (idx - backslashes > 0 && text.at(idx - backslashes - 1) == kBackslash)
        ++backslashes;
    return backslashes % 2 == 1;
}

// Deletes a single "*", one with no "*" directly before or after it. An
// escaped one goes with its backslash: left alone, the backslash would
// survive before a space or escape the next character ("\*\*Name").
QString remove_lone_stars(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype length = text.size();
    qsizetype copied = 0;
    for (qsizetype idx = text.indexOf(kStar); idx >= 0; idx = text.indexOf(kStar, idx + 1)) {
        const bool lone = (idx == 0 || text.at(idx - 1) != kStar) &&
                          (idx + 1 == length || text.at(idx + 1) != kStar);
        if (!lone)
            continue;
        const qsizetype drop_from = is_escaped(text, idx) ? idx - 1 : idx;
        out.append(QStringView(text).sliced(copied, drop_from - copied));
        copied = idx + 1;
    }
    out.append(QStringView(text).sliced(copied));
    return out;
}

// Replaces bracket groups by their content, innermost first, until none is
// left. Matching each "]" with the nearest open "[" before it removes exactly
// the brackets that repeated innermost-first passes would, in one pass.
// Escaped brackets ("\[their\]", an editorial insertion) are text: dropping
// them would leave their backslash behind before a space ("their\ own").
QString unwrap_bracket_groups(const QString& text) {
    std::vector<qsizetype> open_brackets;
    std::vector<bool> matched(static_cast<std::size_t>(text.size()), false);
    for (qsizetype idx = 0; idx < text.size(); ++idx) {
        const QChar ch = text.at(idx);
        if ((ch == QLatin1Char('[') || ch == QLatin1Char(']')) && is_escaped(text, idx))
            continue;
        if (ch == QLatin1Char('[')) {
            open_brackets.push_back(idx);
        } else if (ch == QLatin1Char(']') && !open_brackets.empty()) {
            matched[static_cast<std::size_t>(open_brackets.back())] = true;
            matched[static_cast<std::size_t>(idx)] = true;
            open_brackets.pop_back();
        }
    }
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype idx = 0; idx < text.size(); ++idx) {
        if (!matched[static_cast<std::size_t>(idx)])
            continue;
        out.append(QStringView(text).sliced(copied, idx - copied));
        copied = idx + 1;
    }
    out.append(QStringView(text).sliced(copied));
    return out;
}

// Lower-cased, trimmed plain text of a paragraph, as citations are compared.
QString comparable_text(const QString& markdown) {
    QString text = strip_markdown_formatting(markdown);
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.toLower().trimmed();
}

// The first `count` characters (code points, not UTF-16 units) of `text`.
QStringView leading_characters(const QString& text, qsizetype count) {
    qsizetype units = 0;
    for (qsizetype seen = 0; seen < count && units < text.size(); ++seen) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                          text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return QStringView(text).first(units);
}

bool is_citation_paragraph(const QString& cleaned, const QString& cleaned_citation) {
    if (cleaned.isEmpty() || cleaned_citation.isEmpty())
        return false;
    return cleaned_citation.contains(cleaned) || cleaned.contains(cleaned_citation) ||
           cleaned.startsWith(leading_characters(cleaned_citation, 30));
}

QList<CitationPiece> citation_pieces(const QString& citation_markdown) {
    QList<CitationPiece> pieces;
    for (const Span& span : MarkdownSpanParser(citation_markdown).parse()) {
        if (!span.text.isEmpty())
            pieces.append(CitationPiece{span.text, span.formats.has(Format::bold)});
    }
    return pieces;
}

// The citation block of a section: the first block after the tag with a line
// holding "**", or else the first block; its trimmed lines joined by spaces.
QString citation_block_of_section(const QString& section_markdown) {
    const QStringList lines = prepare_section_text(section_markdown).split(QLatin1Char('\n'));
    QList<QStringList> blocks;
    bool block_open = false;
    bool after_tag = false;
    for (const QString& line : lines) {
        if (is_heading_start(line)) {
            if (after_tag)
                break;
            after_tag = true;
            continue;
        }
        if (!after_tag)
            continue;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            block_open = false;
            continue;
        }
        if (!block_open)
            blocks.append(QStringList{});
        blocks.back().append(trimmed);
        block_open = true;
    }
    if (blocks.isEmpty())
        return {};
    for (const QStringList& block : blocks) {
        for (const QString& line : block) {
            if (line.contains(QLatin1String("**")))
                return block.join(QLatin1Char(' '));
        }
    }
    return blocks.front().join(QLatin1Char(' '));
}

} // namespace

QString strip_markdown_formatting(const QString& markdown) {
    // Most lines lack one kind of markup or another; skip those passes.
    QString text = markdown;
    if (text.contains(QLatin1Char('{'))) {
        text = remove_brace_blocks(text, QLatin1Char('#'));
        text = remove_brace_blocks(text, QLatin1Char('.'));
    }
    if (text.contains(kStar)) {
        text.remove(QLatin1String("**"));
        text = remove_lone_stars(text);
    }
    if (text.contains(QLatin1Char('[')))
        text = unwrap_bracket_groups(text);
    // The escapes go last, so an escaped "*" has already been removed as
    // markup by now.
    return unescape_backslashes(text).trimmed();
}

QString normalize_paragraphs(const QString& markdown) {
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    QStringList written;
    written.reserve(lines.size());
    qsizetype line_idx = 0;
    while (line_idx < lines.size()) {
        const QString& line = lines.at(line_idx);
        if (is_heading_start(line)) {
            written.append(line);
            written.append(QString());
            ++line_idx;
        } else if (is_blank(line)) {
            written.append(QString());
            ++line_idx;
        } else {
            // Wrapped lines join untrimmed: a carriage return stays inside.
            QString paragraph = line;
            for (++line_idx; line_idx < lines.size(); ++line_idx) {
                const QString& next = lines.at(line_idx);
                if (is_blank(next) || is_heading_start(next))
                    break;
                paragraph += QLatin1Char(' ') + next;
            }
            written.append(paragraph);
        }
    }
    return written.join(QLatin1Char('\n'));
}

HeaderText strip_header_attributes(const QString& heading_text) {
    // A trailing "{...}" with nothing but white space after it.
    qsizetype end = heading_text.size();
    while (end > 0 && heading_text.at(end - 1).isSpace())
        --end;
    if (end == 0 || heading_text.at(end - 1) != QLatin1Char('}'))
        return {heading_text, false};
    // The block may hold further "{" but no "}"; the leftmost such "{" opens it.
    qsizetype open = -1;
    for (qsizetype idx = end - 2; idx >= 0; --idx) {
        const QChar ch = heading_text.at(idx);
        if (ch == QLatin1Char('}'))
            break;
        if (ch == QLatin1Char('{'))
            open = idx;
    }
    if (open < 0)
        return {heading_text, false};
    const QStringView block = QStringView(heading_text).sliced(open, end - open);
    const bool analytic =
        block.contains(QLatin1String(".Analytic")) || block.contains(QLatin1String(".analytic"));
    return {heading_text.first(open).trimmed(), analytic};
}

bool is_heading_start(const QString& line) {
    return heading_start(line);
}

QString prepare_section_text(const QString& section_markdown) {
    // Identifier blocks go with the white space before them, line ends included.
    QString text;
    text.reserve(section_markdown.size());
    qsizetype copied = 0;
    for (qsizetype start = index_of_identifier_block(section_markdown, 0); start >= 0;
         start = index_of_identifier_block(section_markdown, start + 1)) {
        const qsizetype close = section_markdown.indexOf(QLatin1Char('}'), start + 2);
        if (close < 0)
            break;
        text.append(QStringView(section_markdown).sliced(copied, start - copied));
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        copied = close + 1;
        start = close;
    }
    text.append(QStringView(section_markdown).sliced(copied));
    text = unescape_backslashes(text);
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

QString unescape_backslashes(const QString& text) {
    if (!text.contains(kBackslash))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype length = text.size();
    qsizetype copied = 0;
    for (qsizetype idx = text.indexOf(kBackslash); idx >= 0;
         idx = text.indexOf(kBackslash, idx + 1)) {
        if (idx + 1 == length || text.at(idx + 1).isSpace())
            continue;
        // Drop the backslash; the character after it is kept and never
        // starts an escape itself.
        out.append(QStringView(text).sliced(copied, idx - copied));
        copied = idx + 1;
        ++idx;
    }
    out.append(QStringView(text).sliced(copied));
    return out;
}

QStringList normalize_md_paragraphs(const QString& prepared_text) {
    // Lines are read as views into the text; each paragraph is copied once.
    QStringList paragraphs;
    std::vector<QStringView> buffer;
    const auto emit_buffer = [&] {
        if (buffer.empty())
            return;
        qsizetype size = static_cast<qsizetype>(buffer.size()) - 1;
        for (QStringView piece : buffer)
            size += piece.size();
        QString paragraph;
        paragraph.reserve(size);
        for (QStringView piece : buffer) {
            if (!paragraph.isEmpty())
                paragraph += QLatin1Char(' ');
            paragraph += piece;
        }
        paragraphs.append(std::move(paragraph));
        buffer.clear();
    };
    const QStringView text(prepared_text);
    qsizetype line_start = 0;
    while (line_start <= text.size()) {
        qsizetype line_end = text.indexOf(QLatin1Char('\n'), line_start);
        if (line_end < 0)
            line_end = text.size();
        const QStringView line = text.sliced(line_start, line_end - line_start);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            emit_buffer();
            paragraphs.append(QString());
        } else if (heading_start(line)) {
            emit_buffer();
            paragraphs.append(line.toString());
        } else {
            buffer.push_back(trimmed);
        }
        line_start = line_end + 1;
    }
    emit_buffer();
    return paragraphs;
}

QString clean_citation(const QString& citation_text) {
    if (citation_text.isEmpty())
        return {};
    return comparable_text(citation_text);
}

QStringList skip_header_and_citation(const QStringList& paragraphs,
                                     const QString& cleaned_citation) {
    qsizetype para_idx = 0;
    while (para_idx < paragraphs.size() && !is_heading_start(paragraphs.at(para_idx)))
        ++para_idx;
    if (para_idx == paragraphs.size())
        return {};
    ++para_idx; // the tag

    // Leading blank paragraphs and those that repeat the citation.
    for (; para_idx < paragraphs.size(); ++para_idx) {
        const QString& paragraph = paragraphs.at(para_idx);
        if (is_blank(paragraph))
            continue;
        if (!is_citation_paragraph(comparable_text(paragraph), cleaned_citation))
            break;
    }

    QStringList body;
    for (; para_idx < paragraphs.size(); ++para_idx) {
        if (!is_blank(paragraphs.at(para_idx)))
            body.append(paragraphs.at(para_idx));
    }
    return body;
}

QList<CitationPiece> extract_citation_spans(const SearchResult& result) {
    if (!result.citation_md.isEmpty()) {
        QString markdown = unescape_backslashes(result.citation_md);
        markdown.replace(QLatin1Char('\r'), QLatin1Char(' '));
        QList<CitationPiece> pieces = citation_pieces(markdown);
        if (!pieces.isEmpty())
            return pieces;
    }
    if (result.full_section_text.isEmpty())
        return {};
    const QString block = citation_block_of_section(result.full_section_text);
    if (block.isEmpty())
        return {};
    return citation_pieces(block);
}

} // namespace tolvaris
