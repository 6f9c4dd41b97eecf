/*
 * Opens an SQLite file read only and turns its rows into document and card values, refusing the
 * file at the first thing that does not fit. The constructor hardens the connection, verify() then
 * checks structure, tables and columns, and for_each_document() hands over one document at a time
 * together with its cards. verify() also leaves the card column set behind, from which
 * read_cards() learns what the file lacks, so it has to run first. Database work after opening
 * runs inside guarded(), so SQLite errors and failed checks both reach the caller as
 * CacheFileError.
 */
#include "store/cache_reader.h"

#include "model/diagnostics.h"
#include "store/sql_util.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace tolvaris {

namespace {

using namespace store_sql;

constexpr int kBusyTimeoutMs = 5000;

// The columns every card store has had; a file without one of them is not a
// card store of any version.
const char* const kDocumentColumns[] = {"file_path", "file_name", "last_modified"};
// Other card columns that are read, such as h2_header or word_count, are optional and go through
// optional() in read_cards(). A column named there directly must be listed here, or the SELECT
// would fail on a file without it.
const char* const kBaseCardColumns[] = {
    "file_path",   "h1_header",     "h3_header", "h4_header_raw",    "h4_header_md",
    "is_analytic", "citation_text", "body_text", "section_markdown",
};

// Both values go into one arg() call, so a "%2" inside the path is not mistaken for the place of
// the reason. Being noreturn, it lets callers end a branch without returning a value.
[[noreturn]] void refuse_file(const QString& path, const QString& reason) {
    throw CacheFileError(QStringLiteral("%1 is not a usable cache file: %2")
                             .arg(QDir::toNativeSeparators(path), reason)
                             .toStdString());
}

// Runs `work`, turning any SQLite error about the file into a refusal.
template <typename Work> auto guarded(const QString& path, Work&& work) {
    // Only SQLite's exceptions are caught: a refusal thrown inside `work` passes through with its
    // own message. The cases below need no break because refuse_file() does not return.
    try {
        return work();
    } catch (const SQLite::Exception& error) {
        const QString what = QString::fromUtf8(error.what());
        switch (error.getErrorCode()) {
        case SQLITE_NOTADB:
            refuse_file(path, QStringLiteral("it is not an SQLite database"));
        case SQLITE_CORRUPT:
            refuse_file(path, QStringLiteral("it is damaged (%1)").arg(what));
        default:
            refuse_file(path, what);
        }
    }
}

// The null pointer says that the resulting setting is not wanted back. A library that does not
// know an option returns an error, and reading stops there instead of going on without that
// protection.
void configure(sqlite3* handle, int option, int value) {
    if (sqlite3_db_config(handle, option, value, nullptr) != SQLITE_OK)
        throw CacheFileError("this SQLite library cannot read cache files safely");
}

// The file as an SQLite URI that opens it immutable: SQLite then takes no
// lock and creates nothing beside it, not even the -wal and -shm files a
// WAL-mode file would otherwise get, so reading someone else's file leaves
// its folder as it was. A -wal file already beside it is not read: a cache
// file is shared as one file.
std::string immutable_uri(const QString& path) {
    // Full encoding matters because the text is parsed as a URI: a "?" in a folder name becomes
    // "%3F" and so cannot start the query part early and displace the immutable parameter.
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())
               .toString(QUrl::FullyEncoded)
               .toStdString() +
           "?immutable=1";
}

} // namespace

QString bare_file_name(const QString& path) {
    // lastIndexOf() gives -1 for a separator that does not occur, so with neither present the cut
    // is -1 and the whole text is kept. For "a/b\c.doc" the positions are 1 and 3, which leaves
    // "c.doc"; a path ending in a separator gives an empty name.
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

std::optional<QString> unprintable_name(const QString& name) {
    // One offending UTF-16 unit is enough to return the whole name in its printable form, which
    // callers then quote in their refusal.
    for (const QChar character : name)
        if (is_unprintable(character.unicode()))
            return printable_text(name);
    return std::nullopt;
}

CacheReader::CacheReader(const QString& cache_path) : path_(cache_path) {
    try {
        // OPEN_URI makes SQLite read the text as a URI; without it the immutable parameter would
        // be taken as part of a file name. No create flag is given, so a missing file is an error.
        // SQLite may read the content only later, so a file that is no database can pass here and
        // be refused at its first query.
        db_ = std::make_unique<SQLite::Database>(
            immutable_uri(cache_path), SQLite::OPEN_READONLY | SQLite::OPEN_URI, kBusyTimeoutMs);
    } catch (const SQLite::Exception& error) {
        refuse(QStringLiteral("it cannot be opened (%1)").arg(QString::fromUtf8(error.what())));
    }
    // These settings come before the first SQL statement on the connection, so nothing in the file
    // is read under the defaults.
    sqlite3* handle = db_->getHandle();
    configure(handle, SQLITE_DBCONFIG_DEFENSIVE, 1);
    configure(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0);
    configure(handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0);
    configure(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0);
    configure(handle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0);
    // Damaged pages are then reported when read, not trusted.
    guarded(path_, [&] { db_->exec("PRAGMA cell_size_check = ON"); });
}

// Defined here, where SQLite::Database is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
CacheReader::~CacheReader() = default;

void CacheReader::refuse(const QString& reason) const {
    refuse_file(path_, reason);
}

void CacheReader::verify() {
    guarded(path_, [&] {
        // The structure is checked before any table is looked up. A sound file yields the single
        // row "ok"; otherwise each row describes a problem, and the first one goes into the
        // message.
        SQLite::Statement check(*db_, "PRAGMA quick_check");
        QStringList problems;
        while (check.executeStep()) {
            const QString line = column_text(check.getColumn(0));
            if (line != QLatin1String("ok"))
                problems.append(line);
        }
        if (!problems.isEmpty())
            refuse(QStringLiteral("it is damaged (%1)").arg(problems.first()));
        for (const char* table : {"documents", "cards"}) {
            if (!is_plain_table(table))
                refuse(QStringLiteral("it holds no table '%1', so it is not a card store")
                           .arg(QLatin1String(table)));
        }
        // The document columns are needed only for the check below, while the card columns are
        // kept in the member for read_cards().
        const QSet<QString> document_columns = table_columns("documents");
        card_columns_ = table_columns("cards");
        const auto require = [this](const QSet<QString>& present, const char* table,
                                    const char* column) {
            if (!present.contains(QLatin1String(column)))
                refuse(QStringLiteral("its table '%1' has no column '%2', so it is not a card "
                                      "store")
                           .arg(QLatin1String(table), QLatin1String(column)));
        };
        for (const char* column : kDocumentColumns)
            require(document_columns, "documents", column);
        for (const char* column : kBaseCardColumns)
            require(card_columns_, "cards", column);
    });
}

// A view or a virtual table under a known name is not read: a view would run
// the file's own query, a virtual table its module's code.
bool CacheReader::is_plain_table(const char* table) {
    // The type condition leaves out views, but virtual tables are also recorded as 'table', so the
    // stored CREATE text has to tell them apart.
    SQLite::Statement query(*db_, "SELECT sql FROM sqlite_master WHERE type = 'table'"
                                  " AND name = ? COLLATE NOCASE");
    query.bind(1, table);
    if (!query.executeStep())
        return false;
    const QString sql = column_text(query.getColumn(0)).simplified();
    return !sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive);
}

// A table that does not exist gives an empty set. Generated columns are not listed by table_info
// and so count as missing. Names keep the file's spelling, and callers compare them
// case-sensitively.
QSet<QString> CacheReader::table_columns(const char* table) {
    SQLite::Statement query(*db_, "SELECT name FROM pragma_table_info(?)");
    query.bind(1, table);
    QSet<QString> names;
    while (query.executeStep())
        names.insert(column_text(query.getColumn(0)));
    return names;
}

// The metadata table is optional, so its absence, or that of its key or value column, gives an
// empty name and not a refusal. It does not depend on verify() having run.
QString CacheReader::collection_name() {
    return guarded(path_, [&] {
        if (!is_plain_table("metadata"))
            return QString();
        const QSet<QString> columns = table_columns("metadata");
        if (!columns.contains(QStringLiteral("key")) || !columns.contains(QStringLiteral("value")))
            return QString();
        SQLite::Statement query(*db_, "SELECT value FROM metadata WHERE key = 'collection_name'");
        if (!query.executeStep())
            return QString();
        QString name = checked_text(query.getColumn(0), QStringLiteral("metadata.value"));
        if (const std::optional<QString> shown = unprintable_name(name))
            refuse(QStringLiteral("its collection name '%1' holds control or bidirectional "
                                  "characters")
                       .arg(*shown));
        return name;
    });
}

int CacheReader::count(const char* table) {
    return guarded(path_, [&] {
        if (!is_plain_table(table))
            refuse(QStringLiteral("it holds no table '%1'").arg(QLatin1String(table)));
        // A table name cannot be bound as a parameter, so it is joined into the SQL; `table` must
        // therefore be a plain identifier from the code. COUNT(*) yields one row even for an empty
        // table, so the step's result needs no test.
        SQLite::Statement query(*db_, std::string("SELECT COUNT(*) FROM ") + table);
        query.executeStep();
        return query.getColumn(0).getInt();
    });
}

// NULL is not a blob and passes on to column_text(). `where` only names the place in the message.
QString CacheReader::checked_text(const SQLite::Column& column, const QString& where) const {
    if (column.isBlob())
        refuse(QStringLiteral("%1 holds binary data where text belongs").arg(where));
    return column_text(column); // numbers read as their decimal text
}

std::optional<int> CacheReader::checked_integer(const SQLite::Column& column,
                                                const QString& where) const {
    if (column.isNull())
        return std::nullopt;
    if (column.isText() || column.isBlob())
        refuse(QStringLiteral("%1 holds text or binary data where a number belongs").arg(where));
    // Comparing as a double covers integers and fractions alike before the value is narrowed.
    // 2147483648 is refused, since the largest int is 2147483647, while 3.9 passes and is cut to
    // 3.
    const double value = column.getDouble();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        refuse(QStringLiteral("%1 holds a number out of range").arg(where));
    return static_cast<int>(column.getInt64());
}

void CacheReader::for_each_document(
    const std::function<void(const CacheDocument&, const QList<CacheCard>&)>& visit) {
    // The statement lives outside the guarded blocks because it stays open across the visits,
    // advancing one row per round.
    std::unique_ptr<SQLite::Statement> documents;
    guarded(path_, [&] {
        documents = std::make_unique<SQLite::Statement>(
            *db_, "SELECT file_path, file_name, last_modified FROM documents ORDER BY rowid");
    });
    // Each round reads a document and its cards completely before the visit, so only one
    // document's cards are held here at a time. Cards whose file_path matches no document are not
    // read.
    for (;;) {
        std::optional<CacheDocument> document;
        QList<CacheCard> cards;
        guarded(path_, [&] {
            if (!documents->executeStep())
                return;
            const QString where = QStringLiteral("a row of 'documents'");
            CacheDocument row;
            row.file_path = checked_text(documents->getColumn(0), where);
            row.file_name = checked_text(documents->getColumn(1), where);
            const SQLite::Column modified = documents->getColumn(2);
            if (!(modified.isInteger() || modified.isFloat()))
                refuse(QStringLiteral("the modification time of document '%1' is not a number")
                           .arg(row.file_name));
            row.last_modified = modified.getDouble();
            // The names are checked before the cards are read, because messages from read_cards()
            // quote the file name.
            check_names(row);
            cards = read_cards(row);
            document = std::move(row);
        });
        // Still empty here means the step found no further row; a failure would have left through
        // an exception.
        if (!document)
            return;
        // Outside the guard: errors of the receiver (the store) are its own.
        visit(*document, cards);
    }
}

void CacheReader::check_names(const CacheDocument& document) const {
    // Both names are shown to the user and the file name is what "Open Doc"
    // looks for: a line break in one would forge a line of output, a
    // right-to-left override would show "cod.exe" as "exe.doc".
    for (const QString& name : {document.file_path, document.file_name})
        if (const std::optional<QString> shown = unprintable_name(name))
            refuse(QStringLiteral("the document '%1' has control or bidirectional characters in "
                                  "its name")
                       .arg(*shown));
    // The stored path has to end in a real name: "docs/" leaves nothing and "docs/.." leaves "..",
    // and both are refused.
    const QString path = bare_file_name(document.file_path);
    if (path.isEmpty() || path == QLatin1String(".") || path == QLatin1String("..") ||
        bare_file_name(document.file_name).isEmpty())
        refuse(
            QStringLiteral("it holds a document without a file name (%1)").arg(document.file_path));
}

// Runs inside the guard of for_each_document(). If card_columns_ were still empty, every optional
// column would be treated as absent even when the file has it.
QList<CacheCard> CacheReader::read_cards(const CacheDocument& document) {
    // The optional columns are named only when the file has them; a missing
    // one is selected as NULL and marked absent below.
    const auto optional = [this](const char* column) {
        return card_columns_.contains(QLatin1String(column)) ? std::string(column)
                                                             : std::string("NULL");
    };
    // The order of this list is the order in which the loop below reads. The NULL placeholders
    // keep positions fixed: body_text is column 9 whether or not the file has h2_header.
    const std::string sql = "SELECT h1_header, " + optional("h2_header") +
                            ", h3_header, h4_header_raw, h4_header_md, is_analytic,"
                            " citation_text, " +
                            optional("citation_md") + ", " + optional("citation_year") +
                            ", body_text, " + optional("emphasized_text") + ", section_markdown, " +
                            optional("fingerprint") + ", " + optional("word_count") +
                            " FROM cards WHERE file_path = ? ORDER BY rowid";
    SQLite::Statement query(*db_, sql);
    bind_text(query, 1, document.file_path);
    const auto has = [this](const char* column) {
        return card_columns_.contains(QLatin1String(column));
    };
    QList<CacheCard> cards;
    while (query.executeStep()) {
        // Every call of text(), number() or optional_text() takes the next column, so each
        // selected column must be read exactly once and in SELECT order.
        int column_idx = 0;
        const auto text = [&](const char* column) {
            const QString where = QStringLiteral("cards.%1 of a card of '%2'")
                                      .arg(QLatin1String(column), document.file_name);
            return checked_text(query.getColumn(column_idx++), where);
        };
        const auto number = [&](const char* column) {
            const QString where = QStringLiteral("cards.%1 of a card of '%2'")
                                      .arg(QLatin1String(column), document.file_name);
            return checked_integer(query.getColumn(column_idx++), where);
        };
        const auto optional_text = [&](const char* column) -> std::optional<QString> {
            // The value is read even when the column is absent, to step past its NULL placeholder.
            // A NULL in a column that exists still gives a present, empty text.
            QString value = text(column);
            return has(column) ? std::optional<QString>(std::move(value)) : std::nullopt;
        };
        CacheCard card;
        card.h1_header = text("h1_header");
        card.h2_header = optional_text("h2_header");
        card.h3_header = text("h3_header");
        card.h4_header_raw = text("h4_header_raw");
        card.h4_header_md = text("h4_header_md");
        // Only 1 counts as analytic; NULL, 0 and other numbers such as 2 give false.
        card.is_analytic = number("is_analytic").value_or(0) == 1;
        card.citation_text = text("citation_text");
        card.citation_md = optional_text("citation_md");
        // Read before the test for the column so that the position advances either way. Assigning
        // `year` when the column exists sets the outer optional even if the year itself is NULL.
        const std::optional<int> year = number("citation_year");
        if (has("citation_year"))
            card.citation_year = year;
        card.body_text = text("body_text");
        card.emphasized_text = optional_text("emphasized_text");
        card.section_markdown = text("section_markdown");
        card.fingerprint = optional_text("fingerprint");
        card.word_count = number("word_count");
        cards.append(std::move(card));
    }
    return cards;
}

} // namespace tolvaris
