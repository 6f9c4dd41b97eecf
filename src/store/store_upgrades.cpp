// Bringing stores written by older versions up to date from what they already
// hold: years recomputed when the year rules change, and fingerprints and
// citation markdown filled in for cards stored before those columns existed.

#include "store/document_database.h"

#include "index/year_parse.h"
#include "store/sql_util.h"

#include <QRegularExpression>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace tolvaris {

namespace {

using namespace store_sql;

struct CitationRow {
    qint64 id = 0;
    QString citation_md;
    std::optional<int> old_year;
    std::optional<int> new_year;
};

// Parsing is the cost of a re-parse; the parser is thread-safe, so large
// stores spread it over the cores.
void parse_years(std::vector<CitationRow>& rows) {
    constexpr size_t kRowsPerThread = 5000;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t thread_count = std::min(cores, 1 + rows.size() / kRowsPerThread);
    const size_t chunk = (rows.size() + thread_count - 1) / thread_count;
    std::vector<std::thread> workers;
    for (size_t start = 0; start < rows.size(); start += chunk) {
        const size_t end = std::min(rows.size(), start + chunk);
        workers.emplace_back([&rows, start, end] {
            for (size_t row_idx = start; row_idx < end; ++row_idx)
                rows[row_idx].new_year = _parse_citation_year(rows[row_idx].citation_md);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
}

bool is_heading_line(const QString& line) {
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s"));
    return heading.match(line).hasMatch();
}

} // namespace

QString _citation_md_from_section(const QString& section_markdown) {
    if (section_markdown.isEmpty())
        return QString();
    static const QRegularExpression identifier_block(QStringLiteral("\\s*\\{#[^}]*\\}"));
    QString text = section_markdown;
    text.remove(identifier_block);
    const QStringList lines = text.split(QLatin1Char('\n'));

    QList<QStringList> blocks;
    QStringList current;
    qsizetype line_idx = 0;
    while (line_idx < lines.size() && !is_heading_line(lines.at(line_idx)))
        ++line_idx;
    for (++line_idx; line_idx < lines.size(); ++line_idx) {
        const QString line = lines.at(line_idx);
        if (is_heading_line(line))
            break;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            if (!current.isEmpty())
                blocks.append(std::exchange(current, {}));
            continue;
        }
        current.append(trimmed);
    }
    if (!current.isEmpty())
        blocks.append(current);
    if (blocks.isEmpty())
        return QString();
    // The citation is the block with the bold author and year; a card
    // without bold anywhere gives its first block.
    for (const QStringList& block : blocks) {
        for (const QString& line : block) {
            if (line.contains(QLatin1String("**")))
                return block.join(QLatin1Char(' '));
        }
    }
    return blocks.first().join(QLatin1Char(' '));
}

void DocumentDatabase::_reparse_years(SQLite::Database& db) {
    // Errors skip the re-parse without a message: the version key stays, so
    // the next opening tries again.
    try {
        SQLite::Statement version(db, "SELECT value FROM metadata WHERE key = ?");
        version.bind(1, "year_logic_version");
        const int stored = version.executeStep() ? column_text(version.getColumn(0)).toInt() : 0;
        if (stored >= YEAR_LOGIC_VERSION)
            return;
        std::vector<CitationRow> rows;
        SQLite::Statement select(db, "SELECT id, citation_md, citation_year FROM cards"
                                     " WHERE citation_md IS NOT NULL AND citation_md != ''");
        while (select.executeStep())
            rows.push_back({select.getColumn(0).getInt64(), column_text(select.getColumn(1)),
                            column_year(select.getColumn(2)), std::nullopt});
        parse_years(rows);
        SQLite::Statement update(db, "UPDATE cards SET citation_year = ? WHERE id = ?");
        for (const CitationRow& row : rows) {
            if (row.new_year == row.old_year)
                continue;
            update.reset();
            bind_year(update, 1, row.new_year);
            update.bind(2, static_cast<int64_t>(row.id));
            update.exec();
        }
        SQLite::Statement write(db, "INSERT OR REPLACE INTO metadata (key, value) VALUES (?, ?)");
        write.bind(1, "year_logic_version");
        write.bind(2, std::to_string(YEAR_LOGIC_VERSION));
        write.exec();
    } catch (const SQLite::Exception&) {
    }
}

bool DocumentDatabase::needs_backfill() {
    try {
        auto db = open_connection();
        SQLite::Statement query(*db, "SELECT EXISTS (SELECT 1 FROM cards"
                                     " WHERE (is_analytic IS NULL OR is_analytic != 1)"
                                     " AND section_markdown IS NOT NULL AND section_markdown != ''"
                                     " AND (fingerprint IS NULL OR fingerprint = ''"
                                     " OR citation_md IS NULL OR citation_md = ''))");
        query.executeStep();
        return query.getColumn(0).getInt() != 0;
    } catch (const SQLite::Exception&) {
        return false;
    }
}

int DocumentDatabase::backfill_fingerprints() {
    auto db = open_connection(true);
    // Taken before reading, so no card changes between the read and the write.
    SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
    struct Row {
        qint64 id;
        QString fingerprint;
        int word_count;
    };
    std::vector<Row> rows;
    SQLite::Statement select(*db, "SELECT id, body_text FROM cards"
                                  " WHERE fingerprint IS NULL OR fingerprint = ''");
    while (select.executeStep()) {
        const QString body = column_text(select.getColumn(1));
        rows.push_back({select.getColumn(0).getInt64(), _fingerprint(body), card_word_count(body)});
    }
    if (rows.empty())
        return 0;
    SQLite::Statement update(*db, "UPDATE cards SET fingerprint = ?, word_count = ? WHERE id = ?");
    int changed = 0;
    for (const Row& row : rows) {
        update.reset();
        bind_text(update, 1, row.fingerprint);
        update.bind(2, row.word_count);
        update.bind(3, static_cast<int64_t>(row.id));
        update.exec();
        // The old value was empty: any fingerprint now is a change.
        changed += row.fingerprint.isEmpty() ? 0 : 1;
    }
    transaction.commit();
    return changed;
}

int DocumentDatabase::backfill_citations() {
    auto db = open_connection(true);
    SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
    std::vector<CitationRow> rows;
    SQLite::Statement select(*db, "SELECT id, section_markdown FROM cards"
                                  " WHERE citation_md IS NULL OR citation_md = ''");
    while (select.executeStep()) {
        QString citation = _citation_md_from_section(column_text(select.getColumn(1)));
        // A card that yields no citation is left alone, its year included.
        if (!citation.isEmpty())
            rows.push_back(
                {select.getColumn(0).getInt64(), std::move(citation), std::nullopt, std::nullopt});
    }
    if (rows.empty())
        return 0;
    parse_years(rows);
    SQLite::Statement update(*db,
                             "UPDATE cards SET citation_md = ?, citation_year = ? WHERE id = ?");
    for (const CitationRow& row : rows) {
        update.reset();
        bind_text(update, 1, row.citation_md);
        bind_year(update, 2, row.new_year);
        update.bind(3, static_cast<int64_t>(row.id));
        update.exec();
    }
    transaction.commit();
    return static_cast<int>(rows.size());
}

} // namespace tolvaris
