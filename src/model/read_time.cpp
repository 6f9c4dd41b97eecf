/*
 * Turns a stored card into a spoken word count, and a count into seconds and display text.
 * card_read_words gathers the marked spans of the paragraphs after heading and citation, and falls
 * back to the body text when they hold no countable word. read_seconds applies a speaking rate,
 * which checked_words_per_minute can vet beforehand.
 */
#include "model/read_time.h"

#include "model/markdown_text.h"
#include "model/span_parser.h"

#include <QStringList>

namespace tolvaris {

int spoken_word_count(QStringView text) {
    int words = 0;
    bool in_token = false;
    // Set once the current token has scored, so "well-known" adds one word and a surrogate pair is
    // not counted twice.
    bool counted = false;
    for (qsizetype pos = 0; pos < text.size(); ++pos) {
        const QChar unit = text.at(pos);
        if (unit.isSpace()) {
            in_token = false;
            continue;
        }
        if (!in_token) {
            in_token = true;
            counted = false;
        }
        // Surrogate pairs are letters of scripts beyond U+FFFF; count them.
        if (!counted && (unit.isLetterOrNumber() || unit.isSurrogate())) {
            ++words;
            counted = true;
        }
    }
    return words;
}

int card_read_words(const QString& section_markdown, const QString& citation_text,
                    const QString& body_text) {
    const QString prepared = prepare_section_text(section_markdown);
    if (prepared.contains(QLatin1String("{.mark}"))) {
        // The text read mode shows: highlighted runs as written, a gap for
        // every stretch of other text and between paragraphs.
        QString spoken;
        // One parser serves all paragraphs; its views go stale when the next text is set, so their
        // characters are copied into `spoken` at once.
        MarkdownSpanParser parser;
        const QStringList paragraphs = skip_header_and_citation(normalize_md_paragraphs(prepared),
                                                                clean_citation(citation_text));
        for (const QString& paragraph : paragraphs) {
            parser.set_text(paragraph);
            for (const SpanView& span : parser.parse_views()) {
                if (span.formats.has(Format::mark))
                    spoken += span.text;
                else
                    spoken += QLatin1Char(' ');
            }
            spoken += QLatin1Char(' ');
        }
        // Highlighting of nothing readable (a marked dash) reads as none.
        if (const int words = spoken_word_count(spoken); words > 0)
            return words;
    }
    return spoken_word_count(body_text);
}

int read_seconds(int words, int words_per_minute) {
    if (words <= 0 || words_per_minute <= 0)
        return 0;
    // Adding half the divisor rounds to nearest, and the doubling keeps that half whole for odd
    // rates: 180 words at 250 give 21850 / 500 = 43.
    return static_cast<int>((static_cast<qint64>(words) * 60 * 2 + words_per_minute) /
                            (2 * static_cast<qint64>(words_per_minute)));
}

QString read_time_text(int seconds) {
    const int clamped = seconds < 0 ? 0 : seconds;
    // Minutes do not roll over into hours: 3600 gives "60:00".
    return QStringLiteral("%1:%2").arg(clamped / 60).arg(clamped % 60, 2, 10, QLatin1Char('0'));
}

QString read_time_tooltip(int words, int words_per_minute) {
    return QStringLiteral("%1 %2 at %3 wpm")
        .arg(words)
        .arg(words == 1 ? QStringLiteral("word") : QStringLiteral("words"))
        .arg(words_per_minute);
}

std::optional<int> checked_words_per_minute(int words_per_minute) {
    // Both limits are accepted; rates beyond them are refused, not clamped.
    if (words_per_minute < kMinWordsPerMinute || words_per_minute > kMaxWordsPerMinute)
        return std::nullopt;
    return words_per_minute;
}

} // namespace tolvaris
