#include "search/term_matcher.h"

#include "search/search_query.h"

#include <cstdint>
#include <cstring>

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

// Lower-cases four ASCII code units at once; false when any is not ASCII.
bool fold_ascii_quad(const char16_t* src, char16_t* dst) {
    std::uint64_t quad;
    std::memcpy(&quad, src, sizeof quad);
    constexpr std::uint64_t kLanes = 0x0001000100010001ull;
    if (quad & (0xFF80 * kLanes))
        return false;
    // Per lane: 0x80 set when the unit is at least 'A', and when above 'Z'.
    const std::uint64_t from_a = quad + (0x80 - 'A') * kLanes;
    const std::uint64_t past_z = quad + (0x80 - 'Z' - 1) * kLanes;
    const std::uint64_t upper = from_a & ~past_z & (0x80 * kLanes);
    quad |= upper >> 2; // 0x80 >> 2 == 0x20, the case bit
    std::memcpy(dst, &quad, sizeof quad);
    return true;
}

void append_case_folded(QString& out, QStringView text) {
    const qsizetype start = out.size();
    const qsizetype size = text.size();
    out.resize(start + size);
    const char16_t* src = text.utf16();
    char16_t* dst = reinterpret_cast<char16_t*>(out.data()) + start;
    for (qsizetype pos = 0; pos < size; ++pos) {
        if (pos + 4 <= size && fold_ascii_quad(src + pos, dst + pos)) {
            pos += 3;
            continue;
        }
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
