#include "output/cardmirror_html.h"

#include "model/markdown_text.h"
#include "output/card_walk.h"
#include "output/html_text.h"

#include <QStringEncoder>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <cstring>

namespace tolvaris {

namespace {

QString wrap(QLatin1String open_tag, const QString& inner) {
    return open_tag + inner + QLatin1String("</span>");
}

// Appends one body span; the first wrapper is innermost: highlight, then
// emphasis, then underline.
void append_body_piece(QString& line, const Span& span) {
    const FormatSet formats = span.formats;
    const bool mark = formats.has(Format::mark);
    const bool emphasis = formats.has(Format::bold) || formats.has(Format::italic);
    const bool underline = formats.has(Format::underline);
    const int wrappers = int(mark) + int(emphasis) + int(underline);
    if (underline)
        line += QLatin1String("<span class=\"pmd-underline\">");
    if (emphasis)
        line += QLatin1String("<span class=\"pmd-emphasis\">");
    if (mark)
        line += QLatin1String("<span class=\"pmd-highlight\" data-highlight=\"yellow\" "
                              "data-highlight-band=\"light\">");
    if (wrappers == 0) // plain text is set at 8 points
        line += QLatin1String("<span data-half-points=\"16\">");
    append_html_text(line, span.text);
    for (int idx = 0; idx < std::max(wrappers, 1); ++idx)
        line += QLatin1String("</span>");
}

QString citation_line(const QList<CitationPiece>& pieces) {
    QString html = QStringLiteral("<p class=\"pmd-cite-para\">");
    for (const CitationPiece& piece : pieces) {
        if (piece.bold)
            html += wrap(QLatin1String("<span class=\"pmd-cite\">"), escape_html_text(piece.text));
        else
            html += escape_html_text(piece.text);
    }
    return html + QStringLiteral("</p>");
}

QByteArray ten_digits(qsizetype value) {
    return QByteArray::number(static_cast<qint64>(value)).rightJustified(10, '0');
}

} // namespace

QString _build_cardmirror_card_html(const SearchResult& result, bool first) {
    QStringList lines;
    lines.append(first ? QStringLiteral("<div class=\"pmd-card\" data-pm-slice=\"0 0 []\">")
                       : QStringLiteral("<div class=\"pmd-card\">"));
    lines.append(QStringLiteral("<h4 class=\"pmd-tag\" data-id=\"") +
                 QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("\">") +
                 escape_html_text(_strip_markdown_formatting(result.display_header)) +
                 QStringLiteral("</h4>"));
    if (const auto pieces = read_card_citation(result))
        lines.append(citation_line(*pieces));
    for (const QList<Span>& paragraph : read_card_body(result).paragraphs) {
        QString line;
        line.reserve(256 + 96 * paragraph.size());
        line += QLatin1String("<p class=\"pmd-card-body\">");
        for (const Span& span : paragraph)
            append_body_piece(line, span);
        line += QLatin1String("</p>");
        lines.append(line);
    }
    lines.append(QStringLiteral("</div>"));
    return lines.join(QLatin1Char('\n'));
}

QString build_cardmirror_html(const QList<SearchResult>& cards) {
    QStringList parts;
    parts.reserve(cards.size());
    for (qsizetype card_idx = 0; card_idx < cards.size(); ++card_idx)
        parts.append(_build_cardmirror_card_html(cards[card_idx], card_idx == 0));
    return parts.join(QLatin1Char('\n'));
}

QByteArray build_cf_html(const QString& fragment) {
    static constexpr char kBefore[] = "<html><body><!--StartFragment-->";
    static constexpr char kAfter[] = "<!--EndFragment--></body></html>";
    constexpr qsizetype kHeaderLength = 105;
    constexpr qsizetype kBeforeLength = sizeof(kBefore) - 1;
    constexpr qsizetype kAfterLength = sizeof(kAfter) - 1;
    // The fragment is encoded straight into the payload: a queue of long
    // cards is megabytes, and every extra copy shows.
    QStringEncoder utf8(QStringEncoder::Utf8);
    QByteArray payload(kHeaderLength + kBeforeLength + utf8.requiredSpace(fragment.size()) +
                           kAfterLength,
                       Qt::Uninitialized);
    char* const fragment_begin = payload.data() + kHeaderLength + kBeforeLength;
    std::memcpy(payload.data() + kHeaderLength, kBefore, kBeforeLength);
    char* const fragment_end = utf8.appendToBuffer(fragment_begin, fragment);
    std::memcpy(fragment_end, kAfter, kAfterLength);
    const qsizetype start_fragment = kHeaderLength + kBeforeLength;
    const qsizetype end_fragment = fragment_end - payload.data();
    const qsizetype end_html = end_fragment + kAfterLength;
    payload.truncate(end_html);
    const QByteArray header = QByteArrayLiteral("Version:0.9\r\nStartHTML:") +
                              ten_digits(kHeaderLength) + QByteArrayLiteral("\r\nEndHTML:") +
                              ten_digits(end_html) + QByteArrayLiteral("\r\nStartFragment:") +
                              ten_digits(start_fragment) + QByteArrayLiteral("\r\nEndFragment:") +
                              ten_digits(end_fragment) + QByteArrayLiteral("\r\n");
    Q_ASSERT(header.size() == kHeaderLength);
    std::memcpy(payload.data(), header.constData(), kHeaderLength);
    return payload;
}

QString build_clipboard_html(const QString& fragment) {
    return QStringLiteral("<html><head><meta charset=\"utf-8\"><style>\n"
                          ".pmd-tag { font-weight: bold; }\n"
                          ".pmd-cite { font-weight: bold; }\n"
                          ".pmd-underline { text-decoration: underline; }\n"
                          ".pmd-emphasis { font-weight: bold; text-decoration: underline; }\n"
                          ".pmd-highlight { background-color: #00FFEF; }\n"
                          "</style></head><body>") +
           fragment + QStringLiteral("</body></html>");
}

} // namespace tolvaris
