#pragma once

// Whole-word occurrences of one search term. A term occurs where its
// characters stand literally, with a word boundary right before its first and right after its last
// character: the side outside the term must be of the other kind (word or
// non-word) than the term's edge character; the ends of the text count as
// non-word. So "U.S." occurs in "U.S.A" but not in "U.S. policy".
//
// Matching compares exactly; a search without regard to case matches the
// case-folded term in the case-folded text (see SearchQuery).

#include <QString>

namespace tolvaris {

// Simple Unicode case folding, one code point at a time, so the folded text
// keeps every position of the original. ASCII takes a fast path: card text is
// mostly ASCII, and this runs over every candidate's full text.
[[nodiscard]] QString case_fold(QStringView text);
// Appends the case-folded `text` to `out`.
void append_case_folded(QString& out, QStringView text);

class TermMatcher {
public:
    explicit TermMatcher(const QString& term);

    // Non-overlapping occurrences, scanning left to right.
    [[nodiscard]] int count_in(QStringView text) const;

private:
    [[nodiscard]] bool bounded_at(QStringView text, qsizetype pos) const;

    QString term_;
    bool starts_with_word_;
    bool ends_with_word_;
};

} // namespace tolvaris
