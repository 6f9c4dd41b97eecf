// publish: a served folder gets a whole store, never one half written.

#include "cli_runner.h"
#include "store_generator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <string>

namespace tolvaris::cli_testing {
namespace {

// SQLite's full check and the full-text index's own, on a copy that may be
// written (the full-text check is a write statement).
std::string integrity_of(const QString& db_path) {
    // A store that cannot be opened throws here, outside the try below, and so fails the test
    // instead of giving a text.
    SQLite::Database db(db_path.toStdString(), SQLite::OPEN_READWRITE);
    std::string result = db.execAndGet("PRAGMA integrity_check").getString();
    try {
        // The index reports damage by failing this statement. The message is then appended, as in
        // "ok; full text: ...", so the result equals "ok" only when both checks pass.
        db.exec("INSERT INTO cards_fts(cards_fts) VALUES ('integrity-check')");
    } catch (const SQLite::Exception& error) {
        result += std::string("; full text: ") + error.what();
    }
    return result;
}

Json search_hits(const QString& directory, const QString& word) {
    // --all-text lets a word match anywhere in a card, so the comparison is not limited to tags
    // and underlined text.
    const CliRun run = run_cli({QStringLiteral("search"), QStringLiteral("--json"),
                                QStringLiteral("--all-text"), directory, word});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    Json hits = run.json();
    for (Json& hit : hits) {
        // These two fields name the folder that was searched and would differ between the library
        // and its published copy. All other fields, and the order of the hits, must agree.
        hit.erase("file_path");
        hit.erase("directory");
    }
    return hits;
}

TEST(PublishCommand, CopiesDuringAnUpdatePassTheirChecksAndHoldTheSameCards) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString library = dir.filePath(QStringLiteral("library"));
    // Only the library folder is created below, so the first publish also has to make this nested
    // path.
    const QString served = dir.filePath(QStringLiteral("served/Team"));
    ASSERT_TRUE(QDir().mkpath(library));
    bench::StoreSpec spec;
    spec.documents = 200;
    spec.cards_per_document = 50;
    spec.write_document_files = true;
    (void)bench::generate_store(library, spec);
    // Thirty documents the generated store does not know give the update cards to write while the
    // publishes run.
    for (int doc_idx = 0; doc_idx < 30; ++doc_idx)
        write_cards_docx(QDir(library).filePath(QStringLiteral("New %1.docx").arg(doc_idx)),
                         {QStringLiteral("Fresh card %1").arg(doc_idx)});

    // Started without waiting for its end, so that the publishes below can overlap its writes.
    QProcess update;
    update.start(QStringLiteral(TOLVARIS_CLI_PATH), {QStringLiteral("update"), library});
    ASSERT_TRUE(update.waitForStarted());
    const QString published = QDir(served).filePath(QStringLiteral("tolvaris_cache.db"));
    // The first round creates the served store and the later ones replace it. Card counts are not
    // compared yet, because a copy taken during the update may hold fewer cards than the finished
    // store.
    for (int round = 0; round < 4; ++round) {
        const CliRun run = run_cli({QStringLiteral("publish"), library, served});
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(QLatin1String("Published "))) << run.out.toStdString();
        EXPECT_EQ(integrity_of(published), "ok") << "round " << round;
    }
    ASSERT_TRUE(update.waitForFinished(120000));
    // Code 3, which update gives when it skips a document, is accepted as well: the copies are
    // under test here, not the documents.
    EXPECT_TRUE(update.exitCode() == 0 || update.exitCode() == 3)
        << update.readAllStandardError().toStdString();

    // The update has ended, so the source no longer changes and the last copy must match it
    // exactly.
    const CliRun last =
        run_cli({QStringLiteral("publish"), QStringLiteral("--json"), library, served});
    ASSERT_EQ(last.exit_code, 0) << last.err.toStdString();
    SQLite::Database source(
        QDir(library).filePath(QStringLiteral("tolvaris_cache.db")).toStdString());
    EXPECT_EQ(last.json()["card_count"].get<int>(),
              source.execAndGet("SELECT COUNT(*) FROM cards").getInt());
    // One word from the generated cards and one from the cards the update added, so both old and
    // new content is compared.
    for (const QString& word : {bench::vocabulary_word(120), QStringLiteral("Fresh")})
        EXPECT_EQ(search_hits(library, word), search_hits(served, word)) << word.toStdString();
    // Only the store is left in the served folder: no temporary copy or journal.
    EXPECT_EQ(QDir(served).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("tolvaris_cache.db")});
}

TEST(PublishCommand, RefusesItsOwnFolderAFileAndAServedStoreWithAJournalLeftBeside) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    bench::StoreSpec spec;
    spec.documents = 3;
    spec.cards_per_document = 2;
    (void)bench::generate_store(dir.path(), spec);
    const QString file = dir.filePath(QStringLiteral("a file"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    const CliRun same = run_cli({QStringLiteral("publish"), dir.path(), dir.path()});
    EXPECT_EQ(same.exit_code, 1);
    expect_one_line_error(same, QStringLiteral("the store's own folder"));
    const CliRun onto_file = run_cli({QStringLiteral("publish"), dir.path(), file});
    EXPECT_EQ(onto_file.exit_code, 1);
    expect_one_line_error(onto_file, QStringLiteral("is not a directory"));

    // A journal of an unfinished write would be played back into the new store.
    const QString served = dir.filePath(QStringLiteral("served"));
    // This publish must succeed: it puts a real store in place, so that the journal added next is
    // the only reason for the refusal that follows.
    ASSERT_EQ(run_cli({QStringLiteral("publish"), dir.path(), served}).exit_code, 0);
    {
        // SQLite looks for a rollback journal under the database's name plus "-journal", so the
        // file needs exactly this name. Its 512 bytes are no valid journal, which shows that its
        // presence is enough for publish to refuse.
        QFile journal(QDir(served).filePath(QStringLiteral("tolvaris_cache.db-journal")));
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write(QByteArray(512, 'j'));
    }
    const QFileInfo before(QDir(served).filePath(QStringLiteral("tolvaris_cache.db")));
    const CliRun over_journal = run_cli({QStringLiteral("publish"), dir.path(), served});
    EXPECT_EQ(over_journal.exit_code, 1);
    expect_one_line_error(over_journal, QStringLiteral("was left there by a write that did not"));
    EXPECT_EQ(QFileInfo(before.filePath()).lastModified(), before.lastModified());
    // The two files are the store of the first publish and the journal; a third would be a copy
    // the refused publish left behind.
    EXPECT_EQ(QDir(served).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "no copy is left beside them";
}

} // namespace
} // namespace tolvaris::cli_testing
