// Real evidence documents: every one converts and is stored or reported, the
// outline-only document yields cards once repaired, and extraction over
// pandoc 3 conversions gives one card per level-4 heading line.

#include "index/index_builder.h"
#include "index/index_update.h"
#include "store/document_database.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <map>

namespace tolvaris {
namespace {

// Checks indexing against a folder of documents that a machine may not have. Each test starts with
// REQUIRE_CORPUS, which declares the folder's path under the given name and skips the test if it
// is empty; the skip returns from the enclosing function, so the macro belongs directly in the
// test body. One test runs a whole update and compares the store with the console, and the other
// two call the engine without a store.
#define REQUIRE_CORPUS(dir)                                                                        \
    const QString dir = testing::corpus_dir();                                                     \
    if (dir.isEmpty())                                                                             \
    GTEST_SKIP() << testing::corpus_skip_message()

std::map<QString, int> stored_card_counts(const QString& directory) {
    SQLite::Database db(
        QDir(directory).filePath(QStringLiteral("tolvaris_cache.db")).toStdString());
    // The left join keeps a document without cards, and COUNT(c.id) gives it 0 because it skips
    // nulls, so such a document shows up in the map instead of vanishing. Grouping by name is
    // enough because the library is one flat folder.
    SQLite::Statement query(db,
                            "SELECT d.file_name, COUNT(c.id) FROM documents d "
                            "LEFT JOIN cards c ON c.file_path = d.file_path GROUP BY d.file_name");
    std::map<QString, int> counts;
    while (query.executeStep())
        counts[QString::fromStdString(query.getColumn(0).getString())] =
            query.getColumn(1).getInt();
    return counts;
}

TEST(RealDocuments, EveryDocumentIsStoredOrReported) {
    REQUIRE_CORPUS(corpus);
    QTemporaryDir library;
    const QStringList names = QDir(corpus).entryList({QStringLiteral("*.docx")}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    // The update writes its database into the library folder, so it works on copies and leaves the
    // corpus as it was.
    for (const QString& name : names)
        ASSERT_TRUE(QFile::copy(QDir(corpus).filePath(name), library.filePath(name)));

    QStringList messages;
    UpdateMessage last;
    ::testing::internal::CaptureStdout();
    run_index_update(library.path(), [&](const UpdateMessage& message) {
        messages.append(message.text);
        last = message;
    });
    // Fetching the output also ends the capture, so this comes before the checks, whose own
    // failure messages would otherwise be swallowed.
    const QStringList console = QString::fromStdString(::testing::internal::GetCapturedStdout())
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(last.kind, QStringLiteral("db_complete")) << last.text.toStdString();
    EXPECT_EQ(last.converted, names.size());
    // One message for each document and the closing one.
    EXPECT_EQ(messages.size(), names.size() + 1);

    const std::map<QString, int> stored = stored_card_counts(library.path());
    EXPECT_EQ(last.documents, static_cast<int>(stored.size()));
    for (const QString& name : names) {
        // The list is searched for a whole line, so the text must match the console output
        // exactly, dash included.
        const bool reported = console.contains(
            QStringLiteral("[0 CARDS] %1 — converted, but no H4 headers found").arg(name));
        const auto found = stored.find(name);
        if (found == stored.end()) {
            // Each document must have exactly one outcome: a row with at least one card, or a
            // report that it has none.
            EXPECT_TRUE(reported) << name.toStdString() << " is neither stored nor reported";
        } else {
            EXPECT_FALSE(reported) << name.toStdString();
            EXPECT_GT(found->second, 0) << name.toStdString();
        }
    }
    EXPECT_GT(stored.count(QStringLiteral("real-13.docx")), 0U)
        << "tags marked only by an outline level need the repair";
    // The console may hold no other kind of line.
    for (const QString& line : console) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("[0 CARDS] ")) ||
                    line.startsWith(QStringLiteral("[PANDOC] ")))
            << line.toStdString();
    }
}

TEST(RealDocuments, OutlineOnlyTagsBecomeHeadingsWhenRepaired) {
    REQUIRE_CORPUS(corpus);
    const IndexBuilder engine;
    const std::optional<QString> markdown =
        engine._extract_markdown(QDir(corpus).filePath(QStringLiteral("real-13.docx")));
    // An empty result means that no markdown was obtained, and it must be ruled out before the
    // value is used.
    ASSERT_TRUE(markdown.has_value());
    EXPECT_GT(engine.extract_cards(*markdown).size(), 10);
}

// Level-4 heading lines of raw markdown: "####", white space, one more character.
int level4_heading_lines(const QString& markdown) {
    // The character after the white space may itself be a space: "####  " counts, "#### " does
    // not, and "#####" fails at its fifth mark. Extraction draws the same line.
    static const QRegularExpression kHeading(QStringLiteral("^####\\s."));
    int count = 0;
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        if (kHeading.match(line).hasMatch())
            ++count;
    }
    return count;
}

TEST(RealDocuments, OneCardPerLevel4HeadingOfPandoc3Output) {
    REQUIRE_CORPUS(corpus);
    const QStringList names = QDir(corpus).entryList({QStringLiteral("*.p310.md")}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    const IndexBuilder engine;
    int total_cards = 0;
    for (const QString& name : names) {
        QFile file(QDir(corpus).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString markdown = QString::fromUtf8(file.readAll());
        const QList<ExtractedCard> cards = engine.extract_cards(markdown);
        // The count comes from a plain scan of the lines, so it does not share the extraction's
        // own idea of a card.
        EXPECT_EQ(cards.size(), level4_heading_lines(markdown)) << name.toStdString();
        for (const ExtractedCard& card : cards) {
            EXPECT_TRUE(card.section_md.startsWith(QStringLiteral("#### "))) << name.toStdString();
            EXPECT_EQ(card.body_text, card.body_text.trimmed()) << name.toStdString();
        }
        total_cards += static_cast<int>(cards.size());
    }
    // Equal counts would also hold for files without any cards; this floor makes sure that there
    // was something to compare.
    EXPECT_GT(total_cards, 500);
}

} // namespace
} // namespace tolvaris
