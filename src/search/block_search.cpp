// Block search: cards under the pockets, hats and blocks whose headings hold
// every search word as a substring.

#include "search/card_search.h"
#include "search/search_row.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace tolvaris {

namespace {

// One heading column with the distinct values in it that match. The column name becomes part of
// the SQL text, so it must be a fixed name from the code, while the matches are bound as data.
struct HeadingLevel {
    const char* column;
    QStringList matches;
};

// Semicolons separate words just as white space does: "tax; reform  plan" gives "tax", "reform"
// and "plan". Text made of separators alone gives an empty list.
QStringList block_words(const QString& search_text) {
    QString text = search_text;
    text.replace(QLatin1Char(';'), QLatin1Char(' '));
    static const QRegularExpression kWhiteSpace(QStringLiteral("\\s+"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    return text.split(kWhiteSpace, Qt::SkipEmptyParts);
}

// All words must occur in this one heading, in any order: "ref" and "tax" match "Tax Reform".
// Without case sensitivity just the heading is lowered here, so the words must arrive in lower
// case. An empty word list would match every heading, so the caller stops before that.
bool heading_matches(const QString& heading, const QStringList& words, bool case_sensitive) {
    const QString subject = case_sensitive ? heading : heading.toLower();
    return std::all_of(words.begin(), words.end(),
                       [&subject](const QString& word) { return subject.contains(word); });
}

// Seeks to the next distinct value of a heading index before a full scan of
// the rest takes over: few distinct values (pockets, hats) cost a few seeks,
// many (blocks of a large store) cost one scan, never more than both.
constexpr int kDistinctSeekLimit = 2000;

// The heading test runs over the distinct values, not over every card.
QStringList matching_headings(SQLite::Database& conn, const char* column, const QStringList& words,
                              bool case_sensitive) {
    const std::string name(column);
    // The strict comparison moves each seek past the value before it, and leaves out NULL headings
    // as well.
    SQLite::Statement next_value(conn,
                                 "SELECT MIN(" + name + ") FROM cards WHERE " + name + " > ?");
    QStringList matches;
    const auto test = [&](const QString& heading) {
        if (heading_matches(heading, words, case_sensitive))
            matches.append(heading);
    };
    std::string last; // the empty heading never matches and is skipped
    for (int seek = 0; seek < kDistinctSeekLimit; ++seek) {
        // SQLite refuses a new binding on a statement that has been stepped and not reset.
        next_value.reset();
        next_value.bind(1, last);
        // MIN over no rows still returns a row, holding NULL, and that ends the walk. Three
        // distinct headings therefore take four seeks.
        if (!next_value.executeStep() || next_value.getColumn(0).isNull())
            return matches;
        const SQLite::Column value = next_value.getColumn(0);
        // The bytes belong to the statement's current row, so they are copied before the next
        // reset.
        last.assign(value.getText(), static_cast<size_t>(value.getBytes()));
        test(QString::fromUtf8(last.data(), static_cast<qsizetype>(last.size())));
    }
    // The scan starts after the last value the seeks tested, so no heading is tested twice.
    SQLite::Statement rest(conn, "SELECT DISTINCT " + name + " FROM cards WHERE " + name + " > ?");
    rest.bind(1, last);
    while (rest.executeStep())
        test(column_text(rest.getColumn(0)));
    return matches;
}

// Each level's matching values go in as one bound JSON array, so a broad word
// matching more headings than a statement takes parameters still works.
QString block_card_sql(const QList<HeadingLevel>& levels, int collection_count,
                       const QString& columns) {
    // The conditions are joined with OR, so a match at one level is enough for a card. At least
    // one level is needed, because empty parentheses are not valid SQL. The placeholders come in a
    // fixed order, first one per level and then one per collection, and search_blocks binds in
    // that order.
    QStringList conditions;
    for (const HeadingLevel& level : levels)
        conditions.append(QStringLiteral("c.") + QLatin1String(level.column) +
                          QStringLiteral(" IN (SELECT value FROM json_each(?))"));
    QString sql = QStringLiteral("SELECT ") + columns +
                  QStringLiteral(" FROM cards c JOIN documents d ON d.file_path = c.file_path"
                                 " WHERE (") +
                  conditions.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    // A card without a collection counts as having the empty name. A count of zero leaves the
    // filter out.
    if (collection_count > 0)
        sql += QStringLiteral(" AND COALESCE(c.collection, '') IN (") +
               placeholders(collection_count) + QLatin1Char(')');
    // The limit applies after sorting, so a broad search keeps the first cards in heading order,
    // with the id settling ties.
    return sql + QStringLiteral(" ORDER BY c.h1_header, c.h3_header, c.id LIMIT ") +
           QString::number(kBlockSearchLimit);
}

std::string json_array_text(const QStringList& values) {
    return QJsonDocument(QJsonArray::fromStringList(values))
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// The condition that selected the row already requires a heading holding all the words, so the
// full list is reported as matched with no new test.
QList<HitRow> read_block_rows(SQLite::Statement& stmt, const QStringList& words) {
    QList<HitRow> rows;
    HitRowReader reader;
    while (stmt.executeStep()) {
        HitRow row = reader.read_fields(stmt);
        row.h4_raw = column_text(stmt.getColumn(kColTagRaw));
        row.citation = column_text(stmt.getColumn(kColCitation));
        row.body_text = column_text(stmt.getColumn(kColBody));
        row.matched_terms = words;
        row.match_count = static_cast<int>(words.size());
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace

// The request's heading words take precedence, and the terms of the query stand in when there are
// none.
QList<HitRow> search_blocks(const DocumentDatabase& db, const SearchRequest& request) {
    const bool case_sensitive = request.case_sensitive;
    const QStringList words =
        block_words(request.heading_words.isEmpty()
                        ? SearchQuery(request.query).all_terms().join(QLatin1Char(' '))
                        : request.heading_words);
    if (words.isEmpty())
        return {};
    // The lowered copy is for comparing. The hits report the words as they were typed.
    QStringList compared_words = words;
    if (!case_sensitive)
        for (QString& word : compared_words)
            word = word.toLower();

    const std::unique_ptr<SQLite::Database> conn = db.open_connection();
    QList<HeadingLevel> levels;
    for (const char* column : {"h1_header", "h2_header", "h3_header"}) {
        QStringList matches = matching_headings(*conn, column, compared_words, case_sensitive);
        if (!matches.isEmpty())
            levels.append(HeadingLevel{column, std::move(matches)});
    }
    if (levels.isEmpty())
        return {};

    const QStringList names = stored_collection_names(request.collections);
    // A failure in preparing, binding or reading this statement gives an empty result. One in the
    // heading lookup above goes to the caller.
    try {
        SQLite::Statement stmt(
            *conn, block_card_sql(levels, static_cast<int>(names.size()), hit_columns_sql(*conn))
                       .toStdString());
        // SQLite numbers parameters from 1. With two matching levels and one collection, 1 and 2
        // are the JSON arrays and 3 is the collection name.
        int param = 1;
        for (const HeadingLevel& level : levels)
            stmt.bind(param++, json_array_text(level.matches));
        for (const QString& name : names)
            stmt.bind(param++, name.toStdString());
        return read_block_rows(stmt, words);
    } catch (const SQLite::Exception&) {
        return {};
    }
}

} // namespace tolvaris
