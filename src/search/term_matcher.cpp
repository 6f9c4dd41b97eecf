#include "search/term_matcher.h"

#include "search/search_query.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Lower-cases four ASCII code units at once; false when any is not ASCII.
inline bool fold_ascii_quad(const char16_t* src, char16_t* dst) {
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

#if defined(__SSE2__)
// The same for eight code units.
inline bool fold_ascii_block(const char16_t* src, char16_t* dst) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF)
        return false;
    // All units are below 0x80 here, so the signed comparisons are exact.
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16('A' - 1)),
                                        _mm_cmplt_epi16(units, _mm_set1_epi16('Z' + 1)));
    const __m128i folded = _mm_or_si128(units, _mm_and_si128(upper, _mm_set1_epi16(0x20)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), folded);
    return true;
}
#endif

// Folds one code point at `pos` (two units for a surrogate pair); returns the
// number of units consumed.
inline qsizetype fold_one(const char16_t* src, char16_t* dst, qsizetype pos, qsizetype size) {
    const char16_t unit = src[pos];
    if (unit < 0x80) {
        dst[pos] = unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
    } else if (QChar::isHighSurrogate(unit) && pos + 1 < size &&
               QChar::isLowSurrogate(src[pos + 1])) {
        const char32_t code_point = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, src[pos + 1]));
        dst[pos] = QChar::highSurrogate(code_point);
        dst[pos + 1] = QChar::lowSurrogate(code_point);
        return 2;
    } else {
        dst[pos] = QChar::toCaseFolded(unit);
    }
    return 1;
}

} // namespace

void append_case_folded(QString& out, QStringView text) {
    const qsizetype start = out.size();
    const qsizetype size = text.size();
    out.resize(start + size);
    const char16_t* src = text.utf16();
    char16_t* dst = reinterpret_cast<char16_t*>(out.data()) + start;
    qsizetype pos = 0;
    while (pos < size) {
#if defined(__SSE2__)
        if (pos + 8 <= size && fold_ascii_block(src + pos, dst + pos)) {
            pos += 8;
            continue;
        }
#endif
        if (pos + 4 <= size && fold_ascii_quad(src + pos, dst + pos)) {
            pos += 4;
            continue;
        }
        pos += fold_one(src, dst, pos, size);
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

bool TermMatcher::bounded_at(QStringView text, qsizetype pos) const {
    const bool word_before = pos > 0 && is_word_char(code_point_before(text, pos));
    const qsizetype end = pos + term_.size();
    const bool word_after = end < text.size() && is_word_char(code_point_at(text, end));
    return word_before != starts_with_word_ && word_after != ends_with_word_;
}

int TermMatcher::count_in(QStringView text) const {
    const qsizetype length = term_.size();
    const qsizetype size = text.size();
    if (length == 0 || length > size)
        return 0;
    // A position is a candidate when the term's first and last units stand
    // there; eight positions are tested at once, and only candidates reach
    // the comparison of the units between and the boundary test. Common
    // first letters made a scan for the first unit alone stop every few
    // characters.
    const char16_t* units = text.utf16();
    const char16_t* term = QStringView(term_).utf16();
    const char16_t first = term[0];
    const char16_t last = term[length - 1];
    const size_t middle_bytes = length > 2 ? static_cast<size_t>(length - 2) * sizeof(char16_t) : 0;
    const qsizetype last_start = size - length;
    int count = 0;
    qsizetype next_free = 0; // occurrences do not overlap
    const auto try_at = [&](qsizetype pos) {
        if (pos < next_free)
            return;
        if (middle_bytes && std::memcmp(units + pos + 1, term + 1, middle_bytes) != 0)
            return;
        if (!bounded_at(text, pos))
            return;
        ++count;
        next_free = pos + length;
    };
    qsizetype pos = 0;
#if defined(__SSE2__)
    const __m128i first_lanes = _mm_set1_epi16(static_cast<short>(first));
    const __m128i last_lanes = _mm_set1_epi16(static_cast<short>(last));
    for (; pos + 8 <= last_start + 1; pos += 8) {
        const __m128i at_first = _mm_cmpeq_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + pos)), first_lanes);
        const __m128i at_last = _mm_cmpeq_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + pos + length - 1)),
            last_lanes);
        // Two mask bits per position.
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(at_first, at_last)));
        while (mask != 0) {
            const int bit = __builtin_ctz(mask);
            try_at(pos + bit / 2);
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; pos <= last_start; ++pos)
        if (units[pos] == first && units[pos + length - 1] == last)
            try_at(pos);
    return count;
}

} // namespace tolvaris
