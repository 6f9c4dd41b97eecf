#include "search/search_query.h"

#include <QSet>

#include <algorithm>

#include <QRegularExpression>
#include <QStringDecoder>
#include <QVarLengthArray>

namespace tolvaris {

namespace {

// Operator words count only as whole words, in any letter case. The
// boundaries are spelled out rather than written as \b so that they follow the
// same word-character set as term matching on every PCRE2 version.
const QRegularExpression& or_splitter() {
    static const QRegularExpression re(QStringLiteral("(?<![\\p{L}\\p{N}_])or(?![\\p{L}\\p{N}_])"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& and_or_space_splitter() {
    static const QRegularExpression re(
        QStringLiteral("(?<![\\p{L}\\p{N}_])and(?![\\p{L}\\p{N}_])|\\s+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

const QRegularExpression& phrase_finder() {
    static const QRegularExpression re(QStringLiteral("\"([^\"]+)\""));
    return re;
}

// A phrase stands in the text as NUL "PH" number NUL while the operators are
// split: typed text never holds a NUL, and the marker holds neither white
// space nor an operator word.
QString phrase_marker(int phrase_no) {
    return QChar(u'\0') + QStringLiteral("PH") + QString::number(phrase_no) + QChar(u'\0');
}

const QRegularExpression& marker_finder() {
    static const QRegularExpression re(QStringLiteral("\\x{0}PH(\\d+)\\x{0}"));
    return re;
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
    _parse();
}

void SearchQuery::_parse() {
    QStringList phrases;
    QString text;
    qsizetype last_end = 0;
    for (const QRegularExpressionMatch& match : phrase_finder().globalMatch(raw_)) {
        text += QStringView(raw_).mid(last_end, match.capturedStart() - last_end);
        text += phrase_marker(static_cast<int>(phrases.size()));
        phrases.append(match.captured(1));
        last_end = match.capturedEnd();
    }
    text += QStringView(raw_).mid(last_end);

    for (const QString& alternative : text.split(or_splitter())) {
        // A term repeated word for word in a group, or a group repeated, asks
        // for nothing more: each counts once, so "the the the ..." costs what
        // "the" does.
        QStringList group;
        QSet<QString> seen;
        for (const QString& piece : alternative.split(and_or_space_splitter())) {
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
    if (or_groups_.size() > MAX_TERMS) {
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
    if (all_terms_.size() > MAX_TERMS) {
        too_many_terms_ = true;
        or_groups_.clear();
        all_terms_.clear();
        group_term_idx_.clear();
    }
}

const std::vector<TermMatcher>& SearchQuery::_matchers(bool case_sensitive) const {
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
        return _count(*parts.begin(), true);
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
    return _count(subject, case_sensitive);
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
        return _count(joined, true);
    return count_occurrences_in_joined({joined}, false);
}

TermOccurrences SearchQuery::_count(QStringView subject, bool case_sensitive) const {
    const std::vector<TermMatcher>& matchers = _matchers(case_sensitive);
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
