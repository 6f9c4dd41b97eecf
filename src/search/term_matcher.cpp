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

void append_case_folded(QString& out, QStringView text) {
    const qsizetype start = out.size();
    const qsizetype size = text.size();
    out.resize(start + size);
    const char16_t* src = text.utf16();
    char16_t* dst = reinterpret_cast<char16_t*>(out.data()) + start;
    for (qsizetype pos = 0; pos < size; ++pos) {
        const char16_t unit = src[pos];
        if (unit < 0x80) {
            dst[pos] = unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
        } else if (QChar::isHighSurrogate(unit) && pos + 1 < size &&
                   QChar::isLowSurrogate(src[pos + 1])) {
            const char32_t code_point =
                QChar::toCaseFolded(QChar::surrogateToUcs4(unit, src[pos + 1]));
            dst[pos] = QChar::highSurrogate(code_point);
            dst[++pos] = QChar::lowSurrogate(code_point);
        } else {
            dst[pos] = QChar::toCaseFolded(unit);
        }
    }
}

QString case_fold(QStringView text) {
    QString folded;
    append_case_folded(folded, text);
    return folded;
}

TermMatcher::TermMatcher(const QString& term)
    : term_(term), starts_with_word_(!term.isEmpty() && is_word_char(code_point_at(term, 0))),
      ends_with_word_(!term.isEmpty() && is_word_char(code_point_before(term, term.size()))) {}

bool TermMatcher::_bounded_at(QStringView text, qsizetype pos) const {
    const bool word_before = pos > 0 && is_word_char(code_point_before(text, pos));
    const qsizetype end = pos + term_.size();
    const bool word_after = end < text.size() && is_word_char(code_point_at(text, end));
    return word_before != starts_with_word_ && word_after != ends_with_word_;
}

int TermMatcher::count_in(QStringView text) const {
    const qsizetype length = term_.size();
    if (length == 0)
        return 0;
    // Scanning for the first character is vectorised; most positions it
    // stops at are settled by the comparison of the rest.
    const QChar first = term_.at(0);
    const QStringView rest = QStringView(term_).mid(1);
    const qsizetype last_start = text.size() - length;
    int count = 0;
    qsizetype pos = text.indexOf(first, 0);
    while (pos >= 0 && pos <= last_start) {
        if (text.mid(pos + 1, length - 1) == rest && _bounded_at(text, pos)) {
            ++count;
            pos = text.indexOf(first, pos + length);
        } else {
            pos = text.indexOf(first, pos + 1);
        }
    }
    return count;
}

} // namespace tolvaris
