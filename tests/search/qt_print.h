/*
 * The stream operator writes text as UTF-8, and both PrintTo overloads go through it, adding
 * quotes so that empty strings and stray spaces show in failure messages.
 */
#pragma once

// Readable gtest output for Qt strings.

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
