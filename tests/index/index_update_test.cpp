// The index update end to end: real pandoc on generated documents, a real
// store in a temporary folder.

#include "convert/docx_converter.h"
#include "docx_builder.h"
#include "index/index_builder.h"
#include "index/index_update.h"
#include "store/document_database.h"
#include "test_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

namespace tolvaris {
namespace {

using testing::DocxBuilder;

// Tests count on one card per tag. Helpers with ASSERT macros must return void, and a failure
// leaves only the helper, so the calling test carries on.
void write_cards(const QString& path, const QStringList& tags) {
    ASSERT_TRUE(testing::write_cards_document(path, tags)) << path.toStdString();
}

// The document is valid, but its only heading is level 1 and cards come from level 4 headings, so
// it converts and still gives none.
void write_without_tags(const QString& path) {
    DocxBuilder doc;
    doc.heading(1, QStringLiteral("Pocket only")).text(QStringLiteral("Some analysis."));
    ASSERT_TRUE(doc.write(path));
}

void write_junk(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a word document");
}

struct UpdateRun {
    QStringList messages; // "kind: text"
    QStringList console;  // lines written to standard output
    // The closing message once the run has ended; tests read its counters for documents, cards and
    // skipped files.
    UpdateMessage last;
};

// Runs one update to its end and collects what it reported. The callback writes to run by
// reference, which works because run_index_update returns only after its last message.
UpdateRun update(const QString& directory, int workers = 0,
                 ConverterKind converter = ConverterKind::builtin) {
    UpdateRun run;
    ::testing::internal::CaptureStdout();
    run_index_update(
        directory,
        [&](const UpdateMessage& message) {
            run.messages.append(message.kind + QStringLiteral(": ") + message.text);
            run.last = message;
        },
        nullptr, workers, converter);
    // Ends the capture begun above. GoogleTest allows one stdout capture at a time, so each must
    // be closed before the next call to update.
    const QString console = QString::fromStdString(::testing::internal::GetCapturedStdout());
    // Output ends with a newline, so a plain split would leave an empty last item and the checks
    // for a silent run would fail.
    run.console = console.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

// Lists the cards as "file:tag" in id order, so a comparison covers the order of storing as well
// as the content. The inner join leaves out a card whose document row is missing. SQLiteCpp opens
// read-only by default, so looking cannot change the store or create one.
QStringList stored_tags(const QString& directory) {
    SQLite::Database db(
        QDir(directory).filePath(QStringLiteral("tolvaris_cache.db")).toStdString());
    SQLite::Statement query(db, "SELECT d.file_name, c.h4_header_raw FROM cards c "
                                "JOIN documents d ON d.file_path = c.file_path ORDER BY c.id");
    QStringList tags;
    while (query.executeStep())
        tags.append(QString::fromStdString(query.getColumn(0).getString()) + QLatin1Char(':') +
                    QString::fromStdString(query.getColumn(1).getString()));
    return tags;
}

void set_mtime(const QString& path, const QDateTime& time) {
    QFile file(path);
    // setFileTime needs an open file, and ReadWrite opens it without truncating; WriteOnly would
    // empty the document.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Three runs over one folder: the first builds the store, the second finds nothing to do, and the
// third handles one changed and one deleted file together.
TEST(IndexUpdate, BuildsNoOpsFollowsChangesAndDeletions) {
    QTemporaryDir dir;
    const QString aff = dir.filePath(QStringLiteral("Aff.docx"));
    const QString neg = dir.filePath(QStringLiteral("sub/Neg.docx"));
    write_cards(aff, {QStringLiteral("A one"), QStringLiteral("A two")});
    write_cards(neg, {QStringLiteral("N one"), QStringLiteral("N two"), QStringLiteral("N three")});

    const UpdateRun first = update(dir.path());
    EXPECT_EQ(
        first.messages,
        (QStringList{QStringLiteral("progress: Processing 1/2: Aff.docx"),
                     QStringLiteral("progress: Processing 2/2: Neg.docx"),
                     QStringLiteral("db_complete: Updated 2 files. 2 docs, 5 cards cached.")}));
    // The counters repeat the figures in the text: two files converted, and 2 + 3 = 5 cards.
    EXPECT_EQ(first.last.converted, 2);
    EXPECT_EQ(first.last.documents, 2);
    EXPECT_EQ(first.last.cards, 5);
    EXPECT_TRUE(first.console.isEmpty()) << first.console.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(stored_tags(dir.path()),
              (QStringList{QStringLiteral("Aff.docx:A one"), QStringLiteral("Aff.docx:A two"),
                           QStringLiteral("Neg.docx:N one"), QStringLiteral("Neg.docx:N two"),
                           QStringLiteral("Neg.docx:N three")}));

    const UpdateRun again = update(dir.path());
    EXPECT_EQ(again.messages,
              QStringList{QStringLiteral("db_complete: Database up to date (2 docs, 5 cards)")});

    write_cards(aff, {QStringLiteral("A new")});
    // Moves the time one hour back. A test for "newer than the stored time" would miss this
    // change, so the update has to look for a time that differs.
    set_mtime(aff, QFileInfo(aff).lastModified().addSecs(-3600)); // an older time counts too
    ASSERT_TRUE(QFile::remove(neg));
    const UpdateRun changed = update(dir.path());
    // The deleted file is no work item, hence 1/1 and "Updated 1 files". Its three cards go, and
    // the new card replaces the two old ones of Aff.docx, which leaves one.
    EXPECT_EQ(
        changed.messages,
        (QStringList{QStringLiteral("progress: Processing 1/1: Aff.docx"),
                     QStringLiteral("db_complete: Updated 1 files. 1 docs, 1 cards cached.")}));
    EXPECT_EQ(stored_tags(dir.path()), QStringList{QStringLiteral("Aff.docx:A new")});
}

// What each converter reports for a document without tags and for one that
// is not a package.
struct SkipReport {
    const char* name;
    ConverterKind converter;
    const char* no_cards;
    const char* skipped;
    const char* before_skipped; // start of the line printed just before, or empty
};

class DocumentsWithoutCards : public ::testing::TestWithParam<SkipReport> {};

// Documents that give no cards or fail are reported with the reason in words,
// remembered, left alone while unchanged, and tried again once they change.
TEST_P(DocumentsWithoutCards, AreRememberedUntilTheyChange) {
    const SkipReport& param = GetParam();
    QTemporaryDir dir;
    write_cards(dir.filePath(QStringLiteral("Good.docx")), {QStringLiteral("Kept")});
    const QString notes = dir.filePath(QStringLiteral("Notes.docx"));
    write_without_tags(notes);
    write_junk(dir.filePath(QStringLiteral("Broken.docx")));

    const UpdateRun first = update(dir.path(), 0, param.converter);
    // Three progress messages, one for each file, and the closing one.
    EXPECT_EQ(first.messages.size(), 4);
    // Files that give nothing still count as updated, so the figure is 3, while only Good.docx is
    // cached. The two at the end are Notes.docx and Broken.docx.
    EXPECT_EQ(first.messages.last(),
              QStringLiteral("db_complete: Updated 3 files. 1 docs, 1 cards cached. 2 documents "
                             "gave no cards or were skipped."));
    EXPECT_EQ(first.last.skipped, 1) << "a document without cards is no skipped document";
    EXPECT_TRUE(first.console.contains(QString::fromUtf8(param.no_cards)))
        << first.console.join(QLatin1Char('\n')).toStdString();
    const qsizetype skipped = first.console.indexOf(QString::fromUtf8(param.skipped));
    ASSERT_GE(skipped, 0) << first.console.join(QLatin1Char('\n')).toStdString();
    // With an empty before_skipped there is no earlier line to check. Otherwise the skipped line
    // must not be the first, or the index skipped - 1 would be out of range.
    if (*param.before_skipped != '\0') {
        ASSERT_GT(skipped, 0);
        EXPECT_TRUE(
            first.console.at(skipped - 1).startsWith(QString::fromUtf8(param.before_skipped)));
    }
    // Stays open during the later updates, so the calls to list_failures below also show that it
    // reads the current rows each time.
    DocumentDatabase db(dir.path());
    QStringList reasons;
    for (const FailedDocument& failure : db.list_failures())
        reasons << QFileInfo(failure.file_path).fileName() + QStringLiteral(": ") + failure.reason;
    EXPECT_EQ(reasons,
              (QStringList{QStringLiteral("Broken.docx: not a .docx file (no zip archive)"),
                           QStringLiteral("Notes.docx: no cards (no level-4 headings)")}));

    // Neither remembered file is tried again, so there is no progress message and no console
    // output, yet the skipped counter still includes Broken.docx.
    const UpdateRun unchanged = update(dir.path(), 0, param.converter);
    EXPECT_EQ(unchanged.messages,
              QStringList{QStringLiteral("db_complete: Database up to date (1 docs, 1 cards)")});
    EXPECT_TRUE(unchanged.console.isEmpty());
    EXPECT_EQ(unchanged.last.skipped, 1) << "the broken document is still unread";

    write_cards(notes, {QStringLiteral("Now a card")});
    // Five seconds are added so that the time differs from the stored one even if both writes fall
    // within the clock's resolution.
    set_mtime(notes, QFileInfo(notes).lastModified().addSecs(5));
    const UpdateRun changed = update(dir.path(), 0, param.converter);
    // Only Notes.docx is converted. The closing sentence about skipped documents is absent because
    // Broken.docx was not tried in this run, although the counter below still reports it.
    EXPECT_EQ(changed.messages.last(),
              QStringLiteral("db_complete: Updated 1 files. 2 docs, 2 cards cached."));
    EXPECT_EQ(changed.last.skipped, 1);
    EXPECT_EQ(db.list_failures().size(), 1);
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("Broken.docx"))));
    // No file was changed, only one removed, so this run has to clear the stored failure without
    // converting anything.
    EXPECT_EQ(update(dir.path(), 0, param.converter).last.skipped, 0);
    EXPECT_TRUE(db.list_failures().isEmpty()) << "a deleted document is forgotten";
}

// The two converters differ in the wording for a document without cards and in the extra line that
// pandoc's failed attempt prints. The skipped line is the same for both.
const SkipReport kSkipReports[] = {
    {"pandoc", ConverterKind::pandoc,
     "[0 CARDS] Notes.docx — pandoc returned markdown but no H4 headers found",
     "[SKIPPED] Broken.docx — not a .docx file (no zip archive)", "[EXTRACT FAIL] Broken.docx: "},
    {"builtin", ConverterKind::builtin, "[0 CARDS] Notes.docx — converted, but no H4 headers found",
     "[SKIPPED] Broken.docx — not a .docx file (no zip archive)", ""},
};
INSTANTIATE_TEST_SUITE_P(Converters, DocumentsWithoutCards, ::testing::ValuesIn(kSkipReports),
                         [](const auto& info) { return std::string(info.param.name); });

// The callback sets the flag on the first progress message. The document already under way is
// still finished and stored, the other two are not, and a closing message gives the count.
TEST(IndexUpdate, CancelKeepsWhatWasStored) {
    QTemporaryDir dir;
    for (const char* name : {"A.docx", "B.docx", "C.docx"})
        write_cards(dir.filePath(QString::fromUtf8(name)), {QStringLiteral("Tag")});
    // Atomic because the flag is written in the callback while an update with two workers may be
    // reading it.
    std::atomic_bool cancel{false};
    QStringList messages;
    run_index_update(
        dir.path(),
        [&](const UpdateMessage& message) {
            messages.append(message.text);
            cancel = true; // asked for while the first document is under way
        },
        &cancel, 2);
    ASSERT_EQ(messages.size(), 2);
    // The file name is left open. Each document holds one card, so the totals below are the same
    // whichever comes first.
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Processing 1/3: ")));
    EXPECT_EQ(messages[1],
              QStringLiteral("Update cancelled after 1 of 3 files. 1 docs, 1 cards cached."));
}

TEST(IndexUpdate, SparesDocumentsImportedFromACache) {
    QTemporaryDir dir;
    write_cards(dir.filePath(QStringLiteral("Aff.docx")), {QStringLiteral("Tag")});
    update(dir.path());
    {
        // Write access has to be requested, as SQLiteCpp opens read-only by default. The block
        // closes the connection before the next update starts.
        SQLite::Database db(
            QDir(dir.path()).filePath(QStringLiteral("tolvaris_cache.db")).toStdString(),
            SQLite::OPEN_READWRITE);
        // This row names a file that was never in the folder, so a rule that drops every row
        // without a file on disk would delete it.
        db.exec("INSERT INTO documents (file_path, file_name, last_modified, collection) "
                "VALUES ('Imported.docx', 'Imported.docx', 0, 'briefs')");
    }
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("Aff.docx"))));
    const UpdateRun run = update(dir.path());
    // The row of Aff.docx and its card are gone, while the imported row stays. It has no cards,
    // hence 1 docs and 0 cards.
    EXPECT_EQ(run.messages, QStringList{QStringLiteral("db_complete: No .docx files found in ") +
                                        dir.path() + QStringLiteral(". 1 docs, 0 cards cached.")});
}

// A folder without documents gets no store: nothing was found to build one from.
TEST(IndexUpdate, FolderWithoutDocumentsSaysSoAndWritesNoStore) {
    QTemporaryDir dir;
    // %1 is a place marker for QString::arg. If the path were inserted before another arg call,
    // that call would replace the marker and the message would show a wrong folder name.
    const QString odd = dir.filePath(QStringLiteral("100%1 sure"));
    ASSERT_TRUE(QDir().mkpath(odd));
    const UpdateRun run = update(odd);
    EXPECT_EQ(run.messages,
              QStringList{QStringLiteral("db_complete: No .docx files found in ") + odd});
    EXPECT_FALSE(QFile::exists(QDir(odd).filePath(QStringLiteral("tolvaris_cache.db"))));
}

TEST(IndexUpdate, MissingDirectoryIsAnError) {
    QTemporaryDir dir;
    // Neither the folder nor its parent exists. The error is the only message, with no db_complete
    // after it.
    const UpdateRun run = update(dir.filePath(QStringLiteral("absent/deeper")));
    ASSERT_EQ(run.messages.size(), 1);
    EXPECT_EQ(run.messages[0], QStringLiteral("db_error: Directory not found: ") +
                                   dir.filePath(QStringLiteral("absent/deeper")));
}

// The rows of every card, with the folder taken out of the paths so two
// stores built in different folders can be compared.
QStringList card_rows(const QString& directory) {
    SQLite::Database db(
        QDir(directory).filePath(QStringLiteral("tolvaris_cache.db")).toStdString());
    // Selecting all columns brings any column added later into the comparison, and the ids too, so
    // both stores must have numbered their cards alike.
    SQLite::Statement query(db, "SELECT * FROM cards ORDER BY id");
    QStringList rows;
    while (query.executeStep()) {
        QStringList fields;
        for (int column = 0; column < query.getColumnCount(); ++column)
            fields.append(QString::fromStdString(query.getColumn(column).getString()));
        // Replacing after the join covers each column that holds a path: a value starting with the
        // folder becomes DIR/f1/Doc1.docx in both stores.
        rows.append(fields.join(QLatin1Char('|')).replace(directory, QStringLiteral("DIR")));
    }
    return rows;
}

// Builds the same tree twice and indexes it with one worker and with four. Messages, console lines
// and rows must agree in order too, so results have to be reported and stored in file order, not
// in order of completion.
TEST(IndexUpdate, ParallelConversionMatchesOneAtATime) {
    QTemporaryDir serial_dir;
    QTemporaryDir parallel_dir;
    for (const QTemporaryDir* dir : {&serial_dir, &parallel_dir}) {
        for (int doc_no = 1; doc_no <= 6; ++doc_no) {
            QStringList tags;
            for (int tag_no = 1; tag_no <= doc_no; ++tag_no)
                tags.append(QStringLiteral("Doc %1 tag %2").arg(doc_no).arg(tag_no));
            // Both %1 markers take the same number, so document 3 becomes f3/Doc3.docx and holds
            // three tags.
            write_cards(dir->filePath(QStringLiteral("f%1/Doc%1.docx").arg(doc_no)), tags);
        }
        write_without_tags(dir->filePath(QStringLiteral("Notes.docx")));
        write_junk(dir->filePath(QStringLiteral("Broken.docx")));
    }
    const UpdateRun serial = update(serial_dir.path(), 1);
    const UpdateRun parallel = update(parallel_dir.path(), 4);
    // Six documents with cards and two without make eight progress messages, plus the closing one.
    EXPECT_EQ(serial.messages.size(), 9);
    EXPECT_EQ(serial.messages, parallel.messages);
    EXPECT_EQ(serial.console, parallel.console);
    const QStringList serial_rows = card_rows(serial_dir.path());
    // Document n holds n tags, so the total is 1 + 2 + 3 + 4 + 5 + 6 = 21.
    EXPECT_EQ(serial_rows.size(), 21);
    EXPECT_EQ(serial_rows, card_rows(parallel_dir.path()));
}

// Works on a copy because an update writes its store into the folder it indexes, and the samples
// must stay unchanged.
TEST(IndexUpdate, SampleLibraryIndexesWithDuplicatesAndAnalytics) {
    QTemporaryDir library;
    const QString samples = QStringLiteral(TOLVARIS_SAMPLES_DIR);
    QStringList copied;
    for (const QString& path : IndexBuilder()._find_docx_files(samples)) {
        const QString target = library.filePath(QDir(samples).relativeFilePath(path));
        // QFile::copy does not create folders, so the relative subfolder has to exist first.
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(path, target));
        copied.append(target);
    }
    ASSERT_GE(copied.size(), 8);
    const UpdateRun run = update(library.path());
    EXPECT_EQ(run.last.kind, QStringLiteral("db_complete"));
    // Documents without cards are not counted here, so equality means that each sample gave at
    // least one.
    EXPECT_EQ(run.last.documents, copied.size());
    EXPECT_GT(run.last.cards, 200);
    SQLite::Database db(
        QDir(library.path()).filePath(QStringLiteral("tolvaris_cache.db")).toStdString());
    EXPECT_GT(db.execAndGet("SELECT COUNT(*) FROM cards WHERE is_analytic = 1").getInt(), 0);
    // Counts the fingerprints found in more than one distinct file. Cards without body text are
    // left out so that they cannot pass as duplicates of one another.
    EXPECT_GT(
        db.execAndGet("SELECT COUNT(*) FROM (SELECT fingerprint FROM cards WHERE body_text <> '' "
                      "GROUP BY fingerprint HAVING COUNT(DISTINCT file_path) > 1)")
            .getInt(),
        0)
        << "some cards appear in more than one file";
    EXPECT_GT(db.execAndGet("SELECT COUNT(*) FROM cards WHERE citation_year IS NOT NULL").getInt(),
              run.last.cards / 2);
}

// Needs a real pandoc on PATH for the first half; the path is replaced only after that check has
// run.
TEST(PandocCheck, ReportsVersionAndHighlightSupport) {
    const PandocCheck check = check_pandoc();
    ASSERT_TRUE(check.ok);
    ASSERT_FALSE(check.version.isEmpty());
    // Takes the part before the first dot, so 2.17 gives 2 and 3.1 gives 3. Below 3 the check
    // still succeeds, but its message carries a warning.
    const bool modern = check.version.section(QLatin1Char('.'), 0, 0).toInt() >= 3;
    EXPECT_EQ(check.highlights_supported, modern);
    EXPECT_EQ(check.message.isEmpty(), modern);
    if (!modern) {
        EXPECT_TRUE(
            check.message.contains(QStringLiteral("highlighted text will not be recognised")));
    }

    QTemporaryDir empty_bin;
    const testing::ScopedPath no_pandoc(empty_bin.path());
    const PandocCheck missing = check_pandoc();
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.message.startsWith(QStringLiteral("Pandoc is required.")));
}

} // namespace
} // namespace tolvaris

namespace tolvaris {
namespace {

// A store built by another converter, or by a version that recorded none, is
// converted again in full, and then records the converter in use.
class ConverterChange : public ::testing::TestWithParam<std::optional<const char*>> {};

TEST_P(ConverterChange, ConvertsEveryDocumentAgain) {
    QTemporaryDir dir;
    write_cards(dir.filePath(QStringLiteral("Aff.docx")), {QStringLiteral("One")});
    write_cards(dir.filePath(QStringLiteral("Neg.docx")), {QStringLiteral("Two")});
    ASSERT_EQ(update(dir.path()).last.kind, QStringLiteral("db_complete"));
    DocumentDatabase db(dir.path());
    EXPECT_EQ(db.get_metadata(QStringLiteral("converter")), builtin_converter_id());
    EXPECT_EQ(update(dir.path()).messages.last(),
              QStringLiteral("db_complete: Database up to date (2 docs, 2 cards)"));

    {
        // Edits the recorded converter behind the update's back: a parameter with a value
        // overwrites it, an empty one deletes the row. The block closes this connection before the
        // next update.
        SQLite::Database raw(db.db_path().toStdString(), SQLite::OPEN_READWRITE);
        if (GetParam())
            raw.exec(std::string("UPDATE metadata SET value = '") + *GetParam() +
                     "' WHERE key = 'converter'");
        else
            raw.exec("DELETE FROM metadata WHERE key = 'converter'");
    }
    // The documents themselves are untouched, so the two conversions can only come from the
    // converter record. The run writes the current id back, and the update after it finds nothing
    // to do.
    const UpdateRun again = update(dir.path());
    EXPECT_EQ(again.messages.last(),
              QStringLiteral("db_complete: Updated 2 files. 2 docs, 2 cards cached."));
    EXPECT_EQ(db.get_metadata(QStringLiteral("converter")), builtin_converter_id());
    EXPECT_EQ(update(dir.path()).messages.last(),
              QStringLiteral("db_complete: Database up to date (2 docs, 2 cards)"));
}

INSTANTIATE_TEST_SUITE_P(Stores, ConverterChange,
                         ::testing::Values(std::optional<const char*>("pandoc 2.17.1.1"),
                                           std::optional<const char*>()),
                         [](const auto& info) {
                             return std::string(info.param ? "other_converter" : "none_recorded");
                         });

} // namespace
} // namespace tolvaris
