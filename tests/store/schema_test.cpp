// Opening a store: the layout of a new one, bringing older layouts up to date,
// the full-text index staying equal to the cards, and files that are no store.

#include "store_fixture.h"

#include <QRandomGenerator>

#include <SQLiteCpp/Transaction.h>

#include <gmock/gmock.h>

namespace tolvaris::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::vector<std::string> kCurrentCardColumns = {"id",
                                                      "file_path",
                                                      "h1_header",
                                                      "h2_header",
                                                      "h3_header",
                                                      "h4_header_raw",
                                                      "h4_header_md",
                                                      "is_analytic",
                                                      "citation_text",
                                                      "citation_md",
                                                      "citation_year",
                                                      "body_text",
                                                      "emphasized_text",
                                                      "section_markdown",
                                                      "fingerprint",
                                                      "collection",
                                                      "word_count",
                                                      "read_words"};

using SchemaTest = StoreTest;

TEST_F(SchemaTest, NewStoreHasEveryTableIndexTriggerAndKey) {
    DocumentDatabase db(dir());
    EXPECT_EQ(db.db_path(), db_file());
    EXPECT_TRUE(DocumentDatabase::exists_in(dir()));
    // The IN list is needed because SQLite keeps tables of its own in sqlite_master, such as the
    // shadow tables behind an FTS5 table, and these would otherwise join the result.
    EXPECT_THAT(strings("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN"
                        " ('metadata', 'documents', 'cards', 'cards_fts') ORDER BY name"),
                ElementsAre("cards", "cards_fts", "documents", "metadata"));
    // The name pattern leaves out the indexes SQLite makes by itself for primary keys, which begin
    // with sqlite_autoindex.
    EXPECT_THAT(strings("SELECT name FROM sqlite_master WHERE type = 'index'"
                        " AND name LIKE 'idx_%' ORDER BY name"),
                ElementsAre("idx_cards_collection", "idx_cards_file", "idx_cards_fingerprint",
                            "idx_cards_h1", "idx_cards_h2", "idx_cards_h3", "idx_cards_incomplete",
                            "idx_cards_uncounted", "idx_cards_year", "idx_docs_collection"));
    // No name filter here, so an added trigger fails this test until it is listed.
    EXPECT_THAT(strings("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
                ElementsAre("cards_ad", "cards_ai", "cards_au"));
    EXPECT_THAT(strings("SELECT name FROM pragma_table_info('cards')"),
                ElementsAreArray(kCurrentCardColumns));
    // The tokenizer is fixed when the virtual table is created, so the stored CREATE statement is
    // the place to read it from.
    EXPECT_THAT(strings("SELECT sql FROM sqlite_master WHERE name = 'cards_fts'").front(),
                HasSubstr("unicode61 remove_diacritics 2"));
    EXPECT_EQ(scalar("SELECT value FROM metadata WHERE key = 'schema_version'"), "3");
    EXPECT_EQ(scalar("SELECT value FROM metadata WHERE key = 'year_logic_version'"), "6");
    // The same value is read once with plain SQL and once through the class. A key that was never
    // written gives nullopt, which differs from an empty string.
    EXPECT_EQ(db.get_metadata(QStringLiteral("schema_version")), QStringLiteral("3"));
    EXPECT_EQ(db.get_metadata(QStringLiteral("collection_name")), std::nullopt);
    EXPECT_EQ(db.get_cached_count(), 0);
    EXPECT_EQ(db.get_card_count(), 0);
    // The key is declared but never enforced.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pragma_foreign_key_list('cards')"), "1");
}

TEST_F(SchemaTest, ExistsInNeverCreatesAStore) {
    EXPECT_FALSE(DocumentDatabase::exists_in(dir()));
    EXPECT_FALSE(QFile::exists(db_file()));
}

// Old layouts, each holding one card with the word "zebra" in its body.
struct OldLayout {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    // A script of several statements, run in a single exec call on a store that does not exist
    // yet.
    const char* sql;
    std::vector<std::string> card_columns; // after opening
};

// Each column list is the old table's own columns followed by the added ones in the order they are
// added. FirstLayout starts with 10 columns and gains 8, from emphasized_text to read_words, which
// makes the current 18. WithoutH2Header already carries schema_version 3, so the version number
// alone cannot tell that columns are missing.
const OldLayout kOldLayouts[] = {
    {"WithoutH2Header",
     // The previous layout: everything but h2_header, with an index that
     // missed the card because it was stored before the triggers existed.
     "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT);"
     "INSERT INTO metadata VALUES ('schema_version', '3'), ('year_logic_version', '6');"
     "CREATE TABLE documents (file_path TEXT PRIMARY KEY, file_name TEXT NOT NULL,"
     " last_modified REAL NOT NULL, collection TEXT DEFAULT '');"
     "CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, file_path TEXT NOT NULL,"
     " h1_header TEXT DEFAULT '', h3_header TEXT DEFAULT '', h4_header_raw TEXT DEFAULT '',"
     " h4_header_md TEXT DEFAULT '', is_analytic INTEGER DEFAULT 0,"
     " citation_text TEXT DEFAULT '', citation_md TEXT DEFAULT '', citation_year INTEGER,"
     " body_text TEXT DEFAULT '', emphasized_text TEXT DEFAULT '',"
     " section_markdown TEXT DEFAULT '', fingerprint TEXT DEFAULT '',"
     " collection TEXT DEFAULT '', word_count INTEGER DEFAULT 0);"
     "INSERT INTO documents VALUES ('d/a.docx', 'a.docx', 1.5, '');"
     "INSERT INTO cards (file_path, h4_header_raw, body_text, fingerprint, citation_md)"
     " VALUES ('d/a.docx', 'Tag', 'the zebra runs', 'f', '**X 19**');"
     "CREATE VIRTUAL TABLE cards_fts USING fts5(h4_header_raw, citation_text, body_text,"
     " emphasized_text, content='cards', content_rowid='id',"
     " tokenize='unicode61 remove_diacritics 2');",
     {"id", "file_path", "h1_header", "h3_header", "h4_header_raw", "h4_header_md", "is_analytic",
      "citation_text", "citation_md", "citation_year", "body_text", "emphasized_text",
      "section_markdown", "fingerprint", "collection", "word_count", "h2_header", "read_words"}},
    {"FirstLayout",
     // No metadata, no full-text index, none of the later columns.
     "CREATE TABLE documents (file_path TEXT PRIMARY KEY, file_name TEXT NOT NULL,"
     " last_modified REAL NOT NULL);"
     "CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, file_path TEXT NOT NULL,"
     " h1_header TEXT DEFAULT '', h3_header TEXT DEFAULT '', h4_header_raw TEXT DEFAULT '',"
     " h4_header_md TEXT DEFAULT '', is_analytic INTEGER DEFAULT 0,"
     " citation_text TEXT DEFAULT '', body_text TEXT DEFAULT '',"
     " section_markdown TEXT DEFAULT '');"
     "INSERT INTO documents VALUES ('d/a.docx', 'a.docx', 1.5);"
     "INSERT INTO cards (file_path, h4_header_raw, body_text)"
     " VALUES ('d/a.docx', 'Tag', 'the zebra runs');",
     {"id", "file_path", "h1_header", "h3_header", "h4_header_raw", "h4_header_md", "is_analytic",
      "citation_text", "body_text", "section_markdown", "emphasized_text", "fingerprint",
      "collection", "word_count", "citation_md", "citation_year", "h2_header", "read_words"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OldLayout. Without it a failing case would be reported as a dump of the struct's bytes.
void PrintTo(const OldLayout& layout, std::ostream* out) {
    *out << layout.name;
}

class MigrationTest : public StoreTest, public ::testing::WithParamInterface<OldLayout> {};

// The old tables must be in place before the first opening, and the braces close that store before
// anything is checked. In the joined row of defaults, three empty texts, the count 0 and a null
// year give "|||0|null". The year needs COALESCE because joining a NULL would turn the whole row
// into NULL.
TEST_P(MigrationTest, AddsMissingColumnsWithDefaultsAndRebuildsTheIndexOnce) {
    raw().exec(GetParam().sql);
    { DocumentDatabase db(dir()); }

    EXPECT_THAT(strings("SELECT name FROM pragma_table_info('cards')"),
                ElementsAreArray(GetParam().card_columns));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pragma_table_info('documents')"
                     " WHERE name = 'collection'"),
              "1");
    // Added columns read their defaults on the old card.
    EXPECT_EQ(scalar("SELECT h2_header || '|' || emphasized_text || '|' || collection || '|' ||"
                     " word_count || '|' || COALESCE(citation_year, 'null') FROM cards"),
              "|||0|null");
    EXPECT_EQ(scalar("SELECT collection FROM documents"), "");
    EXPECT_EQ(scalar("SELECT value FROM metadata WHERE key = 'schema_version'"), "3");
    // Neither script ever puts its card into an index: one creates the index after the card and
    // without filling it, the other has none. A hit therefore proves that opening built the index
    // from the cards.
    EXPECT_THAT(fts_ids("zebra"), ElementsAre("1"));
    expect_fts_intact();

    // A current store is left byte for byte as it was.
    const QByteArray migrated = file_bytes();
    { DocumentDatabase again(dir()); }
    // A second opening that rebuilt the index again would show up here, where a check of the rows
    // alone would pass.
    EXPECT_EQ(file_bytes(), migrated);
}

INSTANTIATE_TEST_SUITE_P(OldLayouts, MigrationTest, ::testing::ValuesIn(kOldLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchemaTest, NewerSchemaVersionIsOpenedAndWrittenBack) {
    { DocumentDatabase db(dir()); }
    // A version above the current one is not refused: opening takes the 5 back down to 3.
    raw().exec("UPDATE metadata SET value = '5' WHERE key = 'schema_version'");
    DocumentDatabase db(dir());
    EXPECT_EQ(scalar("SELECT value FROM metadata WHERE key = 'schema_version'"), "3");
}

TEST_F(SchemaTest, IndexFollowsInsertUpdateAndDelete) {
    DocumentDatabase db(dir());
    const QString doc = write_doc(QStringLiteral("a.docx"));
    // In a new store the cards get the ids 1 and 2 in the order given, and the checks below rely
    // on that.
    db.update_file(doc, {make_card(QStringLiteral("Café tag"), QStringLiteral("alpha beta")),
                         make_card(QStringLiteral("Other"), QStringLiteral("gamma delta"))});
    EXPECT_THAT(fts_ids("alpha"), ElementsAre("1"));
    EXPECT_THAT(fts_ids("cafe"), ElementsAre("1")); // diacritics folded
    // The column filter leaves body_text out, so this hit on card 2 has to come from its tag or
    // its emphasized text.
    EXPECT_THAT(fts_ids("{h4_header_raw emphasized_text}: gamma"), ElementsAre("2"));

    // Both columns are changed because "gamma" left in either would still match. The statement
    // bypasses the class, so only the triggers can bring the index along.
    raw().exec("UPDATE cards SET body_text = 'omega', emphasized_text = 'omega' WHERE id = 2");
    EXPECT_THAT(fts_ids("gamma"), IsEmpty());
    EXPECT_THAT(fts_ids("omega"), ElementsAre("2"));
    expect_fts_intact();

    raw().exec("DELETE FROM cards WHERE id = 1");
    EXPECT_THAT(fts_ids("alpha"), IsEmpty());
    expect_fts_intact();

    // Rewriting columns outside the index leaves it equal to the cards.
    raw().exec("UPDATE cards SET citation_year = 2001, fingerprint = 'x', collection = 'c'");
    expect_fts_intact();
    // A rebuild reads the cards afresh and must end with the same answers as the index the
    // triggers kept.
    db.rebuild_fts_index();
    EXPECT_THAT(fts_ids("omega"), ElementsAre("2"));
    expect_fts_intact();
}

// A store opened read only (a server's library) is never written, not even
// to ask for a check; a writable one keeps the request until a check ran.
TEST_F(SchemaTest, FullTextCheckRequestIsKeptUntilACheckRunsAndNeverWrittenReadOnly) {
    DocumentDatabase db(dir());
    db.update_file(write_doc(QStringLiteral("a.docx")),
                   {make_card(QStringLiteral("T"), QStringLiteral("body"))});
    const QByteArray before = file_bytes();
    // The read-only store is a temporary, gone at the end of this statement, before the bytes are
    // compared.
    DocumentDatabase::open_read_only(dir()).request_full_text_check(QStringLiteral("found"));
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(db.full_text_check_request(), std::nullopt);
    // False because nothing was requested. The false further down has another reason: the check
    // did run but found nothing to rebuild. What tells the two apart is that the request is gone
    // afterwards.
    EXPECT_FALSE(db.run_requested_full_text_check());

    db.request_full_text_check(QStringLiteral("database disk image is malformed"));
    EXPECT_EQ(db.full_text_check_request(), QStringLiteral("database disk image is malformed"));
    EXPECT_FALSE(db.run_requested_full_text_check()) << "a sound index is not rebuilt";
    EXPECT_EQ(db.full_text_check_request(), std::nullopt);
}

TEST_F(SchemaTest, DeletingADocumentRowWithPlainSqlKeepsItsCards) {
    DocumentDatabase db(dir());
    db.update_file(write_doc(QStringLiteral("a.docx")),
                   {make_card(QStringLiteral("T"), QStringLiteral("body"))});
    // No cascade follows from the declared key, so code that removes a document has to remove its
    // cards itself.
    raw().exec("DELETE FROM documents");
    EXPECT_EQ(db.get_card_count(), 1);
}

// A store whose list of documents not stored predates their kind: the list
// is forgotten (each such document is converted once more and recorded
// anew), and the store is current afterwards.
TEST_F(SchemaTest, FailedDocumentsWithoutKindAreForgottenOnce) {
    { DocumentDatabase db(dir()); }
    // The opening above has already made the current table, so it is dropped and replaced by one
    // without a column for the kind.
    raw().exec("DROP TABLE failed_documents;"
               "CREATE TABLE failed_documents (file_path TEXT PRIMARY KEY,"
               " last_modified REAL NOT NULL, failed_at TEXT NOT NULL, reason TEXT NOT NULL);"
               "INSERT INTO failed_documents VALUES ('/x/Broken.docx', 1, 't', 'damaged')");
    DocumentDatabase db(dir());
    EXPECT_TRUE(db.list_failures().isEmpty());
    const QString doc = write_doc(QStringLiteral("Broken.docx"));
    // Recording with a kind shows that the table itself was renewed and not merely emptied.
    db.record_failure(doc, QStringLiteral("damaged"), FailureKind::unreadable);
    EXPECT_EQ(db.unreadable_failures(), QSet<QString>{doc});
    const QByteArray before = file_bytes();
    { DocumentDatabase again(dir()); }
    EXPECT_EQ(file_bytes(), before) << "a current store is opened without writing";
}

// Adds nothing to StoreTest but gives these tests a suite name of their own.
class UnusableFileTest : public StoreTest {};

TEST_F(UnusableFileTest, RandomBytesGiveAClearErrorAndStayUntouched) {
    QByteArray noise(16384, '\0');
    // The fixed seed yields the same noise on every run, so a failure can be repeated.
    QRandomGenerator generator(7);
    for (char& byte : noise)
        byte = static_cast<char>(generator.bounded(256));
    {
        // The inner scope closes the file, which flushes the noise to disk before the store tries
        // to open it.
        QFile file(db_file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(noise);
    }
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
    try {
        DocumentDatabase db(dir());
        FAIL() << "opened a file that is no database";
    } catch (const StoreOpenError& error) {
        EXPECT_THAT(error.what(), HasSubstr("not a usable card store"));
        EXPECT_THAT(error.what(), HasSubstr("tolvaris_cache.db"));
    }
    EXPECT_EQ(file_bytes(), noise);
    // The directory listing also shows that the failed opening left no journal or other side file
    // behind.
    EXPECT_EQ(QDir(dir()).entryList(QDir::Files), QStringList{QStringLiteral("tolvaris_cache.db")});
}

TEST_F(UnusableFileTest, MissingDirectoryIsAnErrorAndCreatesNothing) {
    const QString missing = QDir(dir()).filePath(QStringLiteral("nowhere"));
    // The braces matter: with parentheses this statement would declare a new variable called
    // missing instead of opening a store at that path.
    EXPECT_THROW(DocumentDatabase{missing}, StoreOpenError);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(UnusableFileTest, StoreLockedPastTheTimeOutIsAClearError) {
    { DocumentDatabase db(dir()); }
    const QByteArray before = file_bytes();
    // The lock belongs to this connection, so holder has to stay alive throughout the attempt to
    // open.
    SQLite::Database holder = raw();
    // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first read or
    // write.
    holder.exec("BEGIN EXCLUSIVE");
    try {
        DocumentDatabase db(dir());
        FAIL() << "opened a store locked by another connection";
    } catch (const StoreOpenError& error) {
        EXPECT_THAT(error.what(), HasSubstr("locked"));
    }
    // Nothing was written in the transaction, so this only releases the lock. If FAIL returns
    // early, closing holder does the same.
    holder.exec("ROLLBACK");
    EXPECT_EQ(file_bytes(), before);
}

} // namespace
} // namespace tolvaris::testing
