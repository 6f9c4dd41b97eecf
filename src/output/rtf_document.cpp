#include "output/rtf_document.h"

#include "model/markdown_text.h"
#include "output/card_walk.h"

#include <QStringList>

namespace tolvaris {

namespace {

// Font 0 is the only font in use and colours 1 (citation) and 3 (highlight)
// the only colours; font 1 and colour 2 stand in the tables unused.
constexpr const char* kHeader[] = {
    "{\\rtf1\\ansi\\ansicpg1252\\deff0",
    "{\\fonttbl{\\f0\\fswiss Open Sans;}{\\f1\\fswiss Arial;}}",
    "{\\colortbl;\\red0\\green0\\blue102;\\red0\\green102\\blue0;\\red0\\green255\\blue239;}",
};

// One span as a line: its control words, a space, the text, and the words
// that turn the formats off again. Italic that is not bold is underlined too.
QString run_line(const Span& span) {
    const FormatSet formats = span.formats;
    const bool bold = formats.has(Format::bold);
    const bool italic = formats.has(Format::italic);
    const bool mark = formats.has(Format::mark);
    const bool underline = formats.has(Format::underline) || (italic && !bold);
    QString open;
    QString close;
    if (bold)
        open += QLatin1String("\\b");
    if (underline)
        open += QLatin1String("\\ul");
    if (italic)
        open += QLatin1String("\\i");
    if (mark)
        open += QLatin1String("\\highlight3");
    if (mark)
        close += QLatin1String("\\highlight0");
    if (italic)
        close += QLatin1String("\\i0");
    if (underline)
        close += QLatin1String("\\ul0");
    if (bold)
        close += QLatin1String("\\b0");
    if (open.isEmpty())
        return rtf_escape(span.text);
    return open + QLatin1Char(' ') + rtf_escape(span.text) + close;
}

} // namespace

QString rtf_escape(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (unit == u'\\' || unit == u'{' || unit == u'}') {
            out += QLatin1Char('\\');
            out += ch;
        } else if (unit > 0x7F) {
            out += QLatin1String("\\u") + QString::number(static_cast<qint16>(unit)) +
                   QLatin1Char('?');
        } else {
            out += ch;
        }
    }
    return out;
}

QByteArray build_rtf_document(const SearchResult& result) {
    QStringList lines;
    for (const char* line : kHeader)
        lines.append(QLatin1String(line));
    lines.append(QStringLiteral("\\pard\\f0\\fs26\\b ") +
                 rtf_escape(strip_markdown_formatting(result.display_header)) +
                 QStringLiteral("\\b0\\par"));
    if (!result.citation_text.isEmpty()) {
        QString citation = strip_markdown_formatting(result.citation_text);
        citation.replace(QLatin1Char('\r'), QLatin1Char(' '));
        lines.append(QStringLiteral("\\pard\\f0\\fs26\\b\\cf1 ") + rtf_escape(citation) +
                     QStringLiteral("\\cf0\\b0\\par\\par"));
    }
    for (const QList<Span>& paragraph : read_card_body(result).paragraphs) {
        lines.append(QStringLiteral("\\pard\\f0\\fs24 "));
        for (const Span& span : paragraph)
            lines.append(run_line(span));
        lines.append(QStringLiteral("\\par"));
    }
    lines.append(QStringLiteral("}"));
    // Every character above U+007F was escaped, so Latin-1 is plain ASCII here.
    return lines.join(QLatin1Char('\n')).toLatin1();
}

} // namespace tolvaris
