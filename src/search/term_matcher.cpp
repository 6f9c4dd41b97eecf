#include "search/term_matcher.h"

#include "search/search_query.h"

namespace tolvaris {

namespace {

char32_t code_point_at(QStringView text, qsizetype pos) {
    const QChar ch = text.at(pos);
    if (ch.isHighSurrogate() && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(ch, text.at(pos + 1));
    return ch.unicode();
}

char32_t code_point_before(QStringView text, qsizetype pos) {
    const QChar ch = text.at(pos - 1);
    if (ch.isLowSurrogate() && pos >= 2 && text.at(pos - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(pos - 2), ch);
    return ch.unicode();
}

} // namespace

TermMatcher::TermMatcher(const QString& term, bool case_sensitive)
    : matcher_(term, case_sensitive ? Qt::CaseSensitive : Qt::CaseInsensitive),
      length_(term.size()),
      starts_with_word_(!term.isEmpty() && is_word_char(code_point_at(term, 0))),
      ends_with_word_(!term.isEmpty() && is_word_char(code_point_before(term, term.size()))) {}

bool TermMatcher::_bounded_at(QStringView text, qsizetype pos) const {
    const bool word_before = pos > 0 && is_word_char(code_point_before(text, pos));
    const qsizetype end = pos + length_;
    const bool word_after = end < text.size() && is_word_char(code_point_at(text, end));
    return word_before != starts_with_word_ && word_after != ends_with_word_;
}

int TermMatcher::count_in(QStringView text) const {
    if (length_ == 0)
        return 0;
    int count = 0;
    qsizetype pos = matcher_.indexIn(text, 0);
    while (pos >= 0) {
        if (_bounded_at(text, pos)) {
            ++count;
            pos = matcher_.indexIn(text, pos + length_);
        } else {
            pos = matcher_.indexIn(text, pos + 1);
        }
    }
    return count;
}

} // namespace tolvaris
