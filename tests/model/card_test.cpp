#include "model/card.h"
#include "qt_print.h"

#include <gtest/gtest.h>

namespace tolvaris {
namespace {

struct FingerprintCase {
    const char* body;
    const char* expected;
};

class FingerprintTest : public ::testing::TestWithParam<FingerprintCase> {};

TEST_P(FingerprintTest, MatchesKnownDigest) {
    EXPECT_EQ(content_fingerprint(QString::fromUtf8(GetParam().body)),
              QString::fromLatin1(GetParam().expected));
}

// "e3b0c44298fc1c14" is the SHA-256 of the empty text: bodies made only of
// punctuation or white space all share it, while an empty body has none.
INSTANTIATE_TEST_SUITE_P(Examples, FingerprintTest,
                         ::testing::Values(FingerprintCase{"abc", "ba7816bf8f01cfea"},
                                           FingerprintCase{"ABC", "ba7816bf8f01cfea"},
                                           FingerprintCase{" abc ", "ba7816bf8f01cfea"},
                                           FingerprintCase{"abc!", "ba7816bf8f01cfea"},
                                           FingerprintCase{"", ""},
                                           FingerprintCase{"...", "e3b0c44298fc1c14"},
                                           FingerprintCase{" \n\t ", "e3b0c44298fc1c14"}));

TEST(Fingerprint, NormalisationOrderMatters) {
    EXPECT_EQ(content_fingerprint(QStringLiteral("The U.S.-led plan")),
              content_fingerprint(QStringLiteral("the usled plan")));
    // Punctuation alone between spaces leaves two spaces behind.
    EXPECT_NE(content_fingerprint(QStringLiteral("a - b")),
              content_fingerprint(QStringLiteral("a b")));
    // Full lower-casing turns U+0130 into "i" and a combining dot, which is dropped.
    EXPECT_EQ(content_fingerprint(QString::fromUtf8("\u0130stanbul")),
              content_fingerprint(QStringLiteral("istanbul")));
}

TEST(Fingerprint, OnlyFirst2000NormalisedCharactersCount) {
    const QString prefix = QString(1999, QLatin1Char('x'));
    // Punctuation removed before the cut does not count towards the 2000.
    EXPECT_EQ(content_fingerprint(prefix + QStringLiteral("!!ab")),
              content_fingerprint(prefix + QStringLiteral("ac")));
    EXPECT_NE(content_fingerprint(prefix + QStringLiteral("ab")),
              content_fingerprint(prefix + QStringLiteral("cb")));
}

TEST(Fingerprint, CharactersBeyondBmpCountOnce) {
    // U+10400 (Deseret capital long I, a letter) lower-cases to U+10428; with
    // 1999 of them plus one letter the cut falls after the letter only when
    // each counts as a single character.
    QString letters;
    for (int idx = 0; idx < 1999; ++idx)
        letters += QString::fromUcs4(U"\U00010428");
    EXPECT_NE(content_fingerprint(letters + QStringLiteral("a")),
              content_fingerprint(letters + QStringLiteral("b")));
    EXPECT_EQ(content_fingerprint(letters + QStringLiteral("ab")),
              content_fingerprint(letters + QStringLiteral("ac")));
}

TEST(WordCount, CountsWhiteSpaceSeparatedWords) {
    EXPECT_EQ(card_word_count(QStringLiteral("one   two\n\n three")), 3);
    EXPECT_EQ(card_word_count(QString()), 0);
    EXPECT_EQ(card_word_count(QStringLiteral("  \n ")), 0);
}

} // namespace
} // namespace tolvaris
