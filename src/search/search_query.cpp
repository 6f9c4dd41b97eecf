#include "search/search_query.h"

#include <QSet>

#include <algorithm>
#include <vector>

#include <QRegularExpression>
#include <QStringDecoder>
#include <QVarLengthArray>

namespace tolvaris {

namespace {

// The splitting below is written out by hand rather than with regular
// expressions: compiling them cost more than parsing a query, at every start
// of the command-line tool. It keeps the rules they had. Operator words
// count only as whole words, in any letter case, with the word characters of
// term matching (letters, digits, '_'); white space is Unicode's separators,
// tab to carriage return, U+0085 and U+180E. A text that is no valid UTF-16
// (an unpaired surrogate) is not split at all, and holds no phrase.

// The code point at `pos` of valid UTF-16, and its length in code units.
char32_t code_point_at(QStringView text, qsizetype pos, qsizetype& units) {
    const QChar ch = text[pos];
    if (ch.isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(ch, text[pos + 1]);
    }
    units = 1;
    return ch.unicode();
}

// The code point that ends just before `pos` (above 0) of valid UTF-16.
char32_t code_point_before(QStringView text, qsizetype pos) {
    const QChar ch = text[pos - 1];
    if (ch.isLowSurrogate() && pos >= 2 && text[pos - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[pos - 2], ch);
    return ch.unicode();
}

bool is_split_space(char32_t code_point) {
    if ((code_point >= U'\t' && code_point <= U'\r') || code_point == 0x85 || code_point == 0x180E)
        return true;
    const QChar::Category category = QChar::category(code_point);
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// True when the lower-case ASCII operator `word` stands at `pos` as a whole
// word, in any letter case.
bool operator_word_at(QStringView text, qsizetype pos, QLatin1StringView word) {
    if (pos + word.size() > text.size())
        return false;
    for (qsizetype idx = 0; idx < word.size(); ++idx) {
        const char16_t unit = text[pos + idx].unicode();
        const char16_t lower = static_cast<char16_t>(word[idx].unicode());
        if (unit != lower && unit != lower - (u'a' - u'A'))
            return false;
    }
    if (pos > 0 && is_word_char(code_point_before(text, pos)))
        return false;
    qsizetype units = 0;
    const qsizetype end = pos + word.size();
    return end == text.size() || !is_word_char(code_point_at(text, end, units));
}

// The pieces of `text` between the whole-word operators `word` and, when
// `at_space`, between runs of white space; empty pieces included.
QStringList split_at_operator(const QString& text, QLatin1StringView word, bool at_space) {
    if (!QStringView(text).isValidUtf16())
        return {text};
    QStringList pieces;
    qsizetype start = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype units = 0;
        if (operator_word_at(text, pos, word)) {
            pieces.append(text.mid(start, pos - start));
            pos += word.size();
            start = pos;
        } else if (at_space && is_split_space(code_point_at(text, pos, units))) {
            pieces.append(text.mid(start, pos - start));
            while (pos < text.size() && is_split_space(code_point_at(text, pos, units)))
                pos += units;
            start = pos;
        } else {
            code_point_at(text, pos, units);
            pos += units;
        }
    }
    pieces.append(text.mid(start));
    return pieces;
}

// A double-quoted phrase: where it starts (at its opening quote) and ends
// (after its closing one).
struct QuotedSpan {
    qsizetype start = 0;
    qsizetype end = 0;
};

// The quoted phrases of `text` from left to right, each holding at least one
// character; a quote with no closing one opens nothing.
std::vector<QuotedSpan> quoted_spans(const QString& text) {
    std::vector<QuotedSpan> spans;
    if (!QStringView(text).isValidUtf16())
        return spans;
    qsizetype open = text.indexOf(QLatin1Char('"'));
    while (open >= 0) {
        const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
        if (close < 0)
            break;
        if (close == open + 1) { // "" holds nothing: the second quote may open one
            open = close;
            continue;
        }
        spans.push_back({open, close + 1});
        open = text.indexOf(QLatin1Char('"'), close + 1);
    }
    return spans;
}

// A phrase stands in the text as NUL "PH" number NUL while the operators are
// split: typed text never holds a NUL, and the marker holds neither white
// space nor an operator word.
QString phrase_marker(int phrase_no) {
    return QChar(u'\0') + QStringLiteral("PH") + QString::number(phrase_no) + QChar(u'\0');
}

const QRegularExpression& marker_finder() {
    static const QRegularExpression kPattern(QStringLiteral("\\x{0}PH(\\d+)\\x{0}"));
    return kPattern;
}

QString restore_phrases(const QString& piece, const QStringList& phrases) {
    if (!piece.contains(QChar(u'\0')))
        return piece;
    QString out;
    qsizetype last_end = 0;
    for (const QRegularExpressionMatch& match : marker_finder().globalMatch(piece)) {
        bool ok = false;
        const int phrase_no = match.captured(1).toInt(&ok);
        if (!ok || phrase_no < 0 || phrase_no >= phrases.size())
            continue;
        out += QStringView(piece).mid(last_end, match.capturedStart() - last_end);
        out += phrases.at(phrase_no);
        last_end = match.capturedEnd();
    }
    out += QStringView(piece).mid(last_end);
    return out;
}

} // namespace

bool is_word_char(char32_t code_point) {
    return code_point == U'_' || QChar::isLetterOrNumber(code_point);
}

bool is_word_char(QChar ch) {
    return is_word_char(static_cast<char32_t>(ch.unicode()));
}

QString join_search_box_text(const QString& box_text, const QString& hint_text) {
    const QString text = box_text.trimmed();
    if (text.isEmpty() || (!hint_text.isEmpty() && text == hint_text))
        return QString();
    QStringList segments;
    for (const QString& piece : text.split(QLatin1Char(';'))) {
        const QString segment = piece.trimmed();
        if (segment.isEmpty())
            continue;
        // Only the space character makes a phrase; a tab alone does not.
        if (segment.contains(QLatin1Char(' ')) && !segment.startsWith(QLatin1Char('"')))
            segments.append(QLatin1Char('"') + segment + QLatin1Char('"'));
        else
            segments.append(segment);
    }
    return segments.join(QStringLiteral(" AND "));
}

SearchQuery::SearchQuery(const QString& raw) : raw_(raw) {
    parse();
}

void SearchQuery::parse() {
    QStringList phrases;
    QString text;
    qsizetype last_end = 0;
    for (const QuotedSpan& span : quoted_spans(raw_)) {
        text += QStringView(raw_).mid(last_end, span.start - last_end);
        text += phrase_marker(static_cast<int>(phrases.size()));
        phrases.append(raw_.mid(span.start + 1, span.end - span.start - 2));
        last_end = span.end;
    }
    text += QStringView(raw_).mid(last_end);

    for (const QString& alternative : split_at_operator(text, QLatin1StringView("or"), false)) {
        // A term repeated word for word in a group, or a group repeated, asks
        // for nothing more: each counts once, so "the the the ..." costs what
        // "the" does.
        QStringList group;
        QSet<QString> seen;
        for (const QString& piece :
             split_at_operator(alternative, QLatin1StringView("and"), true)) {
            const QString trimmed = piece.trimmed();
            if (trimmed.isEmpty())
                continue;
            const QString term = restore_phrases(trimmed, phrases);
            if (!seen.contains(term)) {
                seen.insert(term);
                group.append(term);
            }
        }
        const auto same_terms = [&](const QStringList& other) {
            return other.size() == group.size() &&
                   std::all_of(other.cbegin(), other.cend(),
                               [&](const QString& term) { return seen.contains(term.toLower()); });
        };
        if (!group.isEmpty() && std::none_of(or_groups_.cbegin(), or_groups_.cend(), same_terms))
            or_groups_.append(group);
    }

    QStringList lowered_terms;
    if (or_groups_.size() > kMaxTerms) {
        too_many_terms_ = true;
        or_groups_.clear();
        return;
    }
    for (const QStringList& group : std::as_const(or_groups_)) {
        std::vector<int> term_idx;
        for (const QString& term : group) {
            const QString lowered = term.toLower();
            qsizetype pos = lowered_terms.indexOf(lowered);
            if (pos < 0) {
                pos = lowered_terms.size();
                lowered_terms.append(lowered);
                all_terms_.append(term);
            }
            term_idx.push_back(static_cast<int>(pos));
        }
        group_term_idx_.push_back(std::move(term_idx));
    }
    // Past the cap a query is refused whole rather than searched in part.
    if (all_terms_.size() > kMaxTerms) {
        too_many_terms_ = true;
        or_groups_.clear();
        all_terms_.clear();
        group_term_idx_.clear();
    }
}

const std::vector<TermMatcher>& SearchQuery::matchers_for(bool case_sensitive) const {
    const int slot = case_sensitive ? 1 : 0;
    if (!matchers_built_[slot]) {
        matchers_[slot].reserve(static_cast<size_t>(all_terms_.size()));
        for (const QString& term : all_terms_)
            matchers_[slot].emplace_back(case_sensitive ? term : case_fold(term));
        matchers_built_[slot] = true;
    }
    return matchers_[slot];
}

TermOccurrences SearchQuery::count_occurrences(const QString& text, bool case_sensitive) const {
    return count_occurrences_in_joined({QStringView(text)}, case_sensitive);
}

TermOccurrences SearchQuery::count_occurrences_in_joined(std::initializer_list<QStringView> parts,
                                                         bool case_sensitive) const {
    if (case_sensitive && parts.size() == 1)
        return count(*parts.begin(), true);
    // Folding the text once is much cheaper than comparing without case for
    // every term over a long card body.
    qsizetype size = 0;
    for (const QStringView part : parts)
        size += part.size() + 1;
    // One buffer per thread serves every candidate of a search: allocating
    // and freeing a body-sized string per card showed up beside the matching.
    // Shrinking its size keeps the capacity.
    thread_local QString subject;
    subject.resize(0);
    subject.reserve(size);
    bool first = true;
    for (const QStringView part : parts) {
        if (!first)
            subject.append(QLatin1Char(' '));
        first = false;
        if (case_sensitive)
            subject.append(part);
        else
            append_case_folded(subject, part);
    }
    return count(subject, case_sensitive);
}

TermOccurrences
SearchQuery::count_occurrences_in_utf8(std::initializer_list<std::string_view> parts,
                                       bool case_sensitive) const {
    // One decoded buffer per thread serves every candidate, as in
    // count_occurrences_in_joined; the parts are joined by spaces on the way.
    thread_local QString decoded;
    thread_local QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    qsizetype bytes = 0;
    for (const std::string_view part : parts)
        bytes += static_cast<qsizetype>(part.size()) + 1;
    if (decoded.size() < bytes)
        decoded.resize(bytes);
    QChar* const start = decoded.data();
    QChar* out = start;
    bool first = true;
    for (const std::string_view part : parts) {
        if (!first)
            *out++ = QLatin1Char(' ');
        first = false;
        out = decoder.appendToBuffer(
            out, QByteArrayView(part.data(), static_cast<qsizetype>(part.size())));
    }
    const QStringView joined(start, out - start);
    if (case_sensitive)
        return count(joined, true);
    return count_occurrences_in_joined({joined}, false);
}

TermOccurrences SearchQuery::count(QStringView subject, bool case_sensitive) const {
    const std::vector<TermMatcher>& matchers = matchers_for(case_sensitive);
    QVarLengthArray<int, 16> counts(static_cast<qsizetype>(matchers.size()), 0);
    for (size_t term_idx = 0; term_idx < matchers.size(); ++term_idx)
        counts[static_cast<qsizetype>(term_idx)] = matchers[term_idx].count_in(subject);

    bool satisfied = false;
    for (const std::vector<int>& group : group_term_idx_) {
        bool all_found = true;
        for (const int term_idx : group)
            all_found = all_found && counts[term_idx] > 0;
        if (all_found) {
            satisfied = true;
            break;
        }
    }
    TermOccurrences result;
    if (!satisfied)
        return result;
    for (qsizetype term_idx = 0; term_idx < counts.size(); ++term_idx) {
        if (counts[term_idx] == 0)
            continue;
        result.terms.append(all_terms_.at(term_idx));
        result.count += counts[term_idx];
    }
    return result;
}

} // namespace tolvaris
