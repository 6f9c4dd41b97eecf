#pragma once

// Small conversions between Qt text and SQLiteCpp values, shared by the store's
// source files. Every value reaches SQL as a bound parameter.

#include <QString>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <optional>

namespace SQLite {
class Database;
} // namespace SQLite

namespace tolvaris::store_sql {

// True when the triggers of the store `db` are exactly the ones its layout
// creates, the three that keep the full-text index in step with the cards
// (defined in document_database.cpp).
[[nodiscard]] bool triggers_are_the_layouts(SQLite::Database& db);

inline void bind_text(SQLite::Statement& statement, int index, const QString& text) {
    statement.bind(index, text.toStdString());
}

inline void bind_year(SQLite::Statement& statement, int index, std::optional<int> year) {
    if (year)
        statement.bind(index, *year);
    else
        statement.bind(index); // NULL
}

// A NULL column reads as empty text.
[[nodiscard]] inline QString column_text(const SQLite::Column& column) {
    if (column.isNull())
        return QString();
    return QString::fromUtf8(column.getText(), column.getBytes());
}

[[nodiscard]] inline std::optional<int> column_year(const SQLite::Column& column) {
    if (column.isNull())
        return std::nullopt;
    return column.getInt();
}

// "?, ?, ?" for a statement that takes a variable number of values.
[[nodiscard]] inline QString placeholders(qsizetype count) {
    QString list;
    for (qsizetype idx = 0; idx < count; ++idx)
        list += (idx == 0 ? QStringLiteral("?") : QStringLiteral(", ?"));
    return list;
}

} // namespace tolvaris::store_sql
