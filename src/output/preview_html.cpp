/*
 * Turns a card into the HTML page of the preview: a style sheet built from the settings, then the
 * tag, the citation and the body paragraphs. build_preview_html puts the page together from
 * element builders, each of which escapes the card text first and adds markup afterwards. Search
 * terms are looked for in unescaped text, the matches are sorted and merged, and the text is
 * escaped again piece by piece while the marking spans go in. Read mode thins out the citation and
 * body here and leaves the hiding of whole paragraphs to the style sheet. The compiled term
 * patterns are the only state that changes between calls.
 */
#include "output/preview_html.h"

#include "model/markdown_text.h"
#include "output/card_walk.h"
#include "output/html_text.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <vector>

namespace tolvaris {

namespace {

// The highest N of the "search-hl-N" classes. highlighted_range caps term positions with it and
// preview_css writes one rule for each number up to it, so the two stay in step.
constexpr int kLastSearchClass = 5;

// Colours come from the settings file and the palette; anything that is not a
// plain "#RRGGBB" falls back to the default so a stray value can never leave
// the style sheet.
QString css_color(const QString& value, const QString& fallback) {
    // Exactly six hex digits are wanted: "#FFF" and "red" both give the fallback.
    static const QRegularExpression kHex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return kHex.match(value).hasMatch() ? value : fallback;
}

// A default-constructed PreviewSettings, so the fallback colours are the member initialisers in
// the header and are not repeated here.
const PreviewSettings& preview_defaults() {
    static const PreviewSettings kDefaults;
    return kDefaults;
}

// Undoes the escaping in one pass, so text that was decoded is not decoded again: "&amp;lt;" gives
// "&lt;" and not "<". References outside the pattern, such as "&nbsp;", stay as written.
QString unescape_references(const QString& html) {
    static const QRegularExpression kReference(
        QStringLiteral("&(#[0-9]+|#[xX][0-9A-Fa-f]+|amp|lt|gt|quot|apos);"));
    QString plain;
    plain.reserve(html.size());
    qsizetype last = 0;
    auto it = kReference.globalMatch(html);
    while (it.hasNext()) {
        const auto match = it.next();
        plain += QStringView(html).sliced(last, match.capturedStart() - last);
        const QString name = match.captured(1);
        if (name == QLatin1String("amp"))
            plain += QLatin1Char('&');
        else if (name == QLatin1String("lt"))
            plain += QLatin1Char('<');
        else if (name == QLatin1String("gt"))
            plain += QLatin1Char('>');
        else if (name == QLatin1String("quot"))
            plain += QLatin1Char('"');
        else if (name == QLatin1String("apos"))
            plain += QLatin1Char('\'');
        else {
            // The captured name still has its "#": "&#233;" gives "#233", read from index 1 as
            // decimal, and "&#xE9;" gives "#xE9", read from index 2 as hex. Both are code point
            // 233.
            const bool hex =
                name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
            bool ok = false;
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Zero, a number too big for uint and anything past the last Unicode code point keep
            // the reference as it was written.
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t code_point = code;
                plain += QString::fromUcs4(&code_point, 1);
            } else {
                plain += match.captured(0);
            }
        }
        last = match.capturedEnd();
    }
    plain += QStringView(html).sliced(last);
    return plain;
}

// One hit in unescaped text, as the half-open range [start, end) in UTF-16 units. term_pos is the
// index in the list of terms and later picks the colour class.
struct TermMatch {
    qsizetype start;
    qsizetype end;
    int term_pos;
};

// A page runs every term over every piece of text; compiling each pattern once
// keeps selecting a long card fast. UI thread only, like the whole preview.
const QRegularExpression& term_pattern(const QString& term) {
    static QHash<QString, QRegularExpression> cache;
    auto found = cache.constFind(term);
    if (found == cache.constEnd()) {
        // The cache is emptied whole once it has passed 256 patterns. This, or the insert below,
        // can invalidate a reference handed out earlier, so a caller must be done with one pattern
        // before it asks for the next, as find_term_matches is.
        if (cache.size() > 256)
            cache.clear();
        // The term is escaped so that its characters are matched literally. The Unicode option
        // makes the word boundaries and the case folding work for letters beyond ASCII too.
        found = cache.insert(
            term, QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(term) +
                                         QStringLiteral("\\b"),
                                     QRegularExpression::CaseInsensitiveOption |
                                         QRegularExpression::UseUnicodePropertiesOption));
    }
    return *found;
}

// Collects the hits term by term, so the result is not in text order and may overlap;
// merge_matches has to run before highlighted_range can use it.
std::vector<TermMatch> find_term_matches(const QString& plain, const QStringList& terms) {
    std::vector<TermMatch> matches;
    for (int term_pos = 0; term_pos < terms.size(); ++term_pos) {
        // An empty term would leave only two word boundaries as its pattern. It is passed over but
        // still counts in term_pos, so the terms after it keep their colours.
        if (terms[term_pos].isEmpty())
            continue;
        const QRegularExpression& pattern = term_pattern(terms[term_pos]);
        auto it = pattern.globalMatch(plain);
        while (it.hasNext()) {
            const auto match = it.next();
            if (match.capturedLength() > 0)
                matches.push_back({match.capturedStart(), match.capturedEnd(), term_pos});
        }
    }
    return matches;
}

// Overlaps merge into the match that starts first; touching matches stay apart.
std::vector<TermMatch> merge_matches(std::vector<TermMatch> matches) {
    // The merge below compares each match only with the last one kept, which works only in order
    // of start. Of two matches with the same start the shorter comes first and gives the colour:
    // for terms {"nuclear war", "nuclear"} the text "nuclear war" has [0,11) at position 0 and
    // [0,7) at position 1, and merges to [0,11) at position 1.
    std::sort(matches.begin(), matches.end(), [](const TermMatch& a, const TermMatch& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        return a.term_pos < b.term_pos;
    });
    std::vector<TermMatch> merged;
    for (const TermMatch& match : matches) {
        // With "<" a match that starts right where the last one ends begins an entry of its own.
        // The larger end is kept because a later match may lie wholly inside the earlier one.
        if (!merged.empty() && match.start < merged.back().end)
            merged.back().end = std::max(merged.back().end, match.end);
        else
            merged.push_back(match);
    }
    return merged;
}

// The HTML of plain[begin, end) with the parts inside `matches` marked, or
// nothing when no match reaches into the range.
std::optional<QString> highlighted_range(const QString& plain, qsizetype begin, qsizetype end,
                                         const std::vector<TermMatch>& matches) {
    QString out;
    qsizetype at = begin;
    for (const TermMatch& match : matches) {
        // Cuts the match to the part of the range not yet written. A match outside the range ends
        // up with from >= to and is skipped; one that crosses an edge is marked up to that edge.
        const qsizetype from = std::max(match.start, at);
        const qsizetype to = std::min(match.end, end);
        if (from >= to)
            continue;
        // The seventh term and those after it share class 5.
        const int css_index = std::min(match.term_pos, kLastSearchClass);
        out += escape_html_strict(QStringView(plain).sliced(at, from - at)) +
               QStringLiteral("<span class=\"search-hl-") + QString::number(css_index) +
               QStringLiteral("\">") +
               escape_html_strict(QStringView(plain).sliced(from, to - from)) +
               QStringLiteral("</span>");
        at = to;
    }
    // A marked part is never empty, so `at` still at `begin` means nothing was marked. The caller
    // then keeps its own escaped text, in which quotes may be written differently from
    // escape_html_strict.
    if (at == begin)
        return std::nullopt;
    return out + escape_html_strict(QStringView(plain).sliced(at, end - at));
}

// `inner` goes in as it is, so it must already be HTML.
QString span(const char* css_class, const QString& inner) {
    return QStringLiteral("<span class=\"") + QLatin1String(css_class) + QStringLiteral("\">") +
           inner + QStringLiteral("</span>");
}

QString css_rule(const char* selector, const QStringList& declarations) {
    QString rule = QLatin1String(selector) + QStringLiteral(" {\n");
    for (const QString& declaration : declarations)
        rule += QStringLiteral("  ") + declaration + QStringLiteral(";\n");
    return rule + QStringLiteral("}\n");
}

QString pt(int size) {
    return QString::number(size) + QStringLiteral("pt");
}

} // namespace

// Matching on the escaped text would let a term such as "amp" hit the inside of "&amp;", so the
// positions are taken in the unescaped text. Without a match the input comes back unchanged.
QString apply_search_highlight_html(const QString& escaped_text, const QStringList& terms) {
    if (terms.isEmpty())
        return escaped_text;
    const QString plain = unescape_references(escaped_text);
    const std::vector<TermMatch> matches = merge_matches(find_term_matches(plain, terms));
    return highlighted_range(plain, 0, plain.size(), matches).value_or(escaped_text);
}

QString build_body_span_html(const QString& escaped_text, FormatSet formats,
                             const QStringList& terms) {
    return wrap_body_formats(apply_search_highlight_html(escaped_text, terms), formats);
}

QString wrap_body_formats(QString html, FormatSet formats) {
    FormatSet shown = formats;
    if (shown.has(Format::italic)) {
        // Verbatim's emphasis often arrives as italic; it is shown as emphasis.
        FormatSet without_italic;
        // Only the formats listed here are carried over when italic is replaced, so a new Format
        // that should survive beside italic has to be added to the list.
        for (Format format : {Format::bold, Format::underline, Format::mark, Format::analytic})
            if (shown.has(format))
                without_italic.add(format);
        without_italic.add(Format::bold);
        without_italic.add(Format::underline);
        shown = without_italic;
    }
    const bool emphasis = shown.has(Format::bold);
    const bool underline = shown.has(Format::underline);
    const bool mark = shown.has(Format::mark);
    // The spans are wrapped from the inside out, so the highlight has to come first. Italic with
    // mark becomes pmd-emphasis around pmd-highlight.
    if (mark)
        html = span("pmd-highlight", html);
    // Bold with underline gets the emphasis span alone, since the pmd-emphasis rule underlines by
    // itself.
    if (underline && !emphasis)
        html = span("pmd-underline", html);
    if (emphasis)
        html = span("pmd-emphasis", html);
    // Reached with no format or with analytic alone; analytic has no span class of its own.
    if (!emphasis && !underline && !mark)
        html = span("pmd-plain", html);
    return html;
}

QString preview_css(const PreviewSettings& s) {
    const PreviewSettings& defaults = preview_defaults();
    const QString fg = css_color(s.pane_fg, defaults.pane_fg);
    const QString bg = css_color(s.pane_bg, defaults.pane_bg);
    QString font = s.font;
    // The name is put between single quotes inside a style element: a quote would end the name
    // early, and "<" could start the tag that closes the element.
    font.remove(QLatin1Char('\'')).remove(QLatin1Char('<')).remove(QLatin1Char('>'));

    QStringList emphasis;
    if (s.emphasis_bold)
        emphasis << QStringLiteral("font-weight: bold");
    emphasis << QStringLiteral("font-size: ") + pt(s.size_emphasis)
             << QStringLiteral("text-decoration: underline");
    if (s.emphasis_box)
        emphasis << QStringLiteral("border: 2px solid ") + fg << QStringLiteral("padding: 0 1px");

    QString css;
    css += css_rule("body", {QStringLiteral("font-family: '") + font + QStringLiteral("', ") +
                                 defaults.font + QStringLiteral(", sans-serif"),
                             QStringLiteral("font-size: ") + pt(s.size_normal),
                             QStringLiteral("color: ") + fg, QStringLiteral("background: ") + bg,
                             QStringLiteral("margin: 12px"), QStringLiteral("padding: 0"),
                             QStringLiteral("line-height: 1.4")});
    css +=
        css_rule("h4.pmd-tag", {QStringLiteral("font-size: ") + pt(s.size_tag),
                                QStringLiteral("font-weight: bold"),
                                QStringLiteral("margin: 0 0 4px 0"), QStringLiteral("padding: 0")});
    css += css_rule("p.pmd-analytic-tag",
                    {QStringLiteral("font-size: ") + pt(s.size_tag),
                     QStringLiteral("font-weight: bold"),
                     QStringLiteral("color: ") + css_color(s.maroon, defaults.maroon),
                     QStringLiteral("margin: 0 0 4px 0")});
    css += css_rule("p.pmd-cite-para", {QStringLiteral("font-size: ") + pt(s.size_normal),
                                        QStringLiteral("margin: 2px 0")});
    css += css_rule("span.pmd-cite", {QStringLiteral("font-size: ") + pt(s.size_cite),
                                      QStringLiteral("font-weight: bold")});
    css += css_rule("p.pmd-card-body", {QStringLiteral("font-size: ") + pt(s.size_normal),
                                        QStringLiteral("margin: 2px 0")});
    css += css_rule("span.pmd-underline", {QStringLiteral("text-decoration: underline"),
                                           QStringLiteral("font-size: ") + pt(s.size_underline)});
    css += css_rule("span.pmd-emphasis", emphasis);
    css += css_rule("span.pmd-highlight",
                    {QStringLiteral("background-color: ") +
                         css_color(s.highlight_color, defaults.highlight_color),
                     QStringLiteral("color: black"), QStringLiteral("text-decoration: underline")});
    css += css_rule("span.pmd-plain", {QStringLiteral("font-size: 8pt")});
    // A rule is written for every class number even when fewer colours are set: with three
    // colours, classes 3 to 5 repeat the third. With an empty list, value(-1) gives an empty
    // string and css_color falls back to the last default colour.
    for (int css_index = 0; css_index <= kLastSearchClass; ++css_index) {
        const QString colour =
            css_index < s.search_highlight_colors.size()
                ? s.search_highlight_colors[css_index]
                : s.search_highlight_colors.value(s.search_highlight_colors.size() - 1);
        css += QStringLiteral(".search-hl-") + QString::number(css_index) +
               QStringLiteral(" { background-color: ") +
               css_color(colour, defaults.search_highlight_colors.last()) +
               QStringLiteral("; color: black; text-decoration: inherit; }\n");
    }
    // This rule wins over the next one although it stands first, because its selector names one
    // class more. The remaining paragraphs become inline and run on as one text.
    css += css_rule(".read-mode .pmd-card-body.no-highlight", {QStringLiteral("display: none")});
    css += css_rule(".read-mode .pmd-card-body",
                    {QStringLiteral("display: inline"), QStringLiteral("margin: 0")});
    return css;
}

namespace {

QString tag_element(const SearchResult& result, const QStringList& terms) {
    // The order matters: Markdown is stripped from the raw header, the rest is escaped, and the
    // marking spans come last so that they are not escaped themselves.
    const QString tag = apply_search_highlight_html(
        escape_html_text(strip_markdown_formatting(result.display_header)), terms);
    const bool analytic = result.full_section_text.contains(QLatin1String("{.Analytic}")) ||
                          result.full_section_text.contains(QLatin1String("{.analytic}"));
    if (analytic)
        return QStringLiteral("<p class=\"pmd-analytic-tag\">") + tag + QStringLiteral("</p>");
    return QStringLiteral("<h4 class=\"pmd-tag\">") + tag + QStringLiteral("</h4>");
}

// Empty when the card has no citation at all. In read mode only the bold
// pieces (author and year) stay.
QString citation_element(const SearchResult& result, const QStringList& terms, bool read_mode) {
    // No value means no citation and no element. A citation without bold pieces still gives its
    // paragraph in read mode, only empty.
    const std::optional<QList<CitationPiece>> pieces = read_card_citation(result);
    if (!pieces)
        return {};
    QString html = QStringLiteral("<p class=\"pmd-cite-para\">");
    for (const CitationPiece& piece : *pieces) {
        const QString text = apply_search_highlight_html(escape_html_text(piece.text), terms);
        if (piece.bold)
            html += span("pmd-cite", text);
        else if (!read_mode)
            html += text;
    }
    return html + QStringLiteral("</p>");
}

// The spans of a paragraph as shown. A term is matched across the whole
// paragraph, so a word whose formatting changes inside it ("**nuc**lear") is
// still found; each span then marks its own part of the match.
QString paragraph_html(const QList<Span>& spans, const QStringList& terms) {
    QString plain;
    QList<QString> escaped;
    for (const Span& piece : spans) {
        escaped.append(escape_html_text(piece.text));
        // Built from the escaped pieces by the same unescaping that measures the lengths below, so
        // the offsets of the spans and the positions of the matches agree.
        plain += unescape_references(escaped.back());
    }
    const std::vector<TermMatch> matches =
        terms.isEmpty() ? std::vector<TermMatch>() : merge_matches(find_term_matches(plain, terms));
    QString html;
    qsizetype offset = 0;
    for (qsizetype piece = 0; piece < spans.size(); ++piece) {
        const qsizetype length = unescape_references(escaped[piece]).size();
        // For the spans "nuc" and "lear" and the term "nuclear" the match is [0,7). The first span
        // covers [0,3) and the second [3,7), and each wraps its part in a search span of the same
        // class.
        const QString inner =
            highlighted_range(plain, offset, offset + length, matches).value_or(escaped[piece]);
        html += wrap_body_formats(inner, spans[piece].formats);
        offset += length;
    }
    return html;
}

// Read mode keeps the highlighted spans and turns each run of anything else
// into a single space.
QString read_mode_paragraph(const QList<Span>& spans, const QStringList& terms) {
    // With marked spans a, b and c, the sequence plain, a, b, plain, plain, c gives " ab c": the
    // first plain span after a run writes the run and one space, and the next adds nothing. Terms
    // are matched within one run, so no match reaches across a gap.
    QString html;
    QList<Span> run; // highlighted spans next to each other
    bool gap_written = false;
    for (const Span& piece : spans) {
        if (piece.formats.has(Format::mark)) {
            run.append(piece);
            gap_written = false;
        } else if (!gap_written) {
            html += paragraph_html(run, terms) + QLatin1Char(' ');
            run.clear();
            gap_written = true;
        }
    }
    // A paragraph that ends in highlighted text still has its last run waiting here.
    return html + paragraph_html(run, terms);
}

QString full_paragraph(const QList<Span>& spans, const QStringList& terms) {
    return paragraph_html(spans, terms);
}

QStringList body_elements(const SearchResult& result, const QStringList& terms, bool read_mode) {
    const CardBody body = read_card_body(result);
    // When the body has no highlight markup, read mode leaves it in full, since otherwise nothing
    // of it would be shown.
    const bool body_read_mode = read_mode && body.has_highlight_markup;
    QStringList elements;
    for (const QList<Span>& spans : body.paragraphs) {
        const bool has_highlight = std::any_of(
            spans.begin(), spans.end(), [](const Span& s) { return s.formats.has(Format::mark); });
        // A hidden paragraph is still written out in full. Only the no-highlight rule under the
        // read-mode body class keeps it from showing.
        const bool hidden = body_read_mode && !has_highlight;
        const QString inner = body_read_mode && has_highlight ? read_mode_paragraph(spans, terms)
                                                              : full_paragraph(spans, terms);
        elements << (hidden ? QStringLiteral("<p class=\"pmd-card-body no-highlight\">")
                            : QStringLiteral("<p class=\"pmd-card-body\">")) +
                        inner + QStringLiteral("</p>");
    }
    return elements;
}

} // namespace

QString build_preview_html(const SearchResult& result, const PreviewSettings& settings,
                           const QStringList& terms, bool read_mode) {
    QStringList elements{tag_element(result, terms)};
    // Gets the switch itself, not the test for "{.mark}" below, so in read mode the citation
    // shrinks even for a card whose body stays in full.
    const QString citation = citation_element(result, terms, read_mode);
    if (!citation.isEmpty())
        elements << citation;
    elements << body_elements(result, terms, read_mode);
    // The read-mode class turns on the rules that hide paragraphs and join the others, so it is
    // set only when the section text holds a highlight marker.
    const bool read_mode_body =
        read_mode && result.full_section_text.contains(QLatin1String("{.mark}"));
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head><style>") + preview_css(settings) +
           QStringLiteral("</style></head>\n") +
           (read_mode_body ? QStringLiteral("<body class=\"read-mode\">")
                           : QStringLiteral("<body>")) +
           QLatin1Char('\n') + elements.join(QLatin1Char('\n')) +
           QStringLiteral("\n</body>\n</html>");
}

} // namespace tolvaris
