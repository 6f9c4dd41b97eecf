#pragma once

// Reading a cache file that someone else wrote. The file is opened read only
// on a connection that it cannot make run anything: defensive mode (a crafted
// schema cannot be used to write to the file or to corrupt it further), an
// untrusted schema (functions with side effects refused wherever the file's own
// SQL would call them), and no views or triggers at all. Only the known tables
// and columns are read, only when they are ordinary tables, and every value is
// checked to be of the kind its column holds. Any problem with the file is
// reported as a CacheFileError naming the file.

#include "store/document_database.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace SQLite {
class Column;
class Database;
} // namespace SQLite

namespace tolvaris {

// One card as read from a cache file. Optional columns the file lacks come
// back as nullopt and are filled in by the importer.
struct CacheCard {
    QString h1_header;
    std::optional<QString> h2_header;
    QString h3_header;
    QString h4_header_raw;
    QString h4_header_md;
    bool is_analytic = false;
    QString citation_text;
    std::optional<QString> citation_md; // a NULL value reads as empty
    // Outer nullopt: the file has no such column; inner: a NULL year.
    std::optional<std::optional<int>> citation_year;
    QString body_text;
    std::optional<QString> emphasized_text;
    QString section_markdown;
    std::optional<QString> fingerprint;
    std::optional<int> word_count; // nullopt also for a NULL count
};

struct CacheDocument {
    QString file_path; // as the file holds it
    QString file_name;
    double last_modified = 0;
};

// The last component of a path, whichever separator it was written with.
[[nodiscard]] QString bare_file_name(const QString& path);

// `name` as printed (printable_text) when it holds a control or bidirectional
// character, which no name from a cache file may bring into the store;
// nullopt when it holds none.
[[nodiscard]] std::optional<QString> unprintable_name(const QString& name);

class CacheReader {
public:
    // Opens the file; throws CacheFileError when it cannot be opened.
    explicit CacheReader(const QString& cache_path);
    ~CacheReader();
    CacheReader(const CacheReader&) = delete;
    CacheReader& operator=(const CacheReader&) = delete;

    // Checks the file's structure (SQLite's quick_check) and that it holds
    // the tables and columns of a card store; throws CacheFileError if not.
    void verify();

    // collection_name from metadata; empty when the table, the key or its
    // value is missing. Refused when it holds control or bidirectional
    // characters.
    [[nodiscard]] QString collection_name();
    // Rows of `documents` or `cards`.
    [[nodiscard]] int count(const char* table);

    // Calls `visit` for each document in the file's order, with its cards in
    // their order. verify() must have succeeded. A document without a file
    // name, or whose path or name holds control or bidirectional characters,
    // is refused (CacheFileError) before it is visited.
    void for_each_document(
        const std::function<void(const CacheDocument&, const QList<CacheCard>&)>& visit);

private:
    [[noreturn]] void refuse(const QString& reason) const;
    void check_names(const CacheDocument& document) const;
    [[nodiscard]] bool is_plain_table(const char* table);
    [[nodiscard]] QSet<QString> table_columns(const char* table);
    [[nodiscard]] QString checked_text(const SQLite::Column& column, const QString& where) const;
    [[nodiscard]] std::optional<int> checked_integer(const SQLite::Column& column,
                                                     const QString& where) const;
    QList<CacheCard> read_cards(const CacheDocument& document);

    QString path_;
    std::unique_ptr<SQLite::Database> db_;
    QSet<QString> card_columns_; // filled by verify()
};

} // namespace tolvaris
