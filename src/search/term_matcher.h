#pragma once

// Whole-word occurrences of one search term. A term occurs where its
// characters stand literally (letters compared without case unless asked),
// with a word boundary right before its first and right after its last
// character: the side outside the term must be of the other kind (word or
// non-word) than the term's edge character; the ends of the text count as
// non-word. So "U.S." occurs in "U.S.A" but not in "U.S. policy".

#include <QString>
#include <QStringMatcher>

namespace tolvaris {

class TermMatcher {
public:
    TermMatcher(const QString& term, bool case_sensitive);

    // Non-overlapping occurrences, scanning left to right.
    [[nodiscard]] int count_in(QStringView text) const;

private:
    [[nodiscard]] bool _bounded_at(QStringView text, qsizetype pos) const;

    QStringMatcher matcher_;
    qsizetype length_;
    bool starts_with_word_;
    bool ends_with_word_;
};

} // namespace tolvaris
