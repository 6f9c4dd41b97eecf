#include "model/card.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace tolvaris {

namespace {

constexpr qsizetype kFingerprintChars = 2000;

// Keeps at most `limit` code points, so a character beyond U+FFFF counts once.
QString leftCodePoints(const QString& text, qsizetype limit) {
    qsizetype units = 0;
    qsizetype points = 0;
    while (units < text.size() && points < limit) {
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                  text.at(units + 1).isLowSurrogate())
                     ? 2
                     : 1;
        ++points;
    }
    return text.left(units);
}

} // namespace

QString _fingerprint(const QString& text) {
    if (text.isEmpty())
        return QString();
    static const QRegularExpression whitespace_run(QStringLiteral("\\s+"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    // Neither a word character (letter, number, underscore) nor white space.
    static const QRegularExpression non_word(QStringLiteral("[^\\p{L}\\p{N}_\\s]"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    // Punctuation is removed only after white space is collapsed, so "a - b"
    // keeps two spaces and differs from "a b".
    QString normalised = text.toLower().trimmed();
    normalised.replace(whitespace_run, QStringLiteral(" "));
    normalised.remove(non_word);
    normalised = leftCodePoints(normalised, kFingerprintChars);
    const QByteArray digest =
        QCryptographicHash::hash(normalised.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

int card_word_count(const QString& body_text) {
    static const QRegularExpression whitespace_run(QStringLiteral("\\s+"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    return static_cast<int>(body_text.split(whitespace_run, Qt::SkipEmptyParts).size());
}

} // namespace tolvaris
