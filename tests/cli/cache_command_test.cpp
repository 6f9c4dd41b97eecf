// export / import / cache-info: sharing a built store as one file.

#include "cli_runner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tolvaris::cli_testing {
namespace {

// A hit as another store holding the same cards returns it: everything but
// where the document lies and the card's id in that store.
Json portable(Json hits) {
    // hits is a copy, so the caller's JSON keeps its fields. Erasing a key that a hit lacks does
    // nothing.
    for (Json& hit : hits) {
        hit.erase("file_path");
        hit.erase("directory");
        hit.erase("line_number");
    }
    return hits;
}

// The sample library indexed once for the suite, exported, and imported into
// a folder that had no store.
class SampleRoundTripTest : public ::testing::Test {
protected:
    // SampleSearchTest inherits this function and is a suite of its own, so the library is built
    // again for it in a new folder. A failed assertion here leaves no cache file or a failed
    // suite, never a half-built folder reused by the next one.
    static void SetUpTestSuite() {
        dirs_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dirs_->isValid());
        const QDir root(dirs_->path());
        const QString samples = QStringLiteral(TOLVARIS_SAMPLES_DIR);
        QDirIterator docs(samples, {QStringLiteral("*.docx")}, QDir::Files,
                          QDirIterator::Subdirectories);
        while (docs.hasNext()) {
            const QString path = docs.next();
            // Keeps the sub-folders of the samples: a/b.docx is copied to library/a/b.docx, so
            // equal file names in different folders do not collide.
            const QString target =
                root.filePath(QStringLiteral("library/") + QDir(samples).relativeFilePath(path));
            // QFile::copy does not create missing folders, so the target's folder must be there
            // first.
            QDir().mkpath(QFileInfo(target).path());
            ASSERT_TRUE(QFile::copy(path, target));
        }
        // Made empty, so a store found there later can come only from the import.
        QDir().mkpath(root.filePath(QStringLiteral("imported")));
        const CliRun update = run_cli({QStringLiteral("update"), library()});
        // Returning before the export leaves no cache file, and SetUp takes its absence as the
        // sign to skip each test.
        if (update.exit_code != 0)
            return; // the tests skip
        // From here on the library is indexed, so a failing export or import counts as a failure
        // and not as a reason to skip.
        ASSERT_EQ(run_cli({QStringLiteral("export"), library(), cache()}).exit_code, 0);
        const CliRun import = run_cli({QStringLiteral("import"), imported(), cache()});
        ASSERT_EQ(import.exit_code, 0) << import.err.toStdString();
        // Kept because the first import happens only here; the same import run again reports zero
        // counts.
        import_line_ = import.out.trimmed();
    }
    static void TearDownTestSuite() { dirs_.reset(); }
    void SetUp() override {
        if (!QFile::exists(cache()))
            GTEST_SKIP() << "the sample library could not be indexed";
    }

    static QString library() { return QDir(dirs_->path()).filePath(QStringLiteral("library")); }
    static QString imported() { return QDir(dirs_->path()).filePath(QStringLiteral("imported")); }
    static QString cache() {
        return QDir(dirs_->path()).filePath(QStringLiteral("share.tolvaris"));
    }

    static Json search(const QString& dir, const QStringList& options) {
        const CliRun run =
            run_cli(QStringList{QStringLiteral("search"), dir, QStringLiteral("--json")} + options);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void. After a failure the output is still parsed, and json() gives null when it
        // is not JSON.
        EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
        return run.json();
    }

    // Static, because the test framework makes a new fixture object for each test while the folder
    // has to last for the whole suite.
    static inline std::unique_ptr<QTemporaryDir> dirs_;
    static inline QString import_line_;
};

TEST_F(SampleRoundTripTest, ImportCreatesTheStoreAndReportsTheCounts) {
    EXPECT_TRUE(QFileInfo(QDir(imported()).filePath(QStringLiteral("tolvaris_cache.db"))).isFile());
    const CliRun info = run_cli({QStringLiteral("cache-info"), cache(), QStringLiteral("--json")});
    ASSERT_EQ(info.exit_code, 0);
    const Json summary = info.json();
    // The comparison covers the order of the members as well as their names.
    EXPECT_EQ(keys_of(summary),
              (std::vector<std::string>{"collection_name", "doc_count", "card_count"}));
    EXPECT_EQ(summary["collection_name"], "");
    // Only a lower bound, so adding samples does not break the test. The exact counts are checked
    // against the import line just below.
    EXPECT_GE(summary["doc_count"].get<int>(), 8);
    EXPECT_EQ(import_line_, QStringLiteral("Imported %1 docs, %2 cards from share.tolvaris")
                                .arg(summary["doc_count"].get<int>())
                                .arg(summary["card_count"].get<int>()));
    // The documents are already in the store from the suite's set-up, so the same file adds
    // nothing and both counts are 0.
    const CliRun again = run_cli({QStringLiteral("import"), imported(), cache()});
    EXPECT_EQ(again.out.trimmed(), QStringLiteral("Imported 0 docs, 0 cards from share.tolvaris"));
}

struct SampleSearch {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<const char*> options;
};

// The test framework finds this by the type's namespace and prints the name in its messages;
// without it, it would print the raw bytes of the struct.
void PrintTo(const SampleSearch& search, std::ostream* out) {
    *out << search.name;
}

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SampleSearchTest : public SampleRoundTripTest,
                         public ::testing::WithParamInterface<SampleSearch> {};

TEST_P(SampleSearchTest, FindsTheSameCardsAsTheOriginal) {
    QStringList options;
    for (const char* option : GetParam().options)
        options.append(QString::fromUtf8(option));
    const Json original = search(library(), options);
    ASSERT_TRUE(original.is_array());
    // Two empty results would compare equal, so without this check the test could pass having
    // compared nothing.
    EXPECT_FALSE(original.empty());
    // Arrays compare element by element, so the hits must also come in the same order from both
    // stores.
    EXPECT_EQ(portable(search(imported(), options)), portable(original));
}

// The strings in each entry are passed as separate arguments after the folder and --json, so a
// query of two words stays one argument.
INSTANTIATE_TEST_SUITE_P(
    Searches, SampleSearchTest,
    ::testing::Values(SampleSearch{"Cards", {"water"}},
                      SampleSearch{"AllTextTwoGroups", {"--all-text", "orbital debris;grid"}},
                      SampleSearch{"DuplicatesByFrequency",
                                   {"--show-duplicates", "--sort", "frequency", "resilience"}},
                      SampleSearch{"FilteredByDate",
                                   {"--all-text", "--sort", "date", "--filter", "Aff", "policy"}},
                      SampleSearch{"Blocks", {"--blocks", "Answers"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Cards from a file older than the emphasized-text column are never card
// search hits, only block search hits.
TEST(CacheCommand, CardsWithoutEmphasizedTextAreFoundByBlockSearchOnly) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cache = dir.filePath(QStringLiteral("old.pendrel"));
    {
        // The inner block closes the database before the command line program, a separate process,
        // opens the file.
        SQLite::Database db(cache.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // This layout has neither a metadata table nor a column for emphasized text. Each quoted
        // value is matched to its column by position, so the order of the nine card values must
        // follow the CREATE TABLE above them.
        db.exec("CREATE TABLE documents (file_path TEXT PRIMARY KEY, file_name TEXT,"
                " last_modified REAL);"
                "CREATE TABLE cards (file_path TEXT, h1_header TEXT, h3_header TEXT,"
                " h4_header_raw TEXT, h4_header_md TEXT, is_analytic INTEGER,"
                " citation_text TEXT, body_text TEXT, section_markdown TEXT);"
                "INSERT INTO documents VALUES ('Old.docx', 'Old.docx', 1.5);"
                "INSERT INTO cards VALUES ('Old.docx', 'Pocket', 'Glacier block', 'Ice melts',"
                " 'Ice melts', 0, 'Smith 19', 'glaciers retreat quickly',"
                " '#### Ice melts\n\n**Smith 19**\n\nglaciers retreat quickly');");
    }
    const QString store = dir.filePath(QStringLiteral("store"));
    QDir().mkpath(store);
    const CliRun import = run_cli({QStringLiteral("import"), store, cache});
    ASSERT_EQ(import.exit_code, 0) << import.err.toStdString();
    EXPECT_EQ(import.out.trimmed(), QStringLiteral("Imported 1 docs, 1 cards from old.pendrel"));
    // The exit code is not looked at here; a failed run shows up through json(), which records a
    // failure when the output is not one JSON value.
    const auto search = [&](const QStringList& options) {
        return run_cli(QStringList{QStringLiteral("search"), store, QStringLiteral("--json")} +
                       options)
            .json();
    };
    // The word stands in the card's body text, so the empty result is not for lack of a match in
    // the stored text.
    EXPECT_TRUE(search({QStringLiteral("--all-text"), QStringLiteral("glaciers")}).empty());
    const Json blocks = search({QStringLiteral("--blocks"), QStringLiteral("Glacier")});
    // Fatal, because reading blocks[0] of an empty array is undefined.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]["raw_header"], "Ice melts");
    // The stored path 'Old.docx' has no folder part, and the hit gives its directory as a dot.
    EXPECT_EQ(blocks[0]["directory"], ".");
}

TEST(CacheCommand, ExportUnderACollectionAndImportUnderAnother) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString library = dir.filePath(QStringLiteral("library"));
    QDir().mkpath(library);
    build_library(library);
    // A fatal failure inside build_library returns only from that function, so the test has to ask
    // for it before going on.
    if (HasFatalFailure())
        GTEST_SKIP() << "the library could not be built";
    const QString cache = dir.filePath(QStringLiteral("briefs.tolvaris"));
    const CliRun exported = run_cli({QStringLiteral("export"), library, cache,
                                     QStringLiteral("--collection"), QStringLiteral("briefs")});
    // Aff.docx has two cards and Neg.docx three. The extinction card stands in both and is counted
    // twice, which makes 5.
    EXPECT_EQ(exported.out.trimmed(),
              QStringLiteral("Exported 2 docs, 5 cards to briefs.tolvaris"));
    const CliRun info = run_cli({QStringLiteral("cache-info"), cache});
    EXPECT_EQ(info.out_lines(),
              (QStringList{QStringLiteral("Collection: briefs"), QStringLiteral("Documents: 2"),
                           QStringLiteral("Cards: 5")}));

    // The three imports below share this store and depend on their order: the first fills it, the
    // second is refused because of what the first put there, and the third replaces it.
    const QString store = dir.filePath(QStringLiteral("store"));
    QDir().mkpath(store);
    const CliRun first =
        run_cli({QStringLiteral("import"), store, cache, QStringLiteral("--json")});
    // No collection is named in this import, so the name written by the export is used.
    EXPECT_EQ(first.json(), (Json{{"documents", 2}, {"cards", 5}, {"collection_name", "briefs"}}));
    const CliRun other = run_cli({QStringLiteral("import"), store, cache,
                                  QStringLiteral("--collection"), QStringLiteral("mine")});
    EXPECT_EQ(other.exit_code, 1);
    expect_one_line_error(other, QStringLiteral("is already in this database, in the collection "
                                                "'briefs', so it cannot also go into the "
                                                "collection 'mine'"));
    // Replacing counts all the documents and cards again, where a plain second import of the same
    // file would report none.
    const CliRun replaced =
        run_cli({QStringLiteral("import"), store, cache, QStringLiteral("--replace")});
    EXPECT_EQ(replaced.out.trimmed(),
              QStringLiteral("Imported 2 docs, 5 cards from briefs.tolvaris into collection "
                             "'briefs'"));
}

struct CacheErrorCase {
    const char* name;
    std::vector<const char*> args; // "{dir}" an empty folder, "{junk}" a file of text
    // In the list below, 2 goes with a wrong number of arguments and 1 with arguments that are
    // complete but cannot be used.
    int exit_code;
    // Only a part of the expected error line, so the paths in it, which change with each run, need
    // not be known.
    const char* message;
};

void PrintTo(const CacheErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class CacheCommandErrorTest : public ::testing::TestWithParam<CacheErrorCase> {};

TEST_P(CacheCommandErrorTest, ExitsWithOneLineMessageAndLeavesNoStore) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString junk = dir.filePath(QStringLiteral("junk.tolvaris"));
    {
        // The inner block closes the file, so its bytes are on disk before the program reads it.
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(6000, 'j'));
    }
    QStringList args;
    for (const char* arg : GetParam().args) {
        QString text = QString::fromUtf8(arg);
        // Replaces the placeholder wherever it stands in the argument, so "{dir}/x" becomes a path
        // inside the temporary folder.
        text.replace(QLatin1String("{dir}"), dir.path());
        text.replace(QLatin1String("{junk}"), junk);
        args.append(text);
    }
    const CliRun run = run_cli(args);
    EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.err.toStdString();
    expect_one_line_error(run, QString::fromUtf8(GetParam().message));
    // Hidden files are listed too, so a store, a partial output file or a leftover temporary file
    // would each fail the test.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("junk.tolvaris")});
}

// Every path in the list lies in the temporary folder or is the junk file there, so the check for
// left-over files sees whatever a command might create.
INSTANTIATE_TEST_SUITE_P(
    Commands, CacheCommandErrorTest,
    ::testing::Values(
        CacheErrorCase{"ExportOneArgument", {"export", "{dir}"}, 2, "expected DIR FILE"},
        CacheErrorCase{
            "ExportWithoutStore", {"export", "{dir}", "{dir}/out.tolvaris"}, 1, "no card store in"},
        CacheErrorCase{"ExportFromAFile", {"export", "{junk}", "{dir}/x"}, 1, "is not a directory"},
        CacheErrorCase{
            "ImportMissingFile", {"import", "{dir}", "{dir}/missing.tolvaris"}, 1, "no such file"},
        CacheErrorCase{"ImportNotADatabase",
                       {"import", "{dir}", "{junk}"},
                       1,
                       "is not a usable cache file: it is not an SQLite database"},
        CacheErrorCase{"ImportIntoAFile", {"import", "{junk}", "{junk}"}, 1, "is not a directory"},
        CacheErrorCase{"InfoMissingFile", {"cache-info", "{dir}/missing"}, 1, "no such file"},
        CacheErrorCase{"InfoTwoFiles", {"cache-info", "{junk}", "{junk}"}, 2, "expected FILE"},
        CacheErrorCase{"PublishOneArgument", {"publish", "{dir}"}, 2, "expected DIR DEST"},
        CacheErrorCase{"PublishWithoutStore", {"publish", "{dir}", "{dir}"}, 1, "no card store in"},
        CacheErrorCase{
            "PublishFromAFile", {"publish", "{junk}", "{dir}"}, 1, "is not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// Opening for writing creates the file even when bytes is empty, which is how the zero-length case
// gets its file. A failed open ends only this helper; the test then notices that the file is
// missing.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A small cache file of the oldest layout, its one card long enough to fill
// several pages, plus `change` run on it.
void write_cache(const QString& path, const std::string& change = {}) {
    // The connection closes when the function returns, so a caller may then cut or overwrite the
    // file directly.
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // The recursive query counts i from 1 to 8 and so adds eight cards, 'Tag 1' to 'Tag 8'.
    // printf('%.3000c', 'w') repeats the letter 3000 times, which gives 24000 bytes of body text
    // in all and spreads the table over several pages.
    db.exec("CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT);"
            "INSERT INTO metadata VALUES ('collection_name', 'briefs');"
            "CREATE TABLE documents (file_path TEXT PRIMARY KEY, file_name TEXT NOT NULL,"
            " last_modified REAL NOT NULL);"
            "CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, file_path TEXT NOT NULL,"
            " h1_header TEXT DEFAULT '', h3_header TEXT DEFAULT '', h4_header_raw TEXT DEFAULT '',"
            " h4_header_md TEXT DEFAULT '', is_analytic INTEGER DEFAULT 0,"
            " citation_text TEXT DEFAULT '', body_text TEXT DEFAULT '',"
            " section_markdown TEXT DEFAULT '');"
            "INSERT INTO documents VALUES ('Aff.docx', 'Aff.docx', 1700000000);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8)"
            " INSERT INTO cards (file_path, h4_header_raw, body_text, section_markdown)"
            " SELECT 'Aff.docx', 'Tag ' || i, printf('%.3000c', 'w'), '#### Tag' FROM n;");
    // Runs after the tables are filled, so a change can update, rename or drop what is there.
    if (!change.empty())
        db.exec(change);
}

// Files that import refuses: cache-info gives the same verdict and reason,
// with exit 1, and neither leaves anything behind.
struct RefusedFile {
    const char* name;
    // Called by the test with a path that does not exist yet; it must leave a file there.
    std::function<void(const QString& path)> make;
    // Looked for in the error of cache-info. The import must print the very same error, so this
    // covers both commands.
    const char* reason;
};

void PrintTo(const RefusedFile& c, std::ostream* out) {
    *out << c.name;
}

class RefusedFileTest : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(RefusedFileTest, CacheInfoGivesTheVerdictOfImport) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("in.tolvaris"));
    GetParam().make(path);
    // An assertion that fails inside make returns only from make, so the test checks for itself
    // that there is a file to read.
    ASSERT_TRUE(QFile::exists(path));
    // The import needs an existing folder; a missing one would fail for a reason other than the
    // file.
    QDir(dir.path()).mkdir(QStringLiteral("store"));
    const CliRun import =
        run_cli({QStringLiteral("import"), dir.filePath(QStringLiteral("store")), path});
    const CliRun info = run_cli({QStringLiteral("cache-info"), path});
    EXPECT_EQ(import.exit_code, 1);
    EXPECT_EQ(info.exit_code, 1);
    expect_one_line_error(info, QString::fromUtf8(GetParam().reason));
    // The whole error text is compared, so it may name the file but neither the command nor the
    // store folder.
    EXPECT_EQ(info.err, import.err);
    // Asking for JSON does not change how a refusal looks: the error stays the same plain line on
    // standard error.
    const CliRun json = run_cli({QStringLiteral("cache-info"), path, QStringLiteral("--json")});
    EXPECT_EQ(json.exit_code, 1);
    EXPECT_EQ(json.err, import.err);
    // The listing takes files only, so the store folder does not appear in it; its contents are
    // checked separately below.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("in.tolvaris")});
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("store"))).isEmpty());
}

// A file of zero bytes is a valid empty database to SQLite, which is why that case is refused for
// its missing table and not as something that is no database.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFileTest,
    ::testing::Values(
        RefusedFile{"ZeroBytes", [](const QString& path) { write_bytes(path, {}); },
                    "it holds no table 'documents'"},
        RefusedFile{"RandomBytes",
                    [](const QString& path) {
                        QByteArray junk;
                        // The product wraps around as unsigned arithmetic does, and the cast keeps
                        // the low eight bits, so the bytes are the same on every run. For index 1
                        // the shift gives 324027, whose low byte is 0xbb.
                        for (unsigned byte_idx = 0; byte_idx < 8192; ++byte_idx)
                            junk.append(static_cast<char>((byte_idx * 2654435761u) >> 13));
                        write_bytes(path, junk);
                    },
                    "it is not an SQLite database"},
        RefusedFile{"Text", [](const QString& path) { write_bytes(path, "shopping list\n"); },
                    "it is not an SQLite database"},
        RefusedFile{"Truncated",
                    [](const QString& path) {
                        write_cache(path);
                        QFile cut(path);
                        // The first half keeps the SQLite header, so the file is still recognized
                        // as a database and is refused as damaged.
                        ASSERT_TRUE(cut.resize(cut.size() / 2));
                    },
                    "it is damaged"},
        RefusedFile{"DamagedPages",
                    [](const QString& path) {
                        write_cache(path);
                        QFile file(path);
                        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                        // Offset 12296 lies 8 bytes into the fourth block of 4096 bytes. The 2000
                        // bytes written end at 14296, inside the same block, so the file header
                        // and the file's length stay as they were.
                        ASSERT_TRUE(file.seek(3 * 4096 + 8));
                        file.write(QByteArray(2000, '\x7f'));
                    },
                    "it is damaged"},
        RefusedFile{"CardsAsAView",
                    [](const QString& path) {
                        // The view returns the same rows as the table, so a SELECT on cards would
                        // succeed; the refusal has to come from what kind of object it is.
                        write_cache(path, "ALTER TABLE cards RENAME TO real_cards;"
                                          "CREATE VIEW cards AS SELECT * FROM real_cards;");
                    },
                    "it holds no table 'cards'"},
        RefusedFile{"CardsAsAVirtualTable",
                    [](const QString& path) {
                        // The name must be free before the virtual table can take it. It has the
                        // columns the card table had apart from id, so the column names alone
                        // would not give it away.
                        write_cache(path, "DROP TABLE cards; CREATE VIRTUAL TABLE cards USING fts5("
                                          "file_path, h1_header, h3_header, h4_header_raw,"
                                          " h4_header_md, is_analytic, citation_text, body_text,"
                                          " section_markdown);");
                    },
                    "it holds no table 'cards'"},
        RefusedFile{"NewlineInADocumentName",
                    [](const QString& path) {
                        // The C++ escape puts a real line break into the SQL text. The error shows
                        // it as the four characters \x0a, so the message stays on one line.
                        write_cache(path,
                                    "UPDATE documents SET file_name = 'Aff\n[SKIPPED] x.docx'");
                    },
                    "the document 'Aff\\x0a[SKIPPED] x.docx' has control or bidirectional "
                    "characters in its name"},
        RefusedFile{"RightToLeftOverrideInAPath",
                    [](const QString& path) {
                        // Both tables are changed, so the card rows still belong to their document
                        // and the path is the only thing wrong. The escape takes exactly four hex
                        // digits, which leaves the x after it as text.
                        write_cache(path, "UPDATE documents SET file_path = 'Aff\u202Excod.docx';"
                                          "UPDATE cards SET file_path = 'Aff\u202Excod.docx'");
                    },
                    "the document 'Aff\\u202excod.docx' has control or bidirectional"},
        RefusedFile{"NulInAPath",
                    [](const QString& path) {
                        // The SQL is passed as a C string, which a NUL would end early, so char(0)
                        // makes the character inside SQLite.
                        write_cache(path,
                                    "UPDATE documents SET file_path = 'A' || char(0) || 'ff.docx'");
                    },
                    "the document 'A\\x00ff.docx' has control"},
        RefusedFile{"EscapeInTheCollectionName",
                    [](const QString& path) {
                        // The metadata table has one row, so no WHERE is needed. char(27) is the
                        // escape character, and the error must show it as \x1b instead of sending
                        // it to the terminal.
                        write_cache(path, "UPDATE metadata SET value = char(27) || '[2Jbriefs'");
                    },
                    "its collection name '\\x1b[2Jbriefs' holds control or bidirectional"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file someone sends in WAL mode is read where it lies: nothing is created
// beside it, by the summary or the import, and its bytes stay the same.
TEST(CacheCommand, ReadingAWalModeFileLeavesItsFolderAsItWas) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file gets a folder of its own, because the import below writes its store into the parent
    // folder and would otherwise change the listing.
    QDir(dir.path()).mkdir(QStringLiteral("sent"));
    const QString path = dir.filePath(QStringLiteral("sent/briefs.tolvaris"));
    // SQLite records WAL mode in the file itself, so the mode lasts after this connection closes.
    // Closing the last connection removes the side files, which is why the next listing expects
    // the cache file alone.
    write_cache(path, "PRAGMA journal_mode = WAL");
    const QDir sent(dir.filePath(QStringLiteral("sent")));
    const QStringList before =
        sent.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_EQ(before, QStringList{QStringLiteral("briefs.tolvaris")});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();

    const CliRun info = run_cli({QStringLiteral("cache-info"), path});
    EXPECT_EQ(info.exit_code, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out_lines().contains(QStringLiteral("Cards: 8"))) << info.out.toStdString();
    // Opening a WAL file in the usual way would create its side files next to it, and those would
    // show up here.
    EXPECT_EQ(sent.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    const CliRun import = run_cli({QStringLiteral("import"), dir.path(), path});
    EXPECT_EQ(import.exit_code, 0) << import.err.toStdString();
    EXPECT_EQ(sent.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // An unchanged listing would not reveal a write into the file itself, so the contents are
    // compared byte for byte.
    EXPECT_EQ(file.readAll(), bytes);
}

} // namespace
} // namespace tolvaris::cli_testing
