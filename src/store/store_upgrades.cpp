// Bringing stores written by older versions up to date from what they already
// hold: years recomputed when the year rules change, and fingerprints,
// citation markdown and read-aloud word counts filled in for cards stored
// before those columns existed.

#include "store/document_database.h"

#include "model/read_time.h"
#include "model/year_parse.h"
#include "store/parallel.h"
#include "store/sql_util.h"

#include <QRegularExpression>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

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

void parse_years(std::vector<CitationRow>& rows) {
    parallel_for(rows.size(), [&rows](size_t row_idx) {
        rows[row_idx].new_year = parse_citation_year(rows[row_idx].citation_md);
    });
}

// Bulk updates touch rows on nearly every page of cards; with the default
// page cache SQLite spills dirty pages to the file mid-transaction, syncing
// the journal each time. A larger cache for this connection (freed when it
// closes) lets the write happen once, at commit.
void allow_large_write(SQLite::Database& db) {
    db.exec("PRAGMA cache_size = -262144");
}

bool is_heading_line(const QString& line) {
    static const QRegularExpression kHeading(QStringLiteral("^#{1,6}\\s"));
    return kHeading.match(line).hasMatch();
}

} // namespace

QString citation_md_from_section(const QString& section_markdown) {
    if (section_markdown.isEmpty())
        return QString();
    static const QRegularExpression kIdentifierBlock(QStringLiteral("\\s*\\{#[^}]*\\}"));
    QString text = section_markdown;
    text.remove(kIdentifierBlock);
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

void DocumentDatabase::reparse_years(SQLite::Database& db) {
    // Errors skip the re-parse without a message: its writes are undone and
    // the version key stays, so the next opening tries again.
    db.exec("SAVEPOINT year_reparse");
    try {
        int stored = 0;
        {
            // Finished before the writes, so no read is left open beside them.
            SQLite::Statement version(db, "SELECT value FROM metadata WHERE key = ?");
            version.bind(1, "year_logic_version");
            if (version.executeStep())
                stored = column_text(version.getColumn(0)).toInt();
        }
        if (stored < YEAR_LOGIC_VERSION) {
            write_reparsed_years(db);
            SQLite::Statement write(db, "INSERT OR REPLACE INTO metadata (key, value)"
                                        " VALUES (?, ?)");
            write.bind(1, "year_logic_version");
            write.bind(2, std::to_string(YEAR_LOGIC_VERSION));
            write.exec();
        }
        db.exec("RELEASE year_reparse");
    } catch (const SQLite::Exception&) {
        db.exec("ROLLBACK TO year_reparse");
        db.exec("RELEASE year_reparse");
    }
}

void DocumentDatabase::write_reparsed_years(SQLite::Database& db) {
    std::vector<CitationRow> rows;
    SQLite::Statement select(db, "SELECT id, citation_md, citation_year FROM cards"
                                 " WHERE citation_md IS NOT NULL AND citation_md != ''");
    while (select.executeStep())
        rows.push_back({select.getColumn(0).getInt64(), column_text(select.getColumn(1)),
                        column_year(select.getColumn(2)), std::nullopt});
    parse_years(rows);
    std::erase_if(rows, [](const CitationRow& row) { return row.new_year == row.old_year; });
    if (rows.empty())
        return;
    allow_large_write(db);
    SQLite::Statement update(db, "UPDATE cards SET citation_year = ? WHERE id = ?");
    for (const CitationRow& row : rows) {
        update.reset();
        bind_year(update, 1, row.new_year);
        update.bind(2, static_cast<int64_t>(row.id));
        update.exec();
    }
}

bool DocumentDatabase::needs_backfill() {
    // Only a card the upgrade can complete counts: one whose body gives a
    // fingerprint or whose section gives a citation. A card stored without
    // a citation (a tag with nothing under it) or without a body is as
    // complete as it gets, and would otherwise ask for the upgrade at every
    // status check.
    try {
        auto db = open_connection();
        SQLite::Statement query(*db, "SELECT fingerprint, body_text, citation_md, section_markdown"
                                     " FROM cards"
                                     " WHERE (is_analytic IS NULL OR is_analytic != 1)"
                                     " AND section_markdown IS NOT NULL AND section_markdown != ''"
                                     " AND (fingerprint IS NULL OR fingerprint = ''"
                                     " OR citation_md IS NULL OR citation_md = '')");
        while (query.executeStep()) {
            if (column_text(query.getColumn(0)).isEmpty() &&
                !content_fingerprint(column_text(query.getColumn(1))).isEmpty())
                return true;
            if (column_text(query.getColumn(2)).isEmpty() &&
                !citation_md_from_section(column_text(query.getColumn(3))).isEmpty())
                return true;
        }
        return false;
    } catch (const SQLite::Exception&) {
        return false;
    }
}

// Cards are read, computed in parallel and written a slice at a time inside
// the one transaction, so memory stays bounded on a large store.
constexpr int kBackfillSlice = 20000;

int DocumentDatabase::backfill_fingerprints() {
    auto db = open_connection(true);
    // Taken before reading, so no card changes between the read and the write.
    SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
    allow_large_write(*db);
    struct Row {
        qint64 id = 0;
        QString body;
        QString fingerprint;
        int word_count = 0;
    };
    SQLite::Statement select(*db, "SELECT id, body_text FROM cards WHERE id > ?"
                                  " AND (fingerprint IS NULL OR fingerprint = '')"
                                  " ORDER BY id LIMIT ?");
    SQLite::Statement update(*db, "UPDATE cards SET fingerprint = ?, word_count = ? WHERE id = ?");
    int changed = 0;
    for (qint64 last_id = -1;;) {
        std::vector<Row> rows;
        select.reset();
        select.bind(1, static_cast<int64_t>(last_id));
        select.bind(2, kBackfillSlice);
        while (select.executeStep())
            rows.push_back(
                {select.getColumn(0).getInt64(), column_text(select.getColumn(1)), {}, 0});
        if (rows.empty())
            break;
        last_id = rows.back().id;
        parallel_for(rows.size(), [&rows](size_t row_idx) {
            Row& row = rows[row_idx];
            row.fingerprint = content_fingerprint(row.body);
            row.word_count = card_word_count(row.body);
        });
        for (const Row& row : rows) {
            update.reset();
            bind_text(update, 1, row.fingerprint);
            update.bind(2, row.word_count);
            update.bind(3, static_cast<int64_t>(row.id));
            update.exec();
            // The old value was empty: any fingerprint now is a change. An
            // empty body keeps the empty fingerprint.
            changed += row.fingerprint.isEmpty() ? 0 : 1;
        }
    }
    transaction.commit();
    return changed;
}

int DocumentDatabase::backfill_citations() {
    auto db = open_connection(true);
    SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
    allow_large_write(*db);
    SQLite::Statement select(*db, "SELECT id, section_markdown FROM cards WHERE id > ?"
                                  " AND (citation_md IS NULL OR citation_md = '')"
                                  " ORDER BY id LIMIT ?");
    SQLite::Statement update(*db,
                             "UPDATE cards SET citation_md = ?, citation_year = ? WHERE id = ?");
    int changed = 0;
    for (qint64 last_id = -1;;) {
        std::vector<CitationRow> rows; // citation_md holds the section until computed
        select.reset();
        select.bind(1, static_cast<int64_t>(last_id));
        select.bind(2, kBackfillSlice);
        while (select.executeStep())
            rows.push_back({select.getColumn(0).getInt64(), column_text(select.getColumn(1)),
                            std::nullopt, std::nullopt});
        if (rows.empty())
            break;
        last_id = rows.back().id;
        parallel_for(rows.size(), [&rows](size_t row_idx) {
            CitationRow& row = rows[row_idx];
            row.citation_md = citation_md_from_section(row.citation_md);
            if (!row.citation_md.isEmpty())
                row.new_year = parse_citation_year(row.citation_md);
        });
        for (const CitationRow& row : rows) {
            // A card that yields no citation is left alone, its year included.
            if (row.citation_md.isEmpty())
                continue;
            update.reset();
            bind_text(update, 1, row.citation_md);
            bind_year(update, 2, row.new_year);
            update.bind(3, static_cast<int64_t>(row.id));
            update.exec();
            ++changed;
        }
    }
    transaction.commit();
    return changed;
}

bool DocumentDatabase::needs_read_words() {
    try {
        auto db = open_connection();
        return db->execAndGet("SELECT EXISTS (SELECT 1 FROM cards WHERE read_words IS NULL)")
                   .getInt() != 0;
    } catch (const SQLite::Exception&) {
        return false;
    }
}

int DocumentDatabase::backfill_read_words() {
    struct Row {
        qint64 id = 0;
        QString section;
        QString citation;
        QString body;
        int words = 0;
    };
    auto db = open_connection(true);
    allow_large_write(*db);
    SQLite::Statement select(*db, "SELECT id, section_markdown, citation_text, body_text"
                                  " FROM cards WHERE id > ? AND read_words IS NULL"
                                  " ORDER BY id LIMIT ?");
    SQLite::Statement update(*db, "UPDATE cards SET read_words = ? WHERE id = ?");
    int counted = 0;
    for (qint64 last_id = -1;;) {
        // Each slice reads and writes under one write lock, so a card stored
        // meanwhile is either counted here or was stored with its count.
        SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
        std::vector<Row> rows;
        select.reset();
        select.bind(1, static_cast<int64_t>(last_id));
        select.bind(2, kBackfillSlice);
        while (select.executeStep())
            rows.push_back({select.getColumn(0).getInt64(), column_text(select.getColumn(1)),
                            column_text(select.getColumn(2)), column_text(select.getColumn(3)), 0});
        if (rows.empty())
            break;
        last_id = rows.back().id;
        parallel_for(rows.size(), [&rows](size_t row_idx) {
            Row& row = rows[row_idx];
            row.words = card_read_words(row.section, row.citation, row.body);
        });
        for (const Row& row : rows) {
            update.reset();
            update.bind(1, row.words);
            update.bind(2, static_cast<int64_t>(row.id));
            update.exec();
        }
        transaction.commit();
        counted += static_cast<int>(rows.size());
    }
    return counted;
}

} // namespace tolvaris
