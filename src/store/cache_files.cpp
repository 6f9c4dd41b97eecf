// Portable cache files: a compact copy of a store, with document paths reduced
// to file names and no full-text index, that another user adds to their own
// store under a collection name.

#include "model/diagnostics.h"
#include "model/read_time.h"
#include "model/year_parse.h"
#include "store/cache_reader.h"
#include "store/document_database.h"
#include "store/sql_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif
#include <system_error>

namespace tolvaris {

namespace {

using namespace store_sql;

constexpr int kBusyTimeoutMs = 5000;

const QString kDefaultCollectionLabel = QStringLiteral("(default)");

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString shown_collection(const QString& name) {
    return name.isEmpty() ? kDefaultCollectionLabel : QStringLiteral("'%1'").arg(name);
}

// Calls `check` every few thousand SQLite steps on `db` while it lives, so a
// long statement can be stopped from outside it. An exception from `check`
// interrupts the statement; `run` then throws that exception instead of
// SQLite's interruption error.
class StepCheck {
public:
    StepCheck(SQLite::Database& db, std::function<void()> check)
        : db_(db.getHandle()), check_(std::move(check)) {
        if (check_)
            sqlite3_progress_handler(db_, kSteps, &StepCheck::call, this);
    }
    ~StepCheck() {
        if (check_)
            sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }
    StepCheck(const StepCheck&) = delete;
    StepCheck& operator=(const StepCheck&) = delete;

    template <typename Work> auto run(Work&& work) {
        try {
            return work();
        } catch (const SQLite::Exception&) {
            if (stopped_)
                std::rethrow_exception(stopped_);
            throw;
        }
    }

private:
    static constexpr int kSteps = 1000;

    static int call(void* self) {
        auto* me = static_cast<StepCheck*>(self);
        try {
            me->check_();
            return 0;
        } catch (...) {
            // Exceptions must not cross SQLite's C frames: kept for run().
            me->stopped_ = std::current_exception();
            return 1;
        }
    }

    sqlite3* db_;
    std::function<void()> check_;
    std::exception_ptr stopped_;
};

bool same_file(const QString& first, const QString& second) {
    const QFileInfo a(first);
    const QFileInfo b(second);
    const QString a_path = a.exists() ? a.canonicalFilePath() : a.absoluteFilePath();
    const QString b_path = b.exists() ? b.canonicalFilePath() : b.absoluteFilePath();
#ifdef Q_OS_WIN
    return a_path.compare(b_path, Qt::CaseInsensitive) == 0;
#else
    return a_path == b_path;
#endif
}

// ---- Export -------------------------------------------------------------------

// The full-text index with every shadow table it may leave, and its triggers;
// and the list of documents not stored, whose full paths would tell the
// receiver where the sender keeps their files. Each is dropped on its own and
// an error ignored: some are gone with the virtual table, and an older store
// may lack any of them.
const char* const kIndexObjects[] = {
    "DROP TABLE IF EXISTS failed_documents", "DROP TRIGGER IF EXISTS cards_ai",
    "DROP TRIGGER IF EXISTS cards_ad",       "DROP TRIGGER IF EXISTS cards_au",
    "DROP TABLE IF EXISTS cards_fts",        "DROP TABLE IF EXISTS cards_fts_data",
    "DROP TABLE IF EXISTS cards_fts_idx",    "DROP TABLE IF EXISTS cards_fts_docsize",
    "DROP TABLE IF EXISTS cards_fts_config", "DROP TABLE IF EXISTS cards_fts_content",
};

// A cache file holds documents under their file names, so two documents of
// one file name (in different folders) cannot both go into it.
void refuse_shared_file_names(SQLite::Database& copy) {
    SQLite::Statement clash(copy, "SELECT file_name, MIN(file_path), MAX(file_path)"
                                  " FROM documents GROUP BY file_name HAVING COUNT(*) > 1"
                                  " ORDER BY file_name LIMIT 1");
    if (!clash.executeStep())
        return;
    throw CacheFileError(
        QStringLiteral("The documents %1 and %2 have the same file name %3; a cache file holds "
                       "documents by file name alone, so rename one of them and update the "
                       "database before exporting")
            .arg(native(column_text(clash.getColumn(1))), native(column_text(clash.getColumn(2))),
                 column_text(clash.getColumn(0)))
            .toStdString());
}

// Turns the snapshot at `path` into a cache file; returns what it holds.
CacheInfo make_cache_file(const QString& path, const QString& collection_name,
                          const std::function<void()>& check) {
    SQLite::Database copy(path.toStdString(), SQLite::OPEN_READWRITE, kBusyTimeoutMs);
    StepCheck steps(copy, check);
    steps.run([&] {
        SQLite::Transaction transaction(copy, SQLite::TransactionBehavior::IMMEDIATE);
        for (const char* drop : kIndexObjects) {
            try {
                copy.exec(drop);
            } catch (const SQLite::Exception&) {
            }
        }
        refuse_shared_file_names(copy);
        // Cards first, while their documents still carry the old paths.
        copy.exec("UPDATE cards SET file_path = (SELECT d.file_name FROM documents d"
                  " WHERE d.file_path = cards.file_path)"
                  " WHERE file_path IN (SELECT file_path FROM documents"
                  " WHERE file_path != file_name)");
        copy.exec("UPDATE documents SET file_path = file_name WHERE file_path != file_name");
        if (!collection_name.isEmpty()) {
            for (const char* sql :
                 {"UPDATE documents SET collection = ?", "UPDATE cards SET collection = ?"}) {
                SQLite::Statement update(copy, sql);
                bind_text(update, 1, collection_name);
                update.exec();
            }
        }
        copy.exec("CREATE TABLE IF NOT EXISTS metadata (key TEXT PRIMARY KEY, value TEXT)");
        SQLite::Statement name(copy, "INSERT OR REPLACE INTO metadata (key, value)"
                                     " VALUES ('collection_name', ?)");
        bind_text(name, 1, collection_name);
        name.exec();
        transaction.commit();
        copy.exec("VACUUM");
    });
    CacheInfo info{collection_name, 0, 0};
    info.doc_count = copy.execAndGet("SELECT COUNT(*) FROM documents").getInt();
    info.card_count = copy.execAndGet("SELECT COUNT(*) FROM cards").getInt();
    return info;
}

// An empty file of a new name in `folder` (VACUUM INTO writes only into a
// missing or empty file), with the permissions of any file created there;
// removed, with any journal beside it, unless it was moved away.
struct PartFile {
    QString path;

    explicit PartFile(const QString& folder,
                      const QString& prefix = QStringLiteral(".tolvaris-export-")) {
        QString error;
        for (int attempt = 0; attempt < 16 && path.isEmpty(); ++attempt) {
            const QString candidate = QDir(folder).filePath(
                prefix + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                  QLatin1Char('0')));
            QFile file(candidate);
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                path = candidate;
            else
                error = file.errorString();
        }
        if (path.isEmpty())
            throw CacheFileError(QStringLiteral("Cannot write to the folder %1: %2")
                                     .arg(native(folder), error)
                                     .toStdString());
    }
    ~PartFile() {
        QFile::remove(path + QStringLiteral("-journal"));
        QFile::remove(path); // fails quietly once moved into place
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
};

// Moves the finished file over the target, replacing an earlier one.
void put_in_place(const QString& from, const QString& to) {
    const std::filesystem::path source(from.toStdU16String());
    const std::filesystem::path target(to.toStdU16String());
    std::error_code error;
    std::filesystem::rename(source, target, error);
    if (error && std::filesystem::is_regular_file(target)) {
        // Some platforms refuse to rename onto an existing file.
        std::filesystem::remove(target, error);
        std::filesystem::rename(source, target, error);
    }
    if (error)
        throw CacheFileError(QStringLiteral("Cannot write %1: %2")
                                 .arg(native(to), QString::fromStdString(error.message()))
                                 .toStdString());
}

// ---- Import -------------------------------------------------------------------

// The absolute path of a cache file to read; refused when it is no file.
QString existing_file(const QString& cache_path) {
    const QString source = QFileInfo(cache_path).absoluteFilePath();
    if (!QFileInfo(source).isFile())
        throw CacheFileError(
            QStringLiteral("%1 does not exist or is not a file").arg(native(source)).toStdString());
    return source;
}

const char* const kRebuildFts = "INSERT INTO cards_fts(cards_fts) VALUES ('rebuild')";

// A card of the file with every column filled in the way this store holds it.
ExtractedCard completed(const CacheCard& card, QString& fingerprint, int& word_count) {
    ExtractedCard filled;
    filled.h1 = card.h1_header;
    filled.h2 = card.h2_header.value_or(QString());
    filled.h3 = card.h3_header;
    filled.h4_raw = card.h4_header_raw;
    filled.h4_md = card.h4_header_md;
    filled.is_analytic = card.is_analytic;
    filled.citation = card.citation_text;
    filled.citation_md =
        card.citation_md ? *card.citation_md : citation_md_from_section(card.section_markdown);
    filled.citation_year =
        card.citation_year ? *card.citation_year : parse_citation_year(filled.citation_md);
    filled.body_text = card.body_text;
    filled.emphasized_text = card.emphasized_text.value_or(QString());
    filled.section_md = card.section_markdown;
    fingerprint = card.fingerprint ? *card.fingerprint : content_fingerprint(card.body_text);
    word_count = card.word_count ? *card.word_count : card_word_count(card.body_text);
    return filled;
}

// The statements of one import on the store's connection.
class ImportWriter {
public:
    ImportWriter(SQLite::Database& db, QString collection)
        : collection_(std::move(collection)), names_(file_names_of(db, collection_)),
          path_holder_(db, "SELECT COALESCE(collection, '') FROM documents WHERE file_path = ?"),
          insert_document_(db, "INSERT INTO documents (file_path, file_name, last_modified,"
                               " collection) VALUES (?, ?, ?, ?)"),
          insert_card_(db, "INSERT INTO cards (file_path, h1_header, h2_header, h3_header,"
                           " h4_header_raw, h4_header_md, is_analytic, citation_text,"
                           " citation_md, citation_year, body_text, emphasized_text,"
                           " section_markdown, fingerprint, collection, word_count, read_words)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") {}

    // Adds one document of the file unless the collection already holds one
    // of its file name; returns whether it was added.
    bool add(const CacheDocument& document, const QList<CacheCard>& cards) {
        // Stored under its bare file name whatever path the file gives: a
        // path from someone else's disk would otherwise be what "Open Doc"
        // opens here.
        // The reader refused documents without a file name.
        const QString path = bare_file_name(document.file_path);
        const QString name = bare_file_name(document.file_name);
        if (names_.contains(name))
            return false;
        refuse_path_clash(path);

        insert_document_.reset();
        bind_text(insert_document_, 1, path);
        bind_text(insert_document_, 2, name);
        insert_document_.bind(3, document.last_modified);
        bind_text(insert_document_, 4, collection_);
        insert_document_.exec();
        for (const CacheCard& card : cards)
            insert_card(path, card);
        cards_ += static_cast<int>(cards.size());
        names_.insert(name);
        return true;
    }

    [[nodiscard]] int cards() const { return cards_; }

private:
    // The file names the collection holds, read once: a query per document
    // read the whole documents table each time (no index covers names).
    static QSet<QString> file_names_of(SQLite::Database& db, const QString& collection) {
        SQLite::Statement query(db, "SELECT file_name FROM documents"
                                    " WHERE COALESCE(collection, '') = ?");
        bind_text(query, 1, collection);
        QSet<QString> names;
        while (query.executeStep())
            names.insert(column_text(query.getColumn(0)));
        return names;
    }

    // A path is unique in the store: the same file imported before under
    // another collection holds it.
    void refuse_path_clash(const QString& path) {
        path_holder_.reset();
        bind_text(path_holder_, 1, path);
        if (!path_holder_.executeStep())
            return;
        throw CacheFileError(
            QStringLiteral("The document %1 is already in this database, in the collection %2, "
                           "so it cannot also go into the collection %3; nothing was imported")
                .arg(path, shown_collection(column_text(path_holder_.getColumn(0))),
                     shown_collection(collection_))
                .toStdString());
    }

    void insert_card(const QString& path, const CacheCard& card) {
        QString fingerprint;
        int word_count = 0;
        const ExtractedCard filled = completed(card, fingerprint, word_count);
        SQLite::Statement& insert = insert_card_;
        insert.reset();
        bind_text(insert, 1, path);
        bind_text(insert, 2, filled.h1);
        bind_text(insert, 3, filled.h2);
        bind_text(insert, 4, filled.h3);
        bind_text(insert, 5, filled.h4_raw);
        bind_text(insert, 6, filled.h4_md);
        insert.bind(7, filled.is_analytic ? 1 : 0);
        bind_text(insert, 8, filled.citation);
        bind_text(insert, 9, filled.citation_md);
        bind_year(insert, 10, filled.citation_year);
        bind_text(insert, 11, filled.body_text);
        bind_text(insert, 12, filled.emphasized_text);
        bind_text(insert, 13, filled.section_md);
        bind_text(insert, 14, fingerprint);
        bind_text(insert, 15, collection_);
        insert.bind(16, word_count);
        insert.bind(17, card_read_words(filled.section_md, filled.citation, filled.body_text));
        insert.exec();
    }

    QString collection_;
    QSet<QString> names_; // of the collection's documents, those added included
    SQLite::Statement path_holder_;
    SQLite::Statement insert_document_;
    SQLite::Statement insert_card_;
    int cards_ = 0;
};

} // namespace

CacheInfo DocumentDatabase::export_cache(const QString& output_path, const QString& collection_name,
                                         const std::function<void()>& check) {
    const QFileInfo target(output_path);
    if (same_file(output_path, db_path_))
        throw CacheFileError(QStringLiteral("Cannot export to %1: that file is the card store "
                                            "itself; choose another file")
                                 .arg(native(output_path))
                                 .toStdString());
    if (target.isDir())
        throw CacheFileError(QStringLiteral("Cannot export to %1: it is a folder")
                                 .arg(native(output_path))
                                 .toStdString());
    // The copy is made beside the target and moved over it only when
    // complete, so a failed export leaves neither a partial file (which
    // would still hold the full document paths) nor a damaged earlier one.
    const PartFile part(target.absolutePath());
    {
        // One read transaction: a consistent snapshot even while an index
        // update writes to the store.
        auto store = open_connection();
        StepCheck steps(*store, check);
        SQLite::Statement snapshot(*store, "VACUUM INTO ?");
        bind_text(snapshot, 1, part.path);
        steps.run([&] { snapshot.exec(); });
    }
    const CacheInfo info = make_cache_file(part.path, collection_name, check);
    put_in_place(part.path, target.absoluteFilePath());
    return info;
}

namespace {

// Writes what the system holds of `path` (a file or a folder) to the disk, so
// a rename into place survives a power failure with the data it names.
// Nothing to do where the system offers no such call for folders.
void sync_to_disk(const QString& path) {
#ifndef Q_OS_WIN
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    const int error = errno;
    if (descriptor >= 0)
        ::close(descriptor);
    if (!synced)
        throw CacheFileError(QStringLiteral("Cannot write %1 to the disk: %2")
                                 .arg(native(path), QString::fromLocal8Bit(std::strerror(error)))
                                 .toStdString());
#else
    (void)path;
#endif
}

} // namespace

CacheInfo DocumentDatabase::publish_to(const QString& folder) {
    const QString target = QDir(folder).filePath(QLatin1String(DB_FILENAME));
    if (same_file(target, db_path_))
        throw CacheFileError(QStringLiteral("Cannot publish into %1: that is the store's own "
                                            "folder; choose the folder the server serves")
                                 .arg(native(folder))
                                 .toStdString());
    // A journal left beside the served store by a write that did not finish
    // would be played back into the new store by the next writer, damaging it.
    for (const char* suffix : {"-journal", "-wal"}) {
        const QFileInfo leftover(target + QLatin1String(suffix));
        if (leftover.exists() && leftover.size() > 0)
            throw CacheFileError(QStringLiteral("Cannot publish into %1: %2 was left there by a "
                                                "write that did not finish; move the store and "
                                                "that file away together first")
                                     .arg(native(folder), leftover.fileName())
                                     .toStdString());
    }
    // The copy is written beside the target under a name the server does not
    // serve, checked, and only then renamed over the served store: a server
    // sees the old store or the new one, never a part of either.
    const PartFile part(folder, QStringLiteral(".tolvaris-publish-"));
    CacheInfo info;
    {
        SQLite::Database copy(part.path.toStdString(), SQLite::OPEN_READWRITE);
        {
            // One step copies every page under one read lock: a consistent
            // snapshot, full-text index included, even while an update writes.
            auto store = open_connection();
            SQLite::Backup backup(copy, *store);
            backup.executeStep(-1);
        }
        QStringList findings;
        SQLite::Statement check(copy, "PRAGMA quick_check");
        while (check.executeStep())
            findings << column_text(check.getColumn(0));
        if (findings != QStringList{QStringLiteral("ok")})
            throw CacheFileError(QStringLiteral("The copy of %1 fails its check (%2); nothing "
                                                "was published")
                                     .arg(native(db_path_), findings.join(QStringLiteral("; ")))
                                     .toStdString());
        info.doc_count = copy.execAndGet("SELECT COUNT(*) FROM documents").getInt();
        info.card_count = copy.execAndGet("SELECT COUNT(*) FROM cards").getInt();
    }
    sync_to_disk(part.path);
    put_in_place(part.path, target);
    sync_to_disk(QFileInfo(target).absolutePath());
    return info;
}

CacheInfo DocumentDatabase::read_cache_info(const QString& cache_path) {
    const QString source = existing_file(cache_path);
    CacheReader reader(source);
    reader.verify();
    CacheInfo info;
    info.collection_name = reader.collection_name();
    // Every row is read and checked as an import reads it, so the summary
    // refuses exactly the files an import refuses.
    reader.for_each_document([](const CacheDocument&, const QList<CacheCard>&) {});
    info.doc_count = reader.count("documents");
    info.card_count = reader.count("cards");
    return info;
}

CacheInfo DocumentDatabase::get_cache_info(const QString& cache_path) {
    try {
        return read_cache_info(cache_path);
    } catch (const std::exception& error) {
        debug_line(QStringLiteral("[CACHE INFO ERROR] ") + QString::fromUtf8(error.what()));
    }
    return {};
}

ImportResult DocumentDatabase::import_cache(const QString& cache_path,
                                            const std::optional<QString>& collection_override,
                                            bool replace, const ImportProgress& progress) {
    const QString source = existing_file(cache_path);
    if (same_file(source, db_path_))
        throw CacheFileError(QStringLiteral("%1 is this card store itself; nothing to import")
                                 .arg(native(source))
                                 .toStdString());
    if (collection_override)
        if (const std::optional<QString> shown = unprintable_name(*collection_override))
            throw CacheFileError(QStringLiteral("The collection name '%1' holds control or "
                                                "bidirectional characters; nothing was imported")
                                     .arg(*shown)
                                     .toStdString());
    CacheReader reader(source);
    reader.verify();
    const QString collection =
        collection_override ? *collection_override : reader.collection_name();

    auto store = open_connection(true);
    // The index is rebuilt once, at the end, inside the same transaction; the
    // triggers would only index every card twice.
    if (sqlite3_db_config(store->getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("Cannot switch off the store's triggers for the import");
    store->exec("PRAGMA cache_size = -65536"); // KiB; the rebuild touches every index page
    SQLite::Transaction transaction(*store, SQLite::TransactionBehavior::IMMEDIATE);
    if (replace && !collection.isEmpty()) {
        for (const char* sql : {"DELETE FROM cards WHERE collection = ?",
                                "DELETE FROM documents WHERE collection = ?"}) {
            SQLite::Statement remove(*store, sql);
            bind_text(remove, 1, collection);
            remove.exec();
        }
    }
    ImportWriter writer(*store, collection);
    int documents = 0;
    int read = 0;
    const int total = progress ? reader.count("documents") : 0;
    reader.for_each_document([&](const CacheDocument& document, const QList<CacheCard>& cards) {
        if (writer.add(document, cards))
            ++documents;
        if (progress)
            progress(++read, total);
    });
    // Inside the transaction, so the index never lags behind the cards: an
    // index missing rows would be damaged by the next delete of one of them.
    // The rebuild takes long on a big store; progress may still stop it.
    StepCheck steps(*store, progress ? std::function<void()>([&] { progress(read, total); })
                                     : std::function<void()>());
    steps.run([&] { store->exec(kRebuildFts); });
    transaction.commit();
    return {documents, writer.cards(), collection};
}

} // namespace tolvaris
