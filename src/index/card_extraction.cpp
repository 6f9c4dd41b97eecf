// Cutting one document's pandoc markdown into cards. A card begins at every
// level-4 heading and runs to the next heading start; the level 1-3 headings
// above it give its place; its first paragraph with bold text is the citation.

#include "index/index_builder.h"
#include "model/span_parser.h"
#include "model/year_parse.h"

#include <QRegularExpression>

namespace tolvaris {
namespace {

struct HeadingLine {
    int level = 0;
    QString text; // after the '#' marks, trimmed; may be empty
};

// One to six '#', at least one white space, then at least one more character.
// Seven or more '#' is not a heading.
std::optional<HeadingLine> parse_heading_line(const QString& line) {
    qsizetype hashes = 0;
    while (hashes < line.size() && line.at(hashes) == QLatin1Char('#'))
        ++hashes;
    if (hashes < 1 || hashes > 6 || hashes + 1 >= line.size() || !line.at(hashes).isSpace())
        return std::nullopt;
    return HeadingLine{static_cast<int>(hashes), line.mid(hashes).trimmed()};
}

bool is_blank(const QString& line) {
    return line.trimmed().isEmpty();
}

// Maximal runs of non-blank lines.
QList<QStringList> split_blocks(const QStringList& lines) {
    QList<QStringList> blocks;
    QStringList current;
    for (const QString& line : lines) {
        if (!is_blank(line)) {
            current.append(line);
        } else if (!current.isEmpty()) {
            blocks.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        blocks.append(current);
    return blocks;
}

qsizetype citation_block_index(const QList<QStringList>& blocks) {
    for (qsizetype block_idx = 0; block_idx < blocks.size(); ++block_idx) {
        for (const QString& line : blocks.at(block_idx)) {
            if (line.contains(QLatin1String("**")))
                return block_idx;
        }
    }
    return blocks.isEmpty() ? -1 : 0;
}

bool is_emphasis(const FormatSet& formats) {
    return formats.has(Format::underline) || formats.has(Format::mark) || formats.has(Format::bold);
}

// The line without the targets of its links and images: "](target)" keeps
// its bracket, and an image's "!" and its size block go too. A reader
// sees a link's text, never where it points. Backslash escapes are still in
// place, so an escaped bracket is text.
QString without_link_targets(const QString& line) {
    if (!line.contains(QLatin1String("](")))
        return line;
    QString out;
    out.reserve(line.size());
    const qsizetype length = line.size();
    for (qsizetype idx = 0; idx < length; ++idx) {
        const QChar ch = line.at(idx);
        // "![" opens an image, whose mark is not text either.
        if (ch == QLatin1Char('!') && idx + 1 < length && line.at(idx + 1) == QLatin1Char('['))
            continue;
        out += ch;
        if (ch == QLatin1Char('\\') && idx + 1 < length) {
            out += line.at(++idx);
            continue;
        }
        if (ch != QLatin1Char(']') || idx + 1 >= length || line.at(idx + 1) != QLatin1Char('('))
            continue;
        // The target runs to the parenthesis that balances the opening one.
        qsizetype end = idx + 1;
        int depth = 0;
        for (; end < length; ++end) {
            const QChar at = line.at(end);
            if (at == QLatin1Char('\\'))
                ++end;
            else if (at == QLatin1Char('('))
                ++depth;
            else if (at == QLatin1Char(')') && --depth == 0)
                break;
        }
        if (end >= length)
            continue;
        idx = end;
        if (idx + 1 < length && line.at(idx + 1) == QLatin1Char('{')) {
            const qsizetype close = line.indexOf(QLatin1Char('}'), idx + 1);
            if (close > 0)
                idx = close;
        }
    }
    return out;
}

} // namespace

QString IndexBuilder::_extract_emphasized(const QString& line) const {
    // Identifier blocks and backslash escapes go first, as for every reader
    // of section markdown; the span parser then sees nesting, so underlined
    // words around a nested highlight or bold run are kept.
    static const QRegularExpression kIdentifierBlock(QStringLiteral("\\s*\\{#[^}]*\\}"));
    QString prepared = without_link_targets(line);
    prepared.remove(kIdentifierBlock);
    prepared = unescape_backslashes(prepared);

    QStringList fragments;
    QString run;
    const auto finish_run = [&] {
        const QString fragment = run.trimmed();
        if (!fragment.isEmpty() && !fragments.contains(fragment))
            fragments.append(fragment);
        run.clear();
    };
    for (const Span& span : MarkdownSpanParser(prepared).parse()) {
        if (is_emphasis(span.formats))
            run += span.text;
        else
            finish_run();
    }
    finish_run();
    return fragments.join(QLatin1Char(' '));
}

QList<ExtractedCard> IndexBuilder::extract_cards(const QString& markdown) const {
    const QStringList lines = tolvaris::normalize_paragraphs(markdown).split(QLatin1Char('\n'));
    QList<ExtractedCard> cards;
    QString headings[3]; // current pocket, hat and block
    qsizetype line_no = 0;
    while (line_no < lines.size()) {
        const std::optional<HeadingLine> heading = parse_heading_line(lines.at(line_no));
        ++line_no;
        if (!heading)
            continue;
        const HeaderText stripped = tolvaris::strip_header_attributes(heading->text);
        const QString plain = tolvaris::strip_markdown_formatting(stripped.text);
        if (heading->level <= 3) {
            headings[heading->level - 1] = plain;
            for (int deeper = heading->level; deeper < 3; ++deeper)
                headings[deeper].clear();
            continue;
        }
        if (heading->level != 4)
            continue;

        QStringList card_lines;
        while (line_no < lines.size() && !is_heading_start(lines.at(line_no)))
            card_lines.append(lines.at(line_no++));

        ExtractedCard card;
        card.h1 = headings[0];
        card.h2 = headings[1];
        card.h3 = headings[2];
        card.h4_md = stripped.text;
        card.h4_raw = plain;
        card.is_analytic = stripped.is_analytic;
        fill_card_text(card, card_lines);
        card.section_md = QStringLiteral("#### ") + stripped.text;
        for (const QString& card_line : card_lines)
            card.section_md += QLatin1Char('\n') + card_line;
        cards.append(std::move(card));
    }
    return cards;
}

void IndexBuilder::fill_card_text(ExtractedCard& card, const QStringList& card_lines) const {
    const QList<QStringList> blocks = split_blocks(card_lines);
    const qsizetype citation_idx = citation_block_index(blocks);
    QStringList citation_lines, citation_md_lines, body_lines, emphasis_parts;
    for (qsizetype block_idx = 0; block_idx < blocks.size(); ++block_idx) {
        for (const QString& line : blocks.at(block_idx)) {
            if (block_idx == citation_idx) {
                citation_lines.append(tolvaris::strip_markdown_formatting(line));
                citation_md_lines.append(line);
                continue;
            }
            body_lines.append(tolvaris::strip_markdown_formatting(line));
            const QString emphasized = _extract_emphasized(line);
            if (!emphasized.isEmpty())
                emphasis_parts.append(emphasized);
        }
    }
    card.citation = citation_lines.join(QLatin1Char(' '));
    card.citation_md = citation_md_lines.join(QLatin1Char(' '));
    card.citation_year = parse_citation_year(card.citation_md);
    card.body_text = body_lines.join(QLatin1Char(' '));
    card.emphasized_text = emphasis_parts.join(QLatin1Char(' '));
}

} // namespace tolvaris
