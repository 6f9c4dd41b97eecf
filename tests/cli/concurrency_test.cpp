// Eight searches at once while an update writes the same store: readers take
// no write lock, so none fails with "database is locked".

#include "cli_runner.h"
#include "store_generator.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tolvaris::cli_testing {
namespace {

TEST(Concurrency, EightSearchersAndAnUpdateGetNoLockFailure) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Asks for 200 documents of 50 cards, 10,000 cards in all, so that the searches and the update
    // have a sizeable store to work on.
    bench::StoreSpec spec;
    spec.documents = 200;
    spec.cards_per_document = 50;
    spec.write_document_files = true;
    (void)bench::generate_store(dir.path(), spec);
    // These files are written after the store was generated, which leaves the update new documents
    // to add.
    for (int doc_idx = 0; doc_idx < 6; ++doc_idx)
        write_cards_docx(dir.filePath(QStringLiteral("New %1.docx").arg(doc_idx)),
                         {QStringLiteral("Fresh card %1").arg(doc_idx)});

    // Returns without waiting, which lets the processes overlap. A QProcess can be neither copied
    // nor moved, hence the pointer.
    const auto start = [](const QStringList& args) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(TOLVARIS_CLI_PATH), args);
        return process;
    };
    // Started before the first search and waited for after the last.
    auto update = start({QStringLiteral("update"), dir.path()});
    std::vector<std::unique_ptr<QProcess>> searches;
    for (int round = 0; round < 3; ++round) {
        // All eight are started before the loop below waits for one. The word numbers step by 7
        // and shift by the round, 100, 107 to 149, then 101, 108 and so on, so no two of the 24
        // searches share one.
        for (int searcher = 0; searcher < 8; ++searcher)
            searches.push_back(
                start({QStringLiteral("search"), QStringLiteral("--all-text"), dir.path(),
                       bench::vocabulary_word(100 + searcher * 7 + round)}));
        for (const auto& search : searches) {
            ASSERT_TRUE(search->waitForFinished(60000));
            const QString err = QString::fromUtf8(search->readAllStandardError());
            EXPECT_EQ(search->exitCode(), 0) << err.toStdString();
            EXPECT_FALSE(err.contains(QLatin1String("locked"))) << err.toStdString();
        }
        searches.clear();
    }
    ASSERT_TRUE(update->waitForFinished(120000));
    const QString update_err = QString::fromUtf8(update->readAllStandardError());
    // Exit codes 0 and 3 both pass here, and the text check below looks for lock failures
    // separately.
    EXPECT_TRUE(update->exitCode() == 0 || update->exitCode() == 3) << update_err.toStdString();
    EXPECT_FALSE(update_err.contains(QLatin1String("locked"))) << update_err.toStdString();
}

} // namespace
} // namespace tolvaris::cli_testing
