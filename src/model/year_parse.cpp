#include "model/year_parse.h"

#include <QDate>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

namespace tolvaris {

namespace {

// 0 means "not read yet"; the first reader stores the clock's year and every
// later reader sees that value, so a run that crosses New Year keeps its year.
std::atomic<int> current_year_value{0};

int current_two_digit_year() {
    return current_year() % 100;
}

bool is_plausible_year(int year) {
    return year >= 1900 && year <= current_year() + 1;
}

// Compiles (and JIT-compiles) up front: a pattern shared between threads is
// then only read while matching.
QRegularExpression compiled(const char* pattern,
                            QRegularExpression::PatternOptions extra_options = {}) {
    QRegularExpression re(QString::fromUtf8(pattern),
                          QRegularExpression::UseUnicodePropertiesOption | extra_options);
    Q_ASSERT_X(re.isValid(), "year_parse", pattern);
    re.optimize();
    return re;
}

// Numeric value of a run of Unicode decimal digits ("١٩" is 19).
int digits_value(QStringView digits) {
    int value = 0;
    for (qsizetype pos = 0; pos < digits.size(); ++pos) {
        char32_t code_point = digits[pos].unicode();
        if (digits[pos].isHighSurrogate() && pos + 1 < digits.size() &&
            digits[pos + 1].isLowSurrogate()) {
            code_point = QChar::surrogateToUcs4(digits[pos], digits[pos + 1]);
            ++pos;
        }
        value = value * 10 + std::max(0, QChar::digitValue(code_point));
    }
    return value;
}

qsizetype code_point_count(QStringView text) {
    qsizetype count = text.size();
    for (qsizetype pos = 0; pos + 1 < text.size(); ++pos) {
        if (text[pos].isHighSurrogate() && text[pos + 1].isLowSurrogate())
            --count;
    }
    return count;
}

// Every year form holds a digit; a text without one is settled at once. A
// surrogate pair may be a digit outside the BMP, so it counts as one.
bool may_hold_digit(QStringView text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar ch) { return ch.isDigit() || ch.isHighSurrogate(); });
}

// Whitespace as the patterns' \s sees it (tab, line feed, vertical tab, form
// feed, carriage return and every separator), so scans and patterns agree.
bool is_pattern_space(QChar ch) {
    const char16_t code = ch.unicode();
    if (code >= 0x09 && code <= 0x0d)
        return true;
    const QChar::Category category = ch.category();
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// Part of a text up to its first access keyword ("accessed 5/6/2024" and
// everything after it is never a publication date). Keywords count in any
// letter case and inside longer words ("Doane" holds "doa"). A scan: the
// caseless five-way pattern was the slowest step of the parser.
QString before_access_keyword(const QString& text) {
    static constexpr QStringView kKeywords[] = {u"accessed", u"retrieved", u"date of access",
                                                u"doa", u"downloaded"};
    const QStringView view(text);
    for (qsizetype pos = 0; pos + 2 < view.size(); ++pos) {
        // The first two letters of every keyword ("ac", "re", "da", "do") have
        // no non-ASCII case variant, so an ASCII fold of them filters exactly.
        const char16_t first = view[pos].unicode() | 0x20;
        const char16_t second = view[pos + 1].unicode() | 0x20;
        if (!(first == u'a' && second == u'c') && !(first == u'r' && second == u'e') &&
            !(first == u'd' && (second == u'a' || second == u'o')))
            continue;
        for (QStringView keyword : kKeywords) {
            if (pos + keyword.size() <= view.size() &&
                view.sliced(pos, keyword.size()).compare(keyword, Qt::CaseInsensitive) == 0)
                return text.left(pos);
        }
    }
    return text;
}

bool contains_no_date_marker(const QString& text) {
    // The short form is lower case only so that initials such as "N.D." and the
    // "nd" of "and" or "2nd" do not count.
    static const QRegularExpression kNoDateRe =
        compiled(R"((?i:\bno date\b)|(?<!\w)n\.?\s?d\.?(?!\w))");
    return kNoDateRe.match(text).hasMatch();
}

int normalize_2digit_year(QStringView digits) {
    const int value = digits_value(digits);
    return value <= current_two_digit_year() ? 2000 + value : 1900 + value;
}

// Deletes attribute blocks ("{.mark}", "{.underline}") and every "*", "[" and
// "]". A "{." without a closing "}" is plain text. A scan into a buffer of the
// input's size: this runs on every citation, and a pattern replace or
// per-character appends cost several times as much.
QString strip_md_emphasis(const QString& text) {
    QString stripped(text.size(), Qt::Uninitialized);
    QChar* out = stripped.data();
    const QChar* const begin = text.constData();
    const QChar* const end = begin + text.size();
    for (const QChar* in = begin; in != end; ++in) {
        if (*in == u'*' || *in == u'[' || *in == u']')
            continue;
        if (*in == u'{' && in + 1 != end && in[1] == u'.') {
            const qsizetype close = text.indexOf(u'}', (in - begin) + 2);
            if (close >= 0) {
                in = begin + close;
                continue;
            }
        }
        *out++ = *in;
    }
    stripped.truncate(out - stripped.constData());
    return stripped;
}

// Replaces every "http://" or "https://" and the non-whitespace run after it
// by one space.
QString without_web_addresses(const QString& text) {
    QString result;
    bool found_any = false;
    qsizetype copied_up_to = 0;
    qsizetype search_from = 0;
    qsizetype start = 0;
    while ((start = text.indexOf(u'h', search_from)) >= 0) {
        const QStringView rest = QStringView(text).sliced(start);
        if (!rest.startsWith(u"http://") && !rest.startsWith(u"https://")) {
            search_from = start + 1;
            continue;
        }
        qsizetype end = start;
        while (end < text.size() && !is_pattern_space(text[end]))
            ++end;
        result += QStringView(text).sliced(copied_up_to, start - copied_up_to);
        result += QLatin1Char(' ');
        copied_up_to = search_from = end;
        found_any = true;
    }
    if (!found_any)
        return text;
    result += QStringView(text).sliced(copied_up_to);
    return result;
}

struct StrippedSegment {
    QString text;
    QList<int> date_years; // plausible years of full dates, in text order
};

// Removes web addresses, then numeric dates, each replaced by one space, and
// collects the plausible years of the dates.
StrippedSegment strip_dates_and_junk(const QString& text) {
    // The year group is optional: a bare month-day ("3/15") is removed too, so
    // that it is never read as a year or as part of one.
    static const QRegularExpression kDateRe =
        compiled(R"((?<!\d)\d{1,2}[-/]\d{1,2}(?:[-/](\d{2,4}))?(?!\d))");
    StrippedSegment result;
    const QString without_addresses = without_web_addresses(text);
    if (!without_addresses.contains(u'/') && !without_addresses.contains(u'-')) {
        result.text = without_addresses;
        return result;
    }

    result.text.reserve(without_addresses.size());
    qsizetype copied_up_to = 0;
    QRegularExpressionMatchIterator dates = kDateRe.globalMatch(without_addresses);
    while (dates.hasNext()) {
        const QRegularExpressionMatch date = dates.next();
        result.text += QStringView(without_addresses)
                           .sliced(copied_up_to, date.capturedStart() - copied_up_to);
        result.text += QLatin1Char(' ');
        copied_up_to = date.capturedEnd();
        if (date.hasCaptured(1)) {
            const QStringView year_group = date.capturedView(1);
            const int year = code_point_count(year_group) == 4 ? digits_value(year_group)
                                                               : normalize_2digit_year(year_group);
            if (is_plausible_year(year))
                result.date_years.append(year);
        }
    }
    result.text += QStringView(without_addresses).sliced(copied_up_to);
    return result;
}

// Runs of exactly four digits not preceded by "$" (money), in text order. A
// scan: every citation with a digit comes here, often twice.
QList<int> four_digit_years(const QString& text) {
    QList<int> years;
    const QStringView view(text);
    qsizetype pos = 0;
    while (pos < view.size()) {
        const qsizetype run_start = pos;
        qsizetype digit_count = 0;
        while (pos < view.size()) {
            const bool pair = view[pos].isHighSurrogate() && pos + 1 < view.size() &&
                              view[pos + 1].isLowSurrogate();
            const char32_t code_point =
                pair ? QChar::surrogateToUcs4(view[pos], view[pos + 1]) : view[pos].unicode();
            if (!QChar::isDigit(code_point))
                break;
            pos += pair ? 2 : 1;
            ++digit_count;
        }
        if (digit_count == 0) {
            ++pos;
            continue;
        }
        if (digit_count != 4 || (run_start > 0 && view[run_start - 1] == u'$'))
            continue;
        const int year = digits_value(view.sliced(run_start, pos - run_start));
        if (is_plausible_year(year))
            years.append(year);
    }
    return years;
}

// The number after an author token is an ordinal, a share or an amount, not a
// year, when the next few characters read "st", "th", "%", "million", ...
bool followed_by_non_year_word(const QString& text, qsizetype number_end) {
    static const QLatin1String kWords[] = {QLatin1String("st"),      QLatin1String("nd"),
                                           QLatin1String("rd"),      QLatin1String("th"),
                                           QLatin1String("%"),       QLatin1String("billion"),
                                           QLatin1String("million"), QLatin1String("trillion")};
    // The window is 12 code points long, whatever their UTF-16 length.
    qsizetype window_end = number_end;
    for (int code_points = 0; code_points < 12 && window_end < text.size(); ++code_points) {
        const bool pair = text[window_end].isHighSurrogate() && window_end + 1 < text.size() &&
                          text[window_end + 1].isLowSurrogate();
        window_end += pair ? 2 : 1;
    }
    qsizetype start = number_end;
    while (start < window_end && is_pattern_space(text[start]))
        ++start;
    const QStringView window = QStringView(text).sliced(start, window_end - start);
    return std::any_of(std::begin(kWords), std::end(kWords), [&](QLatin1String word) {
        return window.startsWith(word, Qt::CaseInsensitive);
    });
}

// A number right after "Vol.", "No.", "p.", "ed." and the like is a volume,
// issue, page or edition. No word boundary is needed: "March 14" ends in "ch".
bool preceded_by_junk_marker(const QString& text, qsizetype number_start) {
    static const QLatin1String kMarkers[] = {
        QLatin1String("no"),  QLatin1String("no."), QLatin1String("vol"), QLatin1String("vol."),
        QLatin1String("v."),  QLatin1String("p."),  QLatin1String("pp."), QLatin1String("pg"),
        QLatin1String("pg."), QLatin1String("ch"),  QLatin1String("ch."), QLatin1String("ed"),
        QLatin1String("ed."), QLatin1String("$"),   QLatin1String("#")};
    qsizetype end = number_start;
    while (end > 0 && is_pattern_space(text[end - 1]))
        --end;
    const QStringView before = QStringView(text).first(end);
    return std::any_of(std::begin(kMarkers), std::end(kMarkers), [&](QLatin1String marker) {
        return before.endsWith(marker, Qt::CaseInsensitive);
    });
}

void append_author_adjacent_years(const QString& text, bool allow_single_digit, QList<int>& years) {
    // The number must stand alone: not "2k", not one half of "14,15" or "2/18",
    // not the start of a longer number.
    static const QRegularExpression kTwoDigitsRe =
        compiled(R"((?:[A-Z][A-Za-z]+|al\.?)[\s,.]+(\d{2})(?![kK])(?![-/,\x{2019}]\d)(?!\d))");
    static const QRegularExpression kOneOrTwoDigitsRe =
        compiled(R"((?:[A-Z][A-Za-z]+|al\.?)[\s,.]+(\d{1,2})(?![kK])(?![-/,\x{2019}]\d)(?!\d))");
    const QRegularExpression& author_number_re =
        allow_single_digit ? kOneOrTwoDigitsRe : kTwoDigitsRe;
    // A rejected match still uses up its text: the iterator never revisits it.
    QRegularExpressionMatchIterator matches = author_number_re.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (followed_by_non_year_word(text, match.capturedEnd(1)) ||
            preceded_by_junk_marker(text, match.capturedStart(1)))
            continue;
        years.append(normalize_2digit_year(match.capturedView(1)));
    }
}

// Short forms: "'19", "2k19" and a number of one or two digits after an author.
QList<int> two_digit_years(const QString& text, bool allow_single_digit) {
    static const QRegularExpression kApostropheYearRe = compiled(R"(['\x{2019}](\d{2})(?!\d))");
    // "Y2K" is not a year; "2k", "2k3" and "2k13" are.
    static const QRegularExpression kTwoKRe = compiled(R"((?<![A-Za-z0-9])2[kK](\d{0,2})(?!\d))");
    QList<int> years;
    if (text.contains(u'\'') || text.contains(u'\u2019')) {
        QRegularExpressionMatchIterator apostrophes = kApostropheYearRe.globalMatch(text);
        while (apostrophes.hasNext())
            years.append(normalize_2digit_year(apostrophes.next().capturedView(1)));
    }
    if (text.contains(u"2k") || text.contains(u"2K")) {
        QRegularExpressionMatchIterator two_ks = kTwoKRe.globalMatch(text);
        while (two_ks.hasNext())
            years.append(2000 + digits_value(two_ks.next().capturedView(1)));
    }
    append_author_adjacent_years(text, allow_single_digit, years);
    return years;
}

// Takes the segment with its web addresses and dates already removed, so that
// a caller who needed the date years first does not strip twice.
std::optional<int> years_from_segment(const StrippedSegment& segment, bool allow_single_digit) {
    if (!may_hold_digit(segment.text))
        return segment.date_years.isEmpty() ? std::nullopt
                                            : std::optional<int>(segment.date_years.first());
    const QList<int> four_digit = four_digit_years(segment.text);
    if (!four_digit.isEmpty()) {
        // "Adams 2015 (..., updated 2020)": the year next to the author names the
        // edition cited, even when a later year appears.
        static const QRegularExpression kAuthorYearRe =
            compiled(R"((?:[A-Z][A-Za-z]+|al\.?)[\s,]+(\d{4}))");
        const QRegularExpressionMatch author_year = kAuthorYearRe.match(segment.text);
        if (author_year.hasMatch()) {
            const int year = digits_value(author_year.capturedView(1));
            if (is_plausible_year(year))
                return year;
        }
        return *std::max_element(four_digit.begin(), four_digit.end());
    }
    const QList<int> short_forms = two_digit_years(segment.text, allow_single_digit);
    if (!short_forms.isEmpty())
        return *std::max_element(short_forms.begin(), short_forms.end());
    if (!segment.date_years.isEmpty())
        return segment.date_years.first();
    return std::nullopt;
}

std::optional<int> years_from_segment(const QString& text, bool allow_single_digit) {
    return years_from_segment(strip_dates_and_junk(text), allow_single_digit);
}

// Every shortest text of at least one character between a "**" and the next
// "**", line breaks included. When no closing "**" follows one opening, none
// follows any later one either, so the scan stops there.
QStringList bold_spans(const QString& citation_md) {
    static constexpr QStringView kBold = u"**";
    QStringList spans;
    qsizetype search_from = 0;
    while (true) {
        const qsizetype open = citation_md.indexOf(kBold, search_from);
        if (open < 0)
            break;
        const qsizetype close = citation_md.indexOf(kBold, open + 3);
        if (close < 0)
            break;
        spans.append(citation_md.mid(open + 2, close - open - 2));
        search_from = close + 2;
    }
    return spans;
}

} // namespace

std::optional<int> parse_citation_year(const QString& citation_md) {
    if (citation_md.isEmpty())
        return std::nullopt;
    const QStringList bold = bold_spans(citation_md);
    // An author who marks the evidence undated in the bold short cite is
    // believed, whatever dates the long form carries.
    if (std::any_of(bold.begin(), bold.end(), contains_no_date_marker))
        return std::nullopt;

    const QString non_access = before_access_keyword(strip_md_emphasis(citation_md));
    const StrippedSegment dated = strip_dates_and_junk(non_access);
    if (!dated.date_years.isEmpty())
        return dated.date_years.first();

    // The bold short cite keeps its markup: it is read as written.
    for (const QString& span : bold) {
        if (const std::optional<int> year = years_from_segment(before_access_keyword(span), true))
            return year;
    }
    return years_from_segment(dated, false);
}

int current_year() {
    int year = current_year_value.load(std::memory_order_acquire);
    if (year != 0)
        return year;
    int expected = 0;
    const int now = QDate::currentDate().year();
    return current_year_value.compare_exchange_strong(expected, now, std::memory_order_acq_rel)
               ? now
               : expected;
}

void set_current_year_for_testing(int year) {
    current_year_value.store(year, std::memory_order_release);
}

} // namespace tolvaris
