#include "model/card.h"

#include <QCryptographicHash>

namespace tolvaris {

namespace {

constexpr qsizetype kFingerprintChars = 2000;

// Reads the code point at `pos` and advances past it; a lone surrogate is read
// as itself, so no input can stall the loop.
char32_t next_code_point(const QString& text, qsizetype& pos) {
    const QChar unit = text.at(pos++);
    if (unit.isHighSurrogate() && pos < text.size() && text.at(pos).isLowSurrogate())
        return QChar::surrogateToUcs4(unit, text.at(pos++));
    return unit.unicode();
}

// Simple lower-casing agrees with full lower-casing for the fingerprint except
// at U+0130, whose full form "i" + U+0307 keeps only the "i" once combining
// marks are dropped, while Qt's simple mapping leaves it unchanged.
char32_t lower_code_point(char32_t code_point) {
    return code_point == 0x130 ? U'i' : QChar::toLower(code_point);
}

bool is_word_char(char32_t code_point) {
    return code_point == U'_' || QChar::isLetterOrNumber(code_point);
}

} // namespace

QString content_fingerprint(const QString& text) {
    if (text.isEmpty())
        return QString();
    // One pass does what lower-casing, trimming, collapsing white-space runs,
    // dropping punctuation and cutting at 2000 characters do in that order,
    // and stops reading once 2000 characters are kept. Punctuation is dropped
    // only after white space is collapsed, so a mark standing alone between two
    // spaces leaves two spaces ("a - b" -> "a  b"). A white-space run becomes a
    // space only when something follows it, which trims both ends.
    QString normalised;
    normalised.reserve(std::min<qsizetype>(text.size(), kFingerprintChars + 16));
    qsizetype kept = 0;
    bool seen_text = false;
    bool pending_space = false;
    for (qsizetype pos = 0; pos < text.size() && kept < kFingerprintChars;) {
        const char32_t code_point = lower_code_point(next_code_point(text, pos));
        if (QChar::isSpace(code_point)) {
            pending_space = seen_text;
            continue;
        }
        seen_text = true;
        if (pending_space) {
            normalised += QLatin1Char(' ');
            pending_space = false;
            if (++kept == kFingerprintChars)
                break;
        }
        if (!is_word_char(code_point))
            continue;
        if (QChar::requiresSurrogates(code_point)) {
            normalised += QChar(QChar::highSurrogate(code_point));
            normalised += QChar(QChar::lowSurrogate(code_point));
        } else {
            normalised += QChar(static_cast<char16_t>(code_point));
        }
        ++kept;
    }
    const QByteArray digest =
        QCryptographicHash::hash(normalised.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}

int card_word_count(const QString& body_text) {
    // No white-space character lies beyond U+FFFF, so UTF-16 units suffice.
    int words = 0;
    bool in_word = false;
    for (const QChar unit : body_text) {
        const bool space = unit.isSpace();
        if (!space && !in_word)
            ++words;
        in_word = !space;
    }
    return words;
}

} // namespace tolvaris
