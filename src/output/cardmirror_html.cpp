/*
 * Renders cards as HTML and wraps the result for the clipboard. Each card is written by one
 * routine into a caller's string: tag, citation when there is one, then the body paragraphs
 * supplied by the shared card walk, so a whole queue grows a single buffer. The two wrappers take
 * a finished fragment and leave its markup unchanged: one computes the byte offsets of the "HTML
 * Format" header, the other adds a style sheet.
 */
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

// The markup of body spans, written hundreds of times per card: constant
// views, so no length is counted at run time.
constexpr QStringView kUnderlineOpen = u"<span class=\"pmd-underline\">";
constexpr QStringView kEmphasisOpen = u"<span class=\"pmd-emphasis\">";
constexpr QStringView kHighlightOpen =
    u"<span class=\"pmd-highlight\" data-highlight=\"yellow\" data-highlight-band=\"light\">";
constexpr QStringView kPlainOpen = u"<span data-half-points=\"16\">";
constexpr QStringView kSpanClose = u"</span>";
constexpr QStringView kBodyOpen = u"<p class=\"pmd-card-body\">";
constexpr QStringView kBodyClose = u"</p>\n";

// The highlight colour of the clipboard document's own style sheet. It is part
// of the pasted format, the same for every user, and not the preview's
// highlight preference: the pasted cards carry no setting of this window.
constexpr char kClipboardHighlightColor[] = "#00FFEF";

QString wrap(QLatin1String open_tag, const QString& inner) {
    return open_tag + inner + QLatin1String("</span>");
}

// Appends one body span; the first wrapper is innermost: highlight, then
// emphasis, then underline.
void append_body_piece(HtmlAppender& line, const SpanView& span) {
    const FormatSet formats = span.formats;
    const bool mark = formats.has(Format::mark);
    const bool emphasis = formats.has(Format::bold) || formats.has(Format::italic);
    const bool underline = formats.has(Format::underline);
    // Counts the spans about to be opened so that the same number is closed below. Underlined and
    // highlighted text gives 2: the underline span opens first, the highlight span inside it, and
    // two closing tags follow. Bold and italic share the emphasis span and count once.
    const int wrappers = int(mark) + int(emphasis) + int(underline);
    if (underline)
        line.append(kUnderlineOpen);
    if (emphasis)
        line.append(kEmphasisOpen);
    if (mark)
        line.append(kHighlightOpen);
    if (wrappers == 0) // plain text is set at 8 points
        line.append(kPlainOpen);
    line.append_text(span.text);
    // At least one closing tag is due, because plain text was opened with a span of its own.
    for (int idx = 0; idx < std::max(wrappers, 1); ++idx)
        line.append(kSpanClose);
}

QString citation_line(const QList<CitationPiece>& pieces) {
    QString html = QStringLiteral("<p class=\"pmd-cite-para\">");
    // The result is finished markup: each piece's text is escaped here, so the caller appends the
    // line as it is.
    for (const CitationPiece& piece : pieces) {
        if (piece.bold)
            html += wrap(QLatin1String("<span class=\"pmd-cite\">"), escape_html_text(piece.text));
        else
            html += escape_html_text(piece.text);
    }
    return html + QStringLiteral("</p>");
}

QByteArray ten_digits(qsizetype value) {
    // Pads with zeros on the left, 137 becoming "0000000137". The fixed width keeps the header's
    // length independent of the offsets written in it.
    return QByteArray::number(static_cast<qint64>(value)).rightJustified(10, '0');
}

} // namespace

namespace {

// Appends one card's lines; a queue's cards all go into one string.
void append_card_html(HtmlAppender& out, const SearchResult& result, bool first) {
    out.append(first ? QStringView(u"<div class=\"pmd-card\" data-pm-slice=\"0 0 []\">\n")
                     : QStringView(u"<div class=\"pmd-card\">\n"));
    out.append(u"<h4 class=\"pmd-tag\" data-id=\"");
    out.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
    out.append(u"\">");
    out.append_text(strip_markdown_formatting(result.display_header));
    out.append(u"</h4>\n");
    if (const auto pieces = read_card_citation(result)) {
        out.append(citation_line(*pieces));
        out.append(u"\n");
    }
    // A paragraph without spans still gets its opening and closing tags, so it stays in the output
    // as an empty paragraph.
    for_each_body_paragraph(result, [&out](std::span<const SpanView> paragraph) {
        out.append(kBodyOpen);
        for (const SpanView& span : paragraph)
            append_body_piece(out, span);
        out.append(kBodyClose);
    });
    out.append(u"</div>");
}

// Room for a card's markup: about three times its section markdown.
qsizetype expected_size(const SearchResult& result) {
    // Only a reservation: a wrong guess costs a reallocation or some spare room, not correctness.
    return 512 + 3 * result.full_section_text.size();
}

} // namespace

QString build_cardmirror_card_html(const SearchResult& result, bool first) {
    QString html;
    html.reserve(expected_size(result));
    HtmlAppender out(html);
    append_card_html(out, result, first);
    out.finish();
    return html;
}

QString build_cardmirror_html(const QList<SearchResult>& cards) {
    qsizetype total = 0;
    // The extra 1 is the line break between cards.
    for (const SearchResult& card : cards)
        total += expected_size(card) + 1;
    QString html;
    html.reserve(total);
    HtmlAppender out(html);
    for (qsizetype card_idx = 0; card_idx < cards.size(); ++card_idx) {
        if (card_idx > 0)
            out.append(u"\n");
        append_card_html(out, cards[card_idx], card_idx == 0);
    }
    out.finish();
    return html;
}

QByteArray build_cf_html(const QString& fragment) {
    static constexpr char kBefore[] = "<html><body><!--StartFragment-->";
    static constexpr char kAfter[] = "<!--EndFragment--></body></html>";
    // The header's exact size: 13 bytes for the version line, then 22, 20, 26 and 24 for the four
    // offset lines, each with ten digits and "\r\n". It has to be known in advance because the
    // fragment is written behind the header before the header exists. Changing any header text
    // means changing this number.
    constexpr qsizetype kHeaderLength = 105;
    constexpr qsizetype kBeforeLength = sizeof(kBefore) - 1;
    constexpr qsizetype kAfterLength = sizeof(kAfter) - 1;
    // The fragment is encoded straight into the payload: a queue of long
    // cards is megabytes, and every extra copy shows.
    QStringEncoder utf8(QStringEncoder::Utf8);
    // requiredSpace gives an upper bound for the encoded text, so the buffer usually starts too
    // long and is cut below. The bytes are uninitialized; the four copies and the encoder must
    // together fill everything up to end_html.
    QByteArray payload(kHeaderLength + kBeforeLength + utf8.requiredSpace(fragment.size()) +
                           kAfterLength,
                       Qt::Uninitialized);
    char* const fragment_begin = payload.data() + kHeaderLength + kBeforeLength;
    std::memcpy(payload.data() + kHeaderLength, kBefore, kBeforeLength);
    // The encoder returns the position after its last byte, which is the only source of the real
    // UTF-8 length. The closing markup goes exactly there.
    char* const fragment_end = utf8.appendToBuffer(fragment_begin, fragment);
    std::memcpy(fragment_end, kAfter, kAfterLength);
    const qsizetype start_fragment = kHeaderLength + kBeforeLength;
    // Offsets count bytes from the start of the payload, not characters. A fragment of one "é"
    // takes two bytes, so StartFragment is 137, EndFragment 139 and EndHTML 171. An empty fragment
    // gives 137 for both fragment offsets.
    const qsizetype end_fragment = fragment_end - payload.data();
    const qsizetype end_html = end_fragment + kAfterLength;
    payload.truncate(end_html);
    // Built last, since the end offsets depend on the encoded length, and then copied into the gap
    // left at the front.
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
    // The charset is declared because the fragment may hold characters outside ASCII. The style
    // sheet names only classes, so the fragment's own elements need no inline styles.
    return QStringLiteral("<html><head><meta charset=\"utf-8\"><style>\n"
                          ".pmd-tag { font-weight: bold; }\n"
                          ".pmd-cite { font-weight: bold; }\n"
                          ".pmd-underline { text-decoration: underline; }\n"
                          ".pmd-emphasis { font-weight: bold; text-decoration: underline; }\n"
                          ".pmd-highlight { background-color: ") +
           QLatin1String(kClipboardHighlightColor) +
           QStringLiteral("; }\n"
                          "</style></head><body>") +
           fragment + QStringLiteral("</body></html>");
}

} // namespace tolvaris
