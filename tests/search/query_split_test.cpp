// The query parser splits a text by hand; these are the regular expressions
// it was written from. Random texts built from operator words, word
// characters of every kind, white space and quotes must give the same groups
// either way.

#include "search/search_query.h"

#include "qt_print.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using tolvaris::SearchQuery;

// The groups as the parser built them with the regular expressions.
QList<QStringList> expected_groups(const QString& raw) {
    static const QRegularExpression kPhrase(QStringLiteral("\"([^\"]+)\""));
    static const QRegularExpression kOrWord(
        QStringLiteral("(?<![\\p{L}\\p{N}_])or(?![\\p{L}\\p{N}_])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression kAndOrSpace(
        QStringLiteral("(?<![\\p{L}\\p{N}_])and(?![\\p{L}\\p{N}_])|\\s+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const auto marker = [](qsizetype idx) -> QString {
        return QChar(u'\0') + QStringLiteral("PH") + QString::number(idx) + QChar(u'\0');
    };
    QStringList phrases;
    QString text;
    qsizetype last_end = 0;
    for (const QRegularExpressionMatch& match : kPhrase.globalMatch(raw)) {
        text += QStringView(raw).mid(last_end, match.capturedStart() - last_end);
        text += marker(phrases.size());
        phrases.append(match.captured(1));
        last_end = match.capturedEnd();
    }
    text += QStringView(raw).mid(last_end);
    QList<QStringList> groups;
    for (const QString& alternative : text.split(kOrWord)) {
        QStringList group;
        QSet<QString> seen;
        for (const QString& piece : alternative.split(kAndOrSpace)) {
            QString term = piece.trimmed();
            if (term.isEmpty())
                continue;
            for (qsizetype idx = 0; idx < phrases.size(); ++idx)
                term.replace(marker(idx), phrases.at(idx));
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
        if (!group.isEmpty() && std::none_of(groups.cbegin(), groups.cend(), same_terms))
            groups.append(group);
    }
    return groups;
}

TEST(QuerySplit, MatchesTheRegularExpressionsOnRandomTexts) {
    // Operator words in several cases and glued to word characters of every
    // kind (a letter outside the BMP, a digit, '_', a combining mark, which
    // is none), white space of every kind, quotes, and an unpaired surrogate.
    const QStringList fragments = {
        QStringLiteral("and"),
        QStringLiteral("AND"),
        QStringLiteral("aNd"),
        QStringLiteral("or"),
        QStringLiteral("OR"),
        QStringLiteral("Or"),
        QStringLiteral("an"),
        QStringLiteral("o"),
        QStringLiteral("nd"),
        QStringLiteral("r"),
        QStringLiteral("x"),
        QStringLiteral("7"),
        QStringLiteral("_"),
        QStringLiteral("\u00e9"),
        QStringLiteral("\u65e5"),
        QStringLiteral("\u0301"),
        QString::fromUcs4(U"\U0001D400"),
        QStringLiteral("-"),
        QStringLiteral(" "),
        QStringLiteral("  "),
        QStringLiteral("\t"),
        QStringLiteral("\n"),
        QStringLiteral("\u00a0"),
        QStringLiteral("\u0085"),
        QStringLiteral("\u180e"),
        QStringLiteral("\u2028"),
        QStringLiteral("\u3000"),
        QStringLiteral("\u200b"),
        QStringLiteral("\""),
        QStringLiteral("\"\""),
        QStringLiteral("\" a b \""),
        QStringLiteral(";"),
    };
    std::mt19937 random(17);
    int with_groups = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        QString raw;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int idx = 0; idx < count; ++idx)
            raw += fragments.at(static_cast<qsizetype>(random() % fragments.size()));
        if (trial % 50 == 0)
            raw.insert(static_cast<qsizetype>(random() % (raw.size() + 1)), QChar(0xD800));
        const SearchQuery query(raw);
        if (query.too_many_terms() || expected_groups(raw).size() > SearchQuery::kMaxTerms)
            continue;
        const QList<QStringList> expected = expected_groups(raw);
        ASSERT_EQ(query.or_groups(), expected) << "text: " << raw.toStdString();
        with_groups += expected.isEmpty() ? 0 : 1;
    }
    EXPECT_GT(with_groups, 10000); // the texts are not all operators and space
}

} // namespace
