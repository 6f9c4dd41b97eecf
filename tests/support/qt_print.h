#pragma once

// Qt strings in test failure messages as text: without these, gtest prints a
// QString as its UTF-16 bytes. Every test suite includes this header (its
// fixture header does), so a mismatch always reads as the two texts.

#include <QString>
#include <QStringList>

#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const QString& text) {
    return os << text.toStdString();
}

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[';
    for (qsizetype idx = 0; idx < list.size(); ++idx)
        *os << (idx ? ", " : "") << '"' << list.at(idx) << '"';
    *os << ']';
}
