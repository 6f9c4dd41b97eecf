#include "output/plain_text.h"

#include "model/markdown_text.h"

#include <QRegularExpression>
#include <QStringList>

namespace tolvaris {

namespace {

QString strip_line(const QString& text) {
    QString flat = text;
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return strip_markdown_formatting(flat);
}

// Only the identifier blocks go: the body lines are stripped one by one below,
// and the citation block is recognised by its position, not its text.
QString remove_identifier_blocks(const QString& text) {
    static const QRegularExpression kIdentifier(QStringLiteral("\\s*\\{#[^}]*\\}"));
    QString cleaned = text;
    cleaned.remove(kIdentifier);
    return cleaned;
}

// The body lines of a section: a heading line opens a skip of the citation
// block that follows it (its first run of non-blank lines).
QStringList body_lines(const QString& section_markdown) {
    enum class State { body, before_citation, in_citation };
    State state = State::body;
    QStringList lines;
    const QStringList raw_lines =
        remove_identifier_blocks(section_markdown).split(QLatin1Char('\n'));
    for (const QString& line : raw_lines) {
        const bool blank = line.trimmed().isEmpty();
        if (is_heading_start(line)) {
            state = State::before_citation;
            continue;
        }
        switch (state) {
        case State::before_citation:
            if (!blank)
                state = State::in_citation;
            continue;
        case State::in_citation:
            if (blank)
                state = State::body;
            continue;
        case State::body:
            if (!blank)
                lines.append(strip_line(line));
            break;
        }
    }
    return lines;
}

} // namespace

QString build_plain_text(const SearchResult* result) {
    if (result == nullptr)
        return {};
    QStringList lines{strip_line(result->display_header)};
    if (!result->citation_text.isEmpty()) {
        lines.append(strip_line(result->citation_text));
        lines.append(QString());
    }
    lines.append(body_lines(result->full_section_text));
    return lines.join(QLatin1Char('\n'));
}

} // namespace tolvaris
