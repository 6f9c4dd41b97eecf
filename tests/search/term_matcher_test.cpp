#include "search/term_matcher.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

namespace tolvaris {
namespace {

// Whole-word occurrences as a regular expression sees them: a boundary before
// the first and after the last character, matches counted without overlap.
int reference_count(const QString& text, const QString& term) {
    const QRegularExpression pattern(QStringLiteral("\\b") + QRegularExpression::escape(term) +
                                         QStringLiteral("\\b"),
                                     QRegularExpression::UseUnicodePropertiesOption);
    int count = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

// The matcher tests candidate positions several characters at a time; terms
// and texts of every small length, with matches straddling those blocks, must
// count exactly as the plain definition does.
TEST(TermMatcher, AgreesWithWholeWordDefinitionOnRandomText) {
    const QString alphabet = QStringLiteral("aab_ .-1\u00e9\u03a3");
    std::mt19937 rng(20261220);
    auto random_text = [&](int max_len) {
        QString text;
        const int len = static_cast<int>(rng() % static_cast<unsigned>(max_len + 1));
        for (int char_idx = 0; char_idx < len; ++char_idx)
            text += alphabet.at(static_cast<qsizetype>(rng() % alphabet.size()));
        return text;
    };
    for (int case_idx = 0; case_idx < 20000; ++case_idx) {
        QString term = random_text(4);
        if (term.isEmpty())
            term = QStringLiteral("a");
        const QString text = random_text(40);
        ASSERT_EQ(TermMatcher(term).count_in(text), reference_count(text, term))
            << "term '" << term.toStdString() << "' in '" << text.toStdString() << "'";
    }
}

} // namespace
} // namespace tolvaris
