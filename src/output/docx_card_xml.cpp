#include "output/docx_card_xml.h"

#include "model/markdown_text.h"
#include "model/span_parser.h"
#include "output/card_walk.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace tolvaris {

namespace {

// Word's highlight colours (w:highlight values) by hue, each in a bright and
// a dark form. White is left out: a white highlight is no highlight to any
// reader.
struct WordHue {
    int degrees;
    const char* bright;
    const char* dark;
};
constexpr std::array<WordHue, 6> kWordHues = {{
    {0, "red", "darkRed"},
    {60, "yellow", "darkYellow"},
    {120, "green", "darkGreen"},
    {180, "cyan", "darkCyan"},
    {240, "blue", "darkBlue"},
    {300, "magenta", "darkMagenta"},
}};
constexpr std::array<const char*, 15> kWordHighlightNames = {
    "yellow",  "green",      "cyan",     "magenta",   "blue",
    "red",     "darkBlue",   "darkCyan", "darkGreen", "darkMagenta",
    "darkRed", "darkYellow", "darkGray", "lightGray", "black"};

// A colour brighter than this (of 255) takes the bright form of its hue.
constexpr int kBrightFloor = 160;
// Below this saturation (of 100) a colour is a grey.
constexpr int kGreyCeiling = 20;

// "#RRGGBB" or "#RGB" as red, green and blue; absent for anything else.
std::optional<std::array<int, 3>> parse_hex_color(const QString& color) {
    if (!color.startsWith(QLatin1Char('#')))
        return std::nullopt;
    QString digits = color.mid(1);
    if (digits.size() == 3)
        digits = QString(digits[0]) + digits[0] + digits[1] + digits[1] + digits[2] + digits[2];
    if (digits.size() != 6)
        return std::nullopt;
    std::array<int, 3> rgb{};
    for (int channel = 0; channel < 3; ++channel) {
        bool ok = false;
        rgb[channel] = digits.mid(channel * 2, 2).toInt(&ok, 16);
        if (!ok)
            return std::nullopt;
    }
    return rgb;
}

// The Word colour of the same hue, bright or dark by the colour's value; a
// grey by its value. Pale colours keep their hue: a pastel yellow is yellow.
const char* nearest_word_highlight(const std::array<int, 3>& rgb) {
    const auto [red, green, blue] = rgb;
    const int high = std::max({red, green, blue});
    const int low = std::min({red, green, blue});
    if (high == 0 || (high - low) * 100 < kGreyCeiling * high)
        return high > kBrightFloor ? "lightGray" : high > 76 ? "darkGray" : "black";
    const double range = high - low;
    double hue = 0;
    if (high == red)
        hue = 60.0 * ((green - blue) / range);
    else if (high == green)
        hue = 60.0 * ((blue - red) / range) + 120.0;
    else
        hue = 60.0 * ((red - green) / range) + 240.0;
    if (hue < 0)
        hue += 360.0;
    const WordHue* nearest = &kWordHues[0];
    double nearest_distance = 360.0;
    for (const WordHue& word_hue : kWordHues) {
        const double apart = std::abs(hue - word_hue.degrees);
        const double distance = std::min(apart, 360.0 - apart);
        if (distance < nearest_distance) {
            nearest_distance = distance;
            nearest = &word_hue;
        }
    }
    return high > kBrightFloor ? nearest->bright : nearest->dark;
}

// Text for a w:t element: markup characters escaped, line ends and tabs made
// spaces, and the characters XML 1.0 forbids left out.
void append_text(QByteArray& out, QStringView text) {
    QString escaped;
    escaped.reserve(text.size());
    for (QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (unit == u'&')
            escaped += QLatin1String("&amp;");
        else if (unit == u'<')
            escaped += QLatin1String("&lt;");
        else if (unit == u'>')
            escaped += QLatin1String("&gt;");
        else if (unit == u'\t' || unit == u'\r' || unit == u'\n')
            escaped += QLatin1Char(' ');
        else if (unit < 0x20 || unit == 0xFFFE || unit == 0xFFFF)
            continue;
        else
            escaped += ch;
    }
    out += escaped.toUtf8();
}

void append_run(QByteArray& out, const QByteArray& run_props, QStringView text) {
    out += "<w:r>";
    if (!run_props.isEmpty())
        out += "<w:rPr>" + run_props + "</w:rPr>";
    out += "<w:t xml:space=\"preserve\">";
    append_text(out, text);
    out += "</w:t></w:r>";
}

QByteArray style_ref(const char* element, const QString& style_id) {
    QByteArray ref = "<w:";
    ref += element;
    ref += " w:val=\"";
    append_text(ref, style_id);
    ref += "\"/>";
    return ref;
}

QString without_carriage_returns(QString text) {
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// Pandoc's markdown spells typographic characters in ASCII and escapes the
// ASCII characters that were typed as such: "--" is an en dash, "---" an em
// dash, "..." an ellipsis, a bare quote a curly one, while "\\-" and "\\""
// are a hyphen and a straight quote. Written back into a document, the
// characters are restored; escapes are kept for the section reading to undo.
QString typographic_text(const QString& markdown) {
    QString out;
    out.reserve(markdown.size());
    const qsizetype size = markdown.size();
    for (qsizetype pos = 0; pos < size;) {
        const QChar ch = markdown[pos];
        if (ch == u'\\' && pos + 1 < size) {
            out += ch;
            out += markdown[pos + 1];
            pos += 2;
            continue;
        }
        if (ch == u'-') {
            qsizetype end = pos;
            while (end < size && markdown[end] == u'-')
                ++end;
            const qsizetype run = end - pos;
            out += run == 2   ? QString(QChar(0x2013))
                   : run == 3 ? QString(QChar(0x2014))
                              : markdown.mid(pos, run);
            pos = end;
            continue;
        }
        if (ch == u'.' && QStringView(markdown).mid(pos, 3) == u"...") {
            out += QChar(0x2026);
            pos += 3;
            continue;
        }
        if (ch == u'"' || ch == u'\'') {
            // Opening after a space, an opening bracket, a dash or the start,
            // when a word follows; closing (or an apostrophe) otherwise.
            const QChar before = pos == 0 ? QChar(u' ') : markdown[pos - 1];
            const QChar after = pos + 1 < size ? markdown[pos + 1] : QChar(u' ');
            const bool opening =
                (before.isSpace() || QStringView(u"([{*_/\u2013\u2014-").contains(before)) &&
                !after.isSpace();
            if (ch == u'"')
                out += QChar(opening ? 0x201C : 0x201D);
            else
                out += QChar(opening ? 0x2018 : 0x2019);
            ++pos;
            continue;
        }
        out += ch;
        ++pos;
    }
    return out;
}

QString comparable(const QString& markdown) {
    return strip_markdown_formatting(markdown).toLower().simplified();
}

// The body paragraphs of a card, as markdown ready for the span parser: every
// block of its section after the tag except the citation block, the one card
// extraction takes (the first block holding "**", else the first), wherever
// it stands. The walk the clipboard outputs share leaves a citation that
// follows another block in the body; written into a document, that would
// give the card its citation twice.
QStringList body_paragraphs(const SearchResult& card) {
    const QStringList lines = normalize_md_paragraphs(card.full_section_text);
    QStringList blocks;
    bool in_card = false;
    for (const QString& line : lines) {
        if (!in_card) {
            in_card = is_heading_start(line);
            continue;
        }
        if (!line.trimmed().isEmpty())
            blocks.append(line);
    }
    qsizetype citation = -1;
    for (qsizetype idx = 0; idx < blocks.size() && citation < 0; ++idx) {
        if (blocks[idx].contains(QLatin1String("**")))
            citation = idx;
    }
    if (citation < 0 && !blocks.isEmpty())
        citation = 0;
    const QString cited =
        comparable(card.citation_md.isEmpty() ? card.citation_text : card.citation_md);
    if (citation >= 0 && !cited.isEmpty() && comparable(blocks[citation]) == cited)
        blocks.removeAt(citation);
    QStringList paragraphs;
    for (const QString& block : blocks)
        paragraphs.append(prepare_section_text(typographic_text(block)));
    return paragraphs;
}

class CardXmlWriter {
public:
    CardXmlWriter(QByteArray& out, const DocxCardStyles& styles, const QString& highlight)
        : out_(out), styles_(styles) {
        if (!highlight.isEmpty())
            highlight_ = "<w:highlight w:val=\"" + highlight.toLatin1() + "\"/>";
    }

    void write(const SearchResult& card) {
        SearchResult typographic = card;
        typographic.display_header = typographic_text(card.display_header);
        typographic.citation_md = typographic_text(card.citation_md);
        write_tag(typographic);
        write_citation(typographic);
        for_each_paragraph_spans(body_paragraphs(card), [this](std::span<const SpanView> spans) {
            write_body_paragraph(spans);
        });
    }

private:
    void write_tag(const SearchResult& card) {
        if (styles_.tag.isEmpty())
            out_ += "<w:p><w:pPr><w:outlineLvl w:val=\"3\"/></w:pPr>";
        else
            out_ += "<w:p><w:pPr>" + style_ref("pStyle", styles_.tag) + "</w:pPr>";
        const QString tag = strip_markdown_formatting(card.display_header).trimmed();
        if (!tag.isEmpty())
            append_run(out_, styles_.tag.isEmpty() ? QByteArray("<w:b/><w:sz w:val=\"26\"/>") : "",
                       tag);
        out_ += "</w:p>";
    }

    void write_citation(const SearchResult& card) {
        const std::optional<QList<CitationPiece>> pieces = read_card_citation(card);
        if (!pieces)
            return;
        const QByteArray cite = styles_.cite.isEmpty() ? QByteArray("<w:b/><w:sz w:val=\"26\"/>")
                                                       : style_ref("rStyle", styles_.cite);
        out_ += "<w:p>";
        for (const CitationPiece& piece : *pieces)
            append_run(out_, piece.bold ? cite : QByteArray(),
                       without_carriage_returns(piece.text));
        out_ += "</w:p>";
    }

    // Bold text takes the emphasis style, underlined text the underline
    // style, plain text 8 points; italic and the highlight are added to the
    // run. Property elements keep the order Word's schema gives them.
    QByteArray run_props(FormatSet formats) const {
        QByteArray props;
        const bool bold = formats.has(Format::bold);
        const bool underline = !bold && formats.has(Format::underline);
        if (bold && !styles_.emphasis.isEmpty())
            props += style_ref("rStyle", styles_.emphasis);
        else if (underline && !styles_.underline.isEmpty())
            props += style_ref("rStyle", styles_.underline);
        if (bold && styles_.emphasis.isEmpty())
            props += "<w:b/>";
        if (formats.has(Format::italic))
            props += "<w:i/>";
        if (!bold && !underline && !formats.has(Format::italic))
            props += "<w:sz w:val=\"16\"/>";
        if (formats.has(Format::mark))
            props += highlight_;
        if ((bold && styles_.emphasis.isEmpty()) || (underline && styles_.underline.isEmpty()))
            props += "<w:u w:val=\"single\"/>";
        return props;
    }

    void write_body_paragraph(std::span<const SpanView> spans) {
        bool has_text = false;
        for (const SpanView& span : spans)
            has_text = has_text || !span.text.trimmed().isEmpty();
        if (!has_text)
            return;
        out_ += "<w:p>";
        for (const SpanView& span : spans)
            append_run(out_, run_props(span.formats), span.text);
        out_ += "</w:p>";
    }

    QByteArray& out_;
    const DocxCardStyles& styles_;
    QByteArray highlight_;
};

} // namespace

std::optional<QString> word_highlight_name(const QString& color) {
    const QString wanted = color.trimmed();
    for (const char* name : kWordHighlightNames) {
        if (wanted.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(name);
    }
    const std::optional<std::array<int, 3>> rgb = parse_hex_color(wanted);
    if (!rgb)
        return std::nullopt;
    return QString::fromLatin1(nearest_word_highlight(*rgb));
}

QByteArray build_docx_cards_xml(const QList<SearchResult>& cards, const DocxCardStyles& styles,
                                const QString& highlight) {
    QByteArray out;
    CardXmlWriter writer(out, styles, highlight);
    for (const SearchResult& card : cards)
        writer.write(card);
    return out;
}

} // namespace tolvaris
