// Portable cache files: exporting a store, reading a file's summary, and
// importing files, including old, damaged and hostile ones.

#include "store_fixture.h"

#include "model/diagnostics.h"
#include "model/year_parse.h"

#include <gmock/gmock.h>

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>

namespace tolvaris::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Values of the first column of `sql` in the database at `path`.
std::vector<std::string> rows_of(const QString& path, const std::string& sql) {
    // Opened read-only, so looking at a file can't change bytes that a test compares later. The
    // connection closes on return.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, sql);
    std::vector<std::string> values;
    // A NULL becomes the text <null>, so a test can tell it from an empty string.
    while (query.executeStep())
        values.push_back(query.getColumn(0).isNull() ? "<null>" : query.getColumn(0).getString());
    return values;
}

std::string value_of(const QString& path, const std::string& sql) {
    const auto values = rows_of(path, sql);
    return values.empty() ? "<none>" : values.front();
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    // A path that can't be opened reads as empty. The refused exports rely on this: for a folder
    // or a missing target both the earlier and the later reading are empty, and so equal.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file laid out as stores were before the optional columns existed, with
// no metadata table: one document, one card.
const char* const kOldLayout = R"sql(
CREATE TABLE documents (file_path TEXT PRIMARY KEY, file_name TEXT NOT NULL,
                        last_modified REAL NOT NULL);
CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, file_path TEXT NOT NULL,
    h1_header TEXT DEFAULT '', h3_header TEXT DEFAULT '', h4_header_raw TEXT DEFAULT '',
    h4_header_md TEXT DEFAULT '', is_analytic INTEGER DEFAULT 0, citation_text TEXT DEFAULT '',
    body_text TEXT DEFAULT '', section_markdown TEXT DEFAULT '');
INSERT INTO documents VALUES ('Old.docx', 'Old.docx', 1700000000.5);
INSERT INTO cards (file_path, h1_header, h3_header, h4_header_raw, h4_header_md, citation_text,
                   body_text, section_markdown)
VALUES ('Old.docx', 'Pocket', 'Block', 'Old tag', 'Old tag', 'Smith 19 (professor)',
        'one  two
three', '#### Old tag {#old}

  **Smith 19** (professor)  

one  two
three');
)sql";

// A source store whose documents lie in sub-folders, the cache files made
// from it, and a second folder (dir()) whose store imports them.
class CacheFileTest : public StoreTest {
public:
    using StoreTest::dir;
    using StoreTest::write_doc;
    // Source store, cache files and target store lie in three separate folders, so a test can list
    // one of them and notice any temporary file left there.
    QTemporaryDir source_dir;
    QTemporaryDir files_dir;

    [[nodiscard]] QString file(const char* name) const {
        return QDir(files_dir.path()).filePath(QLatin1String(name));
    }
    [[nodiscard]] QString source_db() const {
        return QDir(source_dir.path()).filePath(QLatin1String(DocumentDatabase::DB_FILENAME));
    }

    QString write_source_doc(const QString& relative) const {
        const QString path = QDir(source_dir.path()).filePath(relative);
        // Creates every missing parent folder, so a relative path such as sub/deeper/Aff.docx
        // works in an empty source folder.
        QDir().mkpath(QFileInfo(path).path());
        QFile doc(path);
        EXPECT_TRUE(doc.open(QIODevice::WriteOnly));
        // The content is no real document. The tests hand the cards to update_file themselves,
        // next to the path.
        doc.write("docx");
        return path;
    }

    // Aff.docx (two cards) in sub/deeper and Neg.docx (one card) at the top.
    DocumentDatabase make_source() const {
        // Aff.docx goes in first, so its cards get the ids 1 and 2 and the card of Neg.docx gets
        // 3. The expected totals of 2 documents and 3 cards throughout these tests come from here.
        DocumentDatabase source(source_dir.path());
        source.update_file(
            write_source_doc(QStringLiteral("sub/deeper/Aff.docx")),
            {make_card(QStringLiteral("Warming tag"), QStringLiteral("glaciers melt fast"),
                       QStringLiteral("**Smith 19** (prof)")),
             make_card(QStringLiteral("Growth tag"), QStringLiteral("markets grow steadily"))});
        source.update_file(
            write_source_doc(QStringLiteral("Neg.docx")),
            {make_card(QStringLiteral("Deterrence tag"), QStringLiteral("deterrence holds firm"))});
        return source;
    }

    QString export_source(const char* name, const QString& collection = QString()) const {
        // The local store is closed on return, so the caller gets a finished file and no open
        // connection to the source.
        DocumentDatabase source = make_source();
        const QString path = file(name);
        source.export_cache(path, collection);
        return path;
    }

    QString write_sql_file(const char* name, const std::string& sql) const {
        const QString path = file(name);
        // An existing file would be opened and added to, not replaced, so a name should be used
        // once per test.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(sql);
        return path;
    }

    // The target store's documents as "path|name|collection", the store's
    // folder written as "<dir>".
    [[nodiscard]] std::vector<std::string> documents() const {
        // The temporary folder has another name in each run, so it is replaced by a fixed mark.
        // Rows are sorted as text, and as '<' comes before the letters, a document of the folder
        // is listed ahead of imported ones.
        return strings("SELECT replace(file_path, '" + dir().toStdString() +
                       "', '<dir>') || '|' || file_name || '|' || collection FROM documents"
                       " ORDER BY 1");
    }
};

TEST_F(CacheFileTest, ExportHoldsBareNamesAndNoIndexTriggersOrFreePages) {
    DocumentDatabase source = make_source();
    // A document that failed, under a path of the exporter's disk.
    source.record_failure(write_source_doc(QStringLiteral("private/Broken.docx")),
                          QStringLiteral("damaged"), FailureKind::unreadable);
    const QString out = file("share.tolvaris");
    const CacheInfo info = source.export_cache(out);
    EXPECT_EQ(info, (CacheInfo{QString(), 2, 3}));

    // In the export the bare file name replaces the path as the document's key:
    // sub/deeper/Aff.docx becomes Aff.docx. The cards must follow, or they would point to no
    // document.
    EXPECT_THAT(rows_of(out, "SELECT file_path || '|' || file_name FROM documents ORDER BY 1"),
                ElementsAre("Aff.docx|Aff.docx", "Neg.docx|Neg.docx"));
    EXPECT_THAT(
        rows_of(out, "SELECT file_path || '|' || h4_header_raw FROM cards ORDER BY id"),
        ElementsAre("Aff.docx|Warming tag", "Aff.docx|Growth tag", "Neg.docx|Deterrence tag"));
    // The pattern also matches the helper tables that FTS5 creates under the name of the index,
    // such as cards_fts_data.
    EXPECT_THAT(rows_of(out, "SELECT name FROM sqlite_master WHERE name LIKE 'cards_fts%'"
                             " OR type = 'trigger' OR name = 'failed_documents'"),
                IsEmpty());
    // The ordinary indexes are kept, unlike the full-text one. SQLite's automatic indexes have
    // names beginning with sqlite_ and are not counted, so the number changes only when an idx_
    // index is added or dropped.
    EXPECT_EQ(value_of(out, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"
                            " AND name LIKE 'idx_%'"),
              "10");
    // SQLite creates this table only for a schema that uses AUTOINCREMENT, so its presence shows
    // that the exported tables still declare it.
    EXPECT_EQ(value_of(out, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_sequence'"),
              "1");
    // Dropping tables leaves free pages that may still hold old content, such as the exporter's
    // paths. A count of 0 means that no such page is in the file.
    EXPECT_EQ(value_of(out, "PRAGMA freelist_count"), "0");
    // An export without a collection name still writes the key, with an empty value. The year
    // version follows the constant, while the schema version is written out here and has to be
    // changed together with the schema.
    EXPECT_THAT(rows_of(out, "SELECT key || '=' || value FROM metadata ORDER BY key"),
                ElementsAre("collection_name=", "schema_version=3",
                            "year_logic_version=" + std::to_string(YEAR_LOGIC_VERSION)));
    // Hidden files are listed too, because the temporary names of an export begin with a dot.
    EXPECT_THAT(QDir(files_dir.path()).entryList(QDir::Files | QDir::Hidden),
                ElementsAre(QStringLiteral("share.tolvaris")))
        << "nothing but the cache file is left beside it";
    // The store itself is as it was, full paths and index included.
    EXPECT_EQ(value_of(source_db(), "SELECT COUNT(*) FROM documents WHERE file_path LIKE '%/%'"),
              "2");
    // A word search must still find its card, so the full-text index was taken out of the copy and
    // not out of the store.
    EXPECT_EQ(value_of(source_db(), "SELECT COUNT(*) FROM cards_fts WHERE cards_fts MATCH"
                                    " 'glaciers'"),
              "1");
}

TEST_F(CacheFileTest, ExportUnderACollectionNameSetsItEverywhere) {
    const QString out = export_source("briefs.tolvaris", QStringLiteral("briefs"));
    // A single distinct value means that every row carries the name, with none left under the
    // source's own collection.
    EXPECT_THAT(rows_of(out, "SELECT DISTINCT collection FROM documents"), ElementsAre("briefs"));
    EXPECT_THAT(rows_of(out, "SELECT DISTINCT collection FROM cards"), ElementsAre("briefs"));
    EXPECT_EQ(value_of(out, "SELECT value FROM metadata WHERE key = 'collection_name'"), "briefs");
    EXPECT_EQ(DocumentDatabase::get_cache_info(out), (CacheInfo{QStringLiteral("briefs"), 2, 3}));
}

// Refused exports: nothing is written, and a file already at the target
// stays as it was.
struct ExportRefusal {
    const char* name;
    // Gets the fixture so that it can build paths in the test's folders. It may also change the
    // store, as the case with two equal file names does.
    std::function<QString(CacheFileTest&)> target; // after make_source()
    const char* message;
};

// GoogleTest finds this by argument lookup and prints the case by its name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const ExportRefusal& scenario, std::ostream* out) {
    *out << scenario.name;
}

class ExportRefusalTest : public CacheFileTest,
                          public ::testing::WithParamInterface<ExportRefusal> {};

TEST_P(ExportRefusalTest, WritesNothing) {
    DocumentDatabase source = make_source();
    // Has to run before the store's bytes are taken, since a case may add a document to the store
    // while it prepares its target.
    const QString target = GetParam().target(*this);
    const QByteArray store_before = read_bytes(source_db());
    const QByteArray target_before = read_bytes(target);
    // Caught by hand so that the message can be checked. An exception of another type is not
    // caught here and fails the test.
    try {
        source.export_cache(target);
        ADD_FAILURE() << "the export was not refused";
    } catch (const CacheFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
    }
    EXPECT_EQ(read_bytes(source_db()), store_before);
    EXPECT_EQ(read_bytes(target), target_before);
    // Both folders are searched, so a temporary file is found whether it was made beside the
    // target or beside the store.
    for (const QString& folder : {files_dir.path(), source_dir.path()}) {
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            EXPECT_FALSE(name.startsWith(QLatin1String(".tolvaris-export"))) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportRefusalTest,
    ::testing::Values(
        ExportRefusal{"TheStoreItself", [](CacheFileTest& test) { return test.source_db(); },
                      "is the card store itself"},
        ExportRefusal{"TheStoreByAnotherSpelling",
                      [](CacheFileTest& test) -> QString {
                          // The folder sub exists because make_source() put a document below it,
                          // so this path really leads to the store. Comparing the two paths as
                          // plain text would not notice that.
                          return test.source_dir.path() +
                                 QStringLiteral("/sub/../tolvaris_cache.db");
                      },
                      "is the card store itself"},
        ExportRefusal{"AFolder", [](CacheFileTest& test) { return test.files_dir.path(); },
                      "it is a folder"},
        ExportRefusal{"AMissingFolder",
                      [](CacheFileTest& test) {
                          return QDir(test.files_dir.path())
                              .filePath(QStringLiteral("missing/share.tolvaris"));
                      },
                      "Cannot write to the folder"},
        ExportRefusal{"TwoDocumentsOfOneFileName",
                      [](CacheFileTest& test) {
                          // The source already has a Neg.docx at its top. The two are distinct in
                          // the store by their folders, but an export keeps only bare names, so
                          // both would need the same key.
                          DocumentDatabase(test.source_dir.path())
                              .update_file(test.write_source_doc(QStringLiteral("other/Neg.docx")),
                                           {make_card(QStringLiteral("T"), QStringLiteral("b"))});
                          const QString target = test.file("share.tolvaris");
                          // A file already at the target lets the test see that a refusal does not
                          // empty or remove it.
                          write_bytes(target, "an earlier export");
                          return target;
                      },
                      "have the same file name Neg.docx"}),
    [](const auto& info) { return std::string(info.param.name); });

// Several exports while another connection keeps replacing a document: each
// file holds one whole version of it, never a mix.
TEST_F(CacheFileTest, ExportTakesAConsistentSnapshotWhileTheStoreIsWritten) {
    DocumentDatabase source = make_source();
    const QString doc = write_source_doc(QStringLiteral("Live.docx"));
    std::atomic_bool stop = false;
    std::thread writer([&] {
        // The writer opens its own connection, so it competes with the exports as a separate
        // program would.
        DocumentDatabase store(source_dir.path());
        // All 20 cards of a generation share one tag, so a mixture of two generations shows as
        // more than one distinct tag and a half-written one as fewer than 20 cards.
        for (int generation = 0; !stop; ++generation) {
            QList<ExtractedCard> cards;
            for (int card_idx = 0; card_idx < 20; ++card_idx)
                cards.append(make_card(QStringLiteral("gen %1").arg(generation),
                                       QStringLiteral("body %1").arg(card_idx)));
            try {
                store.update_file(doc, cards);
            } catch (const SQLite::Exception&) {
                // Waited past the time-out for an export's read: try again.
            }
        }
    });
    for (int export_idx = 0; export_idx < 10; ++export_idx) {
        // The same target is used in every round, so this also covers exporting over an earlier
        // file.
        const QString out = file("live.tolvaris");
        source.export_cache(out);
        const auto counts = rows_of(out, "SELECT COUNT(*) || '/' || COUNT(DISTINCT h4_header_raw)"
                                         " FROM cards WHERE file_path = 'Live.docx'");
        // "20/1" is one whole generation. "0/0" is also correct: the snapshot was taken before the
        // writer had stored its first one.
        EXPECT_THAT(counts, ::testing::AnyOf(ElementsAre("20/1"), ElementsAre("0/0")));
    }
    // Set before the join, because the writer loops until it sees the flag.
    stop = true;
    writer.join();
}

// ---- Summary ------------------------------------------------------------------

struct InfoCase {
    const char* name;
    std::function<QString(CacheFileTest&)> make;
    CacheInfo expected;
};

void PrintTo(const InfoCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class CacheInfoTest : public CacheFileTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(CacheInfoTest, ReadsNameAndCounts) {
    // The summary reports a file it can't use as an empty name with zero counts and does not
    // throw, so callers can ask about any path.
    EXPECT_EQ(DocumentDatabase::get_cache_info(GetParam().make(*this)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CacheInfoTest,
    ::testing::Values(
        InfoCase{"Exported",
                 [](CacheFileTest& test) {
                     return test.export_source("a.tolvaris", QStringLiteral("briefs"));
                 },
                 {QStringLiteral("briefs"), 2, 3}},
        InfoCase{"WithoutMetadata",
                 [](CacheFileTest& test) { return test.write_sql_file("old.pendrel", kOldLayout); },
                 {QString(), 1, 1}},
        InfoCase{"NotADatabase",
                 [](CacheFileTest& test) {
                     const QString path = test.file("junk.tolvaris");
                     write_bytes(path, QByteArray(5000, 'x'));
                     return path;
                 },
                 {QString(), 0, 0}},
        InfoCase{"Missing",
                 [](CacheFileTest& test) { return test.file("missing.tolvaris"); },
                 {QString(), 0, 0}},
        // Refused by an import, so empty to the summary too.
        InfoCase{"DocumentsButNoCards",
                 [](CacheFileTest& test) {
                     return test.write_sql_file("half.tolvaris",
                                                "CREATE TABLE documents (file_path TEXT);"
                                                "INSERT INTO documents VALUES ('a'), ('b')");
                 },
                 {QString(), 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheFileTest, SummaryOfAFileThatIsNoDatabaseChangesNothingAndSaysWhyInDebugMode) {
    const QString path = file("junk.tolvaris");
    write_bytes(path, "not a database at all, just text");
    // The console is pointed at a temporary file so that the test can read back what was printed.
    std::FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    set_console_stream(console);
    qputenv("TOLVARIS_DEBUG", "1");
    // The switch is looked up again only on this call, so it follows both the setting and the
    // unsetting of the variable. Otherwise debug mode would stay on for later tests in the
    // process.
    reload_debug_switch();
    const CacheInfo info = DocumentDatabase::get_cache_info(path);
    qunsetenv("TOLVARIS_DEBUG");
    reload_debug_switch();
    // Put back before the temporary file is closed, or later console output would go to a closed
    // stream.
    set_console_stream(stdout);
    EXPECT_EQ(info, CacheInfo{});
    EXPECT_EQ(read_bytes(path), QByteArray("not a database at all, just text"));
    // The stream was just written to, and C requires a reposition before reading from it. This one
    // also goes back to the first line.
    std::rewind(console);
    // Filled with zeros, so if nothing was printed the checks below compare an empty string and
    // not random memory.
    char line[512] = {};
    EXPECT_NE(std::fgets(line, sizeof line, console), nullptr);
    std::fclose(console);
    EXPECT_THAT(line, ::testing::StartsWith("[CACHE INFO ERROR] "));
    EXPECT_THAT(line, HasSubstr("it is not an SQLite database"));
}

// ---- Import -------------------------------------------------------------------

// One import into the store of dir(), after `prepare` has set the scene;
// returns the cache file to import.
struct ImportCase {
    const char* name;
    std::function<QString(CacheFileTest&)> prepare;
    // Three different requests: no value takes the collection named in the file, a name replaces
    // it, and an empty string puts the documents into the unnamed collection even if the file
    // names one.
    std::optional<QString> collection_override;
    bool replace;
    // Counts what this import added, not what the file or the store holds, followed by the
    // collection that was used.
    ImportResult expected;
    std::vector<std::string> documents_after; // "path|name|collection"
};

void PrintTo(const ImportCase& scenario, std::ostream* out) {
    *out << scenario.name;
}

class ImportCaseTest : public CacheFileTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportCaseTest, AddsWhatTheCollectionLacks) {
    const ImportCase& scenario = GetParam();
    // Runs before the store is opened, because some cases first import or add documents through a
    // store object of their own.
    const QString cache = scenario.prepare(*this);
    DocumentDatabase store(dir());
    EXPECT_EQ(store.import_cache(cache, scenario.collection_override, scenario.replace),
              scenario.expected);
    EXPECT_EQ(documents(), scenario.documents_after);
    // Every card belongs to a document, under that document's collection.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM cards c LEFT JOIN documents d"
                     " ON d.file_path = c.file_path WHERE d.collection IS NOT c.collection"),
              "0");
    expect_fts_intact();
}

QString briefs_file(CacheFileTest& test) {
    return test.export_source("briefs.tolvaris", QStringLiteral("briefs"));
}

// In the order in which documents() sorts. An imported document has no folder, so its path and its
// file name are the same.
const std::vector<std::string> kBriefsDocuments = {"Aff.docx|Aff.docx|briefs",
                                                   "Neg.docx|Neg.docx|briefs"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportCaseTest,
    ::testing::Values(
        ImportCase{"UnderTheFilesCollection",
                   briefs_file,
                   std::nullopt,
                   false,
                   {2, 3, QStringLiteral("briefs")},
                   kBriefsDocuments},
        ImportCase{"UnderAnOverride",
                   briefs_file,
                   QStringLiteral("mine"),
                   false,
                   {2, 3, QStringLiteral("mine")},
                   {"Aff.docx|Aff.docx|mine", "Neg.docx|Neg.docx|mine"}},
        ImportCase{"UnderAnEmptyOverride",
                   briefs_file,
                   QString(),
                   false,
                   {2, 3, QString()},
                   {"Aff.docx|Aff.docx|", "Neg.docx|Neg.docx|"}},
        ImportCase{"TwiceAddsNothing",
                   [](CacheFileTest& test) {
                       const QString cache = briefs_file(test);
                       // The first import takes both documents. The second finds both names
                       // present and so reports 0 documents and 0 cards, still with the
                       // collection's name.
                       DocumentDatabase(test.dir()).import_cache(cache);
                       return cache;
                   },
                   std::nullopt,
                   false,
                   {0, 0, QStringLiteral("briefs")},
                   kBriefsDocuments},
        ImportCase{"ReplacingTheCollection",
                   [](CacheFileTest& test) {
                       const QString cache = briefs_file(test);
                       DocumentDatabase store(test.dir());
                       // After the two imports the collection holds three documents: Aff, Neg and
                       // Old. Replacing removes all of them before adding the file's two, so
                       // Old.docx must be gone and the result counts 2 and 3 as new.
                       store.import_cache(cache);
                       // Another file of that collection went in meanwhile.
                       store.import_cache(test.write_sql_file("old.pendrel", kOldLayout),
                                          QStringLiteral("briefs"));
                       return cache;
                   },
                   std::nullopt,
                   true,
                   {2, 3, QStringLiteral("briefs")},
                   kBriefsDocuments},
        ImportCase{"SkipsADocumentOfTheFolderWithTheSameName",
                   [](CacheFileTest& test) {
                       // The target has its own Aff.docx in a sub-folder. Names are compared
                       // without the folder, so the file's Aff.docx and its two cards are skipped
                       // and only Neg.docx with one card goes in.
                       const QString own = test.write_doc(QStringLiteral("mine/Aff.docx"));
                       DocumentDatabase(test.dir())
                           .update_file(
                               own, {make_card(QStringLiteral("Own"), QStringLiteral("own body"))});
                       return test.export_source("default.tolvaris");
                   },
                   std::nullopt,
                   false,
                   {1, 1, QString()},
                   {"<dir>/mine/Aff.docx|Aff.docx|", "Neg.docx|Neg.docx|"}},
        ImportCase{"SameNameTwiceInTheFileGoesInOnce",
                   [](CacheFileTest& test) {
                       // Two folders' Old.docx: the second has the first's name.
                       return test.write_sql_file(
                           "twice.pendrel",
                           std::string(kOldLayout) +
                               "UPDATE cards SET file_path = 'a/Old.docx';"
                               "UPDATE documents SET file_path = 'a/Old.docx';"
                               "INSERT INTO documents VALUES ('b/Old.docx', 'Old.docx', 2.0);"
                               "INSERT INTO cards (file_path, h4_header_raw, body_text)"
                               " VALUES ('b/Old.docx', 'Second tag', 'second body');");
                   },
                   QStringLiteral("briefs"),
                   false,
                   {1, 1, QStringLiteral("briefs")},
                   {"Old.docx|Old.docx|briefs"}},
        ImportCase{
            "WithoutMetadata",
            [](CacheFileTest& test) { return test.write_sql_file("old.pendrel", kOldLayout); },
            std::nullopt,
            false,
            {1, 1, QString()},
            {"Old.docx|Old.docx|"}},
        ImportCase{"PathsFromAnotherDiskBecomeFileNames",
                   [](CacheFileTest& test) {
                       // Backslashes count as separators too, whatever system the import runs on,
                       // and file_name is cut down like file_path. Neither the drive nor the ../
                       // steps may reach the store.
                       return test.write_sql_file(
                           "paths.tolvaris",
                           std::string(kOldLayout) +
                               "UPDATE cards SET file_path = 'C:\\Users\\x\\Old.docx';"
                               "UPDATE documents SET file_path = 'C:\\Users\\x\\Old.docx',"
                               " file_name = '../../Old.docx';");
                   },
                   std::nullopt,
                   false,
                   {1, 1, QString()},
                   {"Old.docx|Old.docx|"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheFileTest, ImportedCardsKeepTheirFieldsAndAreFoundByTheIndex) {
    DocumentDatabase source = make_source();
    const QString cache = file("briefs.tolvaris");
    source.export_cache(cache, QStringLiteral("briefs"));
    DocumentDatabase store(dir());
    ASSERT_EQ(store.import_cache(cache), (ImportResult{2, 3, QStringLiteral("briefs")}));

    // Joins the fields into one string per card. In SQL, joining with NULL gives NULL, so a
    // missing year is replaced first; otherwise it would blank the whole row and hide a difference
    // in another field.
    const std::string columns =
        "h1_header || '|' || h2_header || '|' || h3_header || '|' || h4_header_raw || '|' ||"
        " h4_header_md || '|' || is_analytic || '|' || citation_text || '|' || citation_md ||"
        " '|' || COALESCE(citation_year, 'null') || '|' || body_text || '|' || emphasized_text"
        " || '|' || section_markdown || '|' || fingerprint || '|' || word_count";
    // Rows are compared in id order, so the import must keep the order of the cards as well as
    // their content.
    EXPECT_EQ(strings("SELECT " + columns + " FROM cards ORDER BY id"),
              rows_of(source_db(), "SELECT " + columns + " FROM cards ORDER BY id"));
    // The target was empty, so ids start at 1 again: the glacier card is the first one in and the
    // deterrence card the third.
    EXPECT_THAT(fts_ids("glaciers"), ElementsAre("1"));
    EXPECT_THAT(fts_ids("deterrence"), ElementsAre("3"));
}

TEST_F(CacheFileTest, OldFileGetsComputedFingerprintsCountsCitationsAndYears) {
    DocumentDatabase store(dir());
    EXPECT_EQ(store.import_cache(write_sql_file("old.pendrel", kOldLayout)),
              (ImportResult{1, 1, QString()}));
    const QString body = QStringLiteral("one  two\nthree");
    // The file has none of these six columns. The double space and the line break in "one
    // two\nthree" still give 3 words, the citation's markdown is taken from section_markdown
    // without the spaces around it, and the "19" in the citation becomes the year 2019.
    EXPECT_EQ(scalar("SELECT h2_header || '|' || emphasized_text || '|' || fingerprint || '|' ||"
                     " word_count || '|' || citation_md || '|' || citation_year FROM cards"),
              "||" + content_fingerprint(body).toStdString() + "|3|**Smith 19** (professor)|2019");
    EXPECT_THAT(fts_ids("three"), ElementsAre("1"));
}

TEST_F(CacheFileTest, NullCitationMarkdownBecomesEmptyAndKeepsTheFilesYear) {
    const QString cache = write_sql_file(
        "nulls.tolvaris", std::string(kOldLayout) +
                              "ALTER TABLE cards ADD COLUMN citation_md TEXT;"
                              "ALTER TABLE cards ADD COLUMN citation_year INTEGER;"
                              "UPDATE cards SET citation_md = NULL, citation_year = 1999;");
    DocumentDatabase store(dir());
    store.import_cache(cache);
    // quote() shows an empty string as '' and a missing value as NULL, which plain output might
    // not tell apart. The year stays 1999 although the citation text alone would give 2019: a year
    // in the file is kept and not computed again.
    EXPECT_EQ(scalar("SELECT quote(citation_md) || '|' || citation_year FROM cards"), "''|1999");
}

// Extra tables, views and triggers in a file are neither read, nor run, nor
// copied: a view standing in for metadata names no collection, and the
// store's schema is what it was.
TEST_F(CacheFileTest, ExtraObjectsOfTheFileAreNeitherRunNorCopied) {
    // The first trigger would empty the cards table on an insert into the file's documents, and
    // the second would abort a delete of cards, so either would show if it ran.
    const QString cache = write_sql_file(
        "extras.tolvaris",
        std::string(kOldLayout) +
            "CREATE TABLE secrets (x TEXT); INSERT INTO secrets VALUES ('s');"
            "CREATE VIEW metadata AS SELECT 'collection_name' AS key, 'evil' AS value;"
            "CREATE TRIGGER wipe AFTER INSERT ON documents BEGIN DELETE FROM cards; END;"
            "CREATE TRIGGER wipe_read BEFORE DELETE ON cards BEGIN SELECT RAISE(ABORT, 'ran');"
            " END;");
    DocumentDatabase store(dir());
    const std::string schema_sql = "SELECT type || ' ' || name FROM sqlite_master ORDER BY 1";
    const auto schema_before = strings(schema_sql);
    const QByteArray cache_before = read_bytes(cache);
    // The empty collection name shows that the view was not read, as it would have given 'evil'.
    EXPECT_EQ(store.import_cache(cache), (ImportResult{1, 1, QString()}));
    EXPECT_EQ(strings(schema_sql), schema_before);
    // The import must not write to the file it reads, not even to prepare it.
    EXPECT_EQ(read_bytes(cache), cache_before);
}

// Files that must be refused: the store is byte for byte what it was.
struct HostileFile {
    const char* name;
    std::function<QString(CacheFileTest&)> make;
    const char* message;
};

void PrintTo(const HostileFile& scenario, std::ostream* out) {
    *out << scenario.name;
}

class HostileFileTest : public CacheFileTest, public ::testing::WithParamInterface<HostileFile> {};

TEST_P(HostileFileTest, IsRefusedAndTheStoreStaysUnchanged) {
    {
        // A store with a folder document and an imported collection.
        DocumentDatabase store(dir());
        // This block closes the store before its bytes are taken. The document lies in a
        // sub-folder, so the folder listing at the end doesn't show it.
        store.update_file(write_doc(QStringLiteral("own/Mine.docx")),
                          {make_card(QStringLiteral("Own"), QStringLiteral("own body"))});
        // Puts Aff.docx and Neg.docx into the collection 'briefs', which the case with a path held
        // by another collection needs.
        store.import_cache(export_source("briefs.tolvaris", QStringLiteral("briefs")));
    }
    const QString cache = GetParam().make(*this);
    const QByteArray before = file_bytes();
    try {
        // The store is a temporary object and is already closed when the handler runs, so the
        // comparison afterwards sees the file at rest.
        DocumentDatabase(dir()).import_cache(cache);
        ADD_FAILURE() << "the file was imported";
    } catch (const CacheFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
    }
    EXPECT_EQ(file_bytes(), before);
    // A leftover journal or temporary file beside the store would appear here.
    EXPECT_THAT(QDir(dir()).entryList(QDir::Files | QDir::Hidden),
                ElementsAre(QLatin1String(DocumentDatabase::DB_FILENAME)));
}

QString old_layout_with(CacheFileTest& test, const std::string& change) {
    // The change runs after the complete old layout, which imports without trouble, so the refusal
    // can be put down to that change.
    return test.write_sql_file("hostile.tolvaris", std::string(kOldLayout) + change);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFileTest,
    ::testing::Values(
        HostileFile{"NotADatabase",
                    [](CacheFileTest& test) {
                        const QString path = test.file("junk.tolvaris");
                        QByteArray junk;
                        // The product wraps at 32 bits and the cast keeps the low 8 bits of the
                        // shifted value, so the bytes look random but are the same in every run;
                        // the first two are 0 and 187.
                        for (unsigned byte_idx = 0; byte_idx < 8192; ++byte_idx)
                            junk.append(static_cast<char>((byte_idx * 2654435761u) >> 13));
                        write_bytes(path, junk);
                        return path;
                    },
                    "it is not an SQLite database"},
        HostileFile{"AnEmptyFile",
                    [](CacheFileTest& test) {
                        const QString path = test.file("empty.tolvaris");
                        // SQLite opens a file of length zero as a valid empty database, so the
                        // refusal comes from the missing table and not from the file format.
                        write_bytes(path, QByteArray());
                        return path;
                    },
                    "it holds no table 'documents'"},
        HostileFile{"Truncated",
                    [](CacheFileTest& test) {
                        const QString path = test.export_source("cut.tolvaris");
                        QFile cut(path);
                        // The start of the file survives, so it still passes as SQLite; what the
                        // header describes is no longer all there.
                        EXPECT_TRUE(cut.resize(cut.size() / 2));
                        return path;
                    },
                    "it is damaged"},
        HostileFile{"AnotherProgramsDatabase",
                    [](CacheFileTest& test) {
                        return test.write_sql_file(
                            "places.sqlite", "CREATE TABLE moz_places (id INTEGER PRIMARY KEY,"
                                             " url TEXT); INSERT INTO moz_places VALUES (1, 'x')");
                    },
                    "it holds no table 'documents'"},
        HostileFile{"DocumentsAsAView",
                    [](CacheFileTest& test) {
                        // The view returns the same rows under the expected name, so a check by
                        // name alone would accept it. Only a real table counts.
                        return old_layout_with(test,
                                               "ALTER TABLE documents RENAME TO real_documents;"
                                               "CREATE VIEW documents AS SELECT * FROM"
                                               " real_documents;");
                    },
                    "it holds no table 'documents'"},
        HostileFile{"CardsAsAVirtualTable",
                    [](CacheFileTest& test) {
                        // The virtual table has all the required columns, so nothing but its kind
                        // can be the ground for refusal.
                        return old_layout_with(
                            test, "DROP TABLE cards; CREATE VIRTUAL TABLE cards USING fts5("
                                  "file_path, h1_header, h3_header, h4_header_raw, h4_header_md,"
                                  " is_analytic, citation_text, body_text, section_markdown);");
                    },
                    "it holds no table 'cards'"},
        HostileFile{"CardsWithoutBody",
                    [](CacheFileTest& test) {
                        return old_layout_with(test, "ALTER TABLE cards DROP COLUMN body_text;");
                    },
                    "its table 'cards' has no column 'body_text'"},
        HostileFile{"BinaryBody",
                    [](CacheFileTest& test) {
                        // SQLite keeps a blob as it is even in a text column, so the declared type
                        // says nothing about the stored value and each value has to be checked.
                        return old_layout_with(test, "UPDATE cards SET body_text = x'00ff10';");
                    },
                    "cards.body_text of a card of 'Old.docx' holds binary data"},
        HostileFile{"TextYear",
                    [](CacheFileTest& test) {
                        // An integer column converts text only if it looks like a number. 'soon'
                        // does not, so it stays text in the file.
                        return old_layout_with(test,
                                               "ALTER TABLE cards ADD COLUMN citation_year INTEGER;"
                                               "UPDATE cards SET citation_year = 'soon';");
                    },
                    "cards.citation_year of a card of 'Old.docx' holds text"},
        HostileFile{"TextModificationTime",
                    [](CacheFileTest& test) {
                        return old_layout_with(test,
                                               "UPDATE documents SET last_modified = 'yesterday';");
                    },
                    "the modification time of document 'Old.docx' is not a number"},
        HostileFile{"ADocumentWithoutAName",
                    [](CacheFileTest& test) {
                        // Nothing follows the last slash, so no name is left. The file_name column
                        // still says Old.docx, which shows that the name is taken from the path.
                        return old_layout_with(test, "UPDATE documents SET file_path = 'dir/';");
                    },
                    "a document without a file name"},
        HostileFile{"APathTheStoreHoldsInAnotherCollection",
                    [](CacheFileTest& test) {
                        // Imported documents are stored under their bare names, so Aff.docx can
                        // exist only once in the whole store. The file's collection differs from
                        // the one that holds it, so the import is refused and the document is not
                        // skipped as already present.
                        return test.export_source("other.tolvaris", QStringLiteral("other"));
                    },
                    "The document Aff.docx is already in this database, in the collection "
                    "'briefs', so it cannot also go into the collection 'other'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Damage anywhere in a file: random bytes overwritten in copies of a good
// cache file. Each import either succeeds or is refused as an unusable file,
// and a refused one leaves the store byte for byte as it was.
TEST_F(CacheFileTest, DamagedCopiesAreImportedWholeOrRefused) {
    const QByteArray good = read_bytes(export_source("good.tolvaris", QStringLiteral("briefs")));
    ASSERT_GT(good.size(), 4096);
    DocumentDatabase store(dir());
    std::uint32_t seed = 20261221;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u; // a fixed sequence, so a failure repeats
        // The low bits of such a generator repeat after a short cycle, so the lowest 8 are
        // dropped.
        return seed >> 8;
    };
    int refused = 0;
    for (int copy_idx = 0; copy_idx < 40; ++copy_idx) {
        QByteArray damaged = good;
        // One to four runs of damage for each copy.
        const int runs = 1 + static_cast<int>(next() % 4);
        for (int run_idx = 0; run_idx < runs; ++run_idx) {
            const auto at =
                static_cast<qsizetype>(next() % static_cast<std::uint32_t>(good.size()));
            // A run covers 8 bytes but stops at the end of the file: starting 3 bytes before the
            // end, it changes just those 3.
            for (qsizetype byte_idx = at; byte_idx < std::min(at + 8, damaged.size()); ++byte_idx)
                damaged[byte_idx] = static_cast<char>(next());
        }
        const QString path = file("damaged.tolvaris");
        write_bytes(path, damaged);
        // Taken again for each copy, since an import that succeeds changes the store.
        const QByteArray before = file_bytes();
        try {
            // Only a CacheFileError counts as a refusal; another exception leaves the loop and
            // fails the test.
            store.import_cache(path, QStringLiteral("copy %1").arg(copy_idx));
        } catch (const CacheFileError&) {
            ++refused;
            EXPECT_EQ(file_bytes(), before) << "copy " << copy_idx;
        }
        // Checked after both outcomes, because a refused import may have undone changes to the
        // index as well.
        expect_fts_intact();
    }
    EXPECT_GT(refused, 0);
}

// A collection name given for the import is held to the file's rule.
TEST_F(CacheFileTest, OverrideCollectionWithALineBreakIsRefused) {
    const QString cache = export_source("briefs.tolvaris");
    DocumentDatabase store(dir());
    try {
        store.import_cache(cache, QStringLiteral("briefs\n[SKIPPED] x"));
        ADD_FAILURE() << "the file was imported";
    } catch (const CacheFileError& error) {
        // The line break appears escaped as \x0a, so a name can't start a line of its own in a
        // message or log.
        EXPECT_THAT(error.what(), HasSubstr("'briefs\\x0a[SKIPPED] x' holds control"));
    }
    EXPECT_EQ(store.get_cached_count(), 0);
}

TEST_F(CacheFileTest, ImportOfTheStoreItselfIsRefused) {
    DocumentDatabase store(dir());
    // The store is open while it is asked to import its own file. That and a missing file are
    // reported with the same exception type as a damaged one.
    EXPECT_THROW(store.import_cache(db_file()), CacheFileError);
    EXPECT_THROW(store.import_cache(file("missing.tolvaris")), CacheFileError);
}

// What a caller throws from the progress or check callback to stop the work.
struct Stop {};

// A stopped import leaves the store as a refused one does: stopped at the
// first document, at the last one, or inside the full-text rebuild that
// follows (the calls after every document was read).
class StoppedImportTest : public CacheFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(StoppedImportTest, ChangesNothing) {
    const QString cache = export_source("briefs.tolvaris", QStringLiteral("briefs"));
    {
        // Enough cards that the rebuild takes many steps.
        QList<ExtractedCard> cards;
        // With 300 cards already in the store, progress is reported several times during the
        // rebuild, which the case -1 needs.
        for (int card_idx = 0; card_idx < 300; ++card_idx)
            cards.append(make_card(QStringLiteral("Tag %1").arg(card_idx),
                                   QStringLiteral("body words number %1 of many").arg(card_idx)));
        DocumentDatabase(dir()).update_file(write_doc(QStringLiteral("Mine.docx")), cards);
    }
    const QByteArray before = file_bytes();
    const int stop_at = GetParam(); // -1: the first call once every document is read
    int calls_after_reading = 0;
    // The file has two documents. Stopping at 1 or 2 throws when that many have been read. For -1
    // the first call with read == total only reports the last document, so the throw waits for the
    // second such call, which comes from the rebuild.
    const auto stop = [&](int read, int total) {
        if (read == total && ++calls_after_reading > 1 && stop_at == -1)
            throw Stop();
        if (read == stop_at)
            throw Stop();
    };
    EXPECT_THROW(DocumentDatabase(dir()).import_cache(cache, std::nullopt, false, stop), Stop);
    if (stop_at == -1) {
        // Makes sure that the stop came after the reading was complete; if the rebuild reported
        // nothing, this case would not test it.
        EXPECT_GT(calls_after_reading, 1) << "progress was not called during the rebuild";
    }
    // By this point the rows were written and the index partly rebuilt in the case -1, so equal
    // bytes mean that all of it was rolled back.
    EXPECT_EQ(file_bytes(), before);
    EXPECT_THAT(QDir(dir()).entryList(QDir::Files | QDir::Hidden),
                UnorderedElementsAre(QLatin1String(DocumentDatabase::DB_FILENAME),
                                     QLatin1String("Mine.docx")));
    // Not left half-done: the same file imports whole afterwards.
    EXPECT_EQ(DocumentDatabase(dir()).import_cache(cache),
              (ImportResult{2, 3, QStringLiteral("briefs")}));
}

INSTANTIATE_TEST_SUITE_P(Phases, StoppedImportTest, ::testing::Values(1, 2, -1),
                         [](const auto& info) {
                             // GoogleTest allows no minus sign in a test name, so -1 gets a word
                             // of its own.
                             return info.param == -1 ? std::string("InTheRebuild")
                                                     : "AtDocument" + std::to_string(info.param);
                         });

// A stopped export leaves no file, partial or temporary, and keeps an
// earlier file at the target; stopped on the first check (the snapshot) and
// on the last (turning the snapshot into a cache file).
TEST_F(CacheFileTest, StoppedExportLeavesNoFile) {
    DocumentDatabase source = make_source();
    // Many small documents give the export enough work to call the check more than once.
    for (int card_idx = 0; card_idx < 300; ++card_idx)
        source.update_file(write_source_doc(QStringLiteral("more/Doc%1.docx").arg(card_idx)),
                           {make_card(QStringLiteral("Tag %1").arg(card_idx),
                                      QStringLiteral("body words number %1").arg(card_idx))});
    int checks = 0;
    // A complete export is run first just to count the checks. The store doesn't change
    // afterwards, so that count also gives the position of the last check in the runs below.
    source.export_cache(file("full.tolvaris"), QString(), [&] { ++checks; });
    ASSERT_GT(checks, 1);
    const QString target = file("share.tolvaris");
    write_bytes(target, "an earlier export");
    // The first and the last check are the two ends of the work. If a later run made fewer checks,
    // nothing would be thrown and the test would fail.
    for (const int stop_at : {1, checks}) {
        int seen = 0;
        EXPECT_THROW(source.export_cache(target, QString(),
                                         [&] {
                                             if (++seen == stop_at)
                                                 throw Stop();
                                         }),
                     Stop)
            << "stopped at check " << stop_at;
        // The earlier file must survive even a stop at the last check, so the target may be
        // replaced only after that check has passed.
        EXPECT_EQ(read_bytes(target), QByteArray("an earlier export"));
        // full.tolvaris is left from the counting run; beside it and the earlier export, nothing
        // may remain, hidden files included.
        EXPECT_THAT(
            QDir(files_dir.path()).entryList(QDir::Files | QDir::Hidden),
            UnorderedElementsAre(QLatin1String("full.tolvaris"), QLatin1String("share.tolvaris")));
    }
}

} // namespace
} // namespace tolvaris::testing
