// Every card of the real documents pasted into an in-memory Word, with and
// without the Verbatim styles: the paste must succeed and leave no character
// of the card unformatted, whatever markup the card holds.

#include "index/index_builder.h"
#include "output/word_paste.h"

#include "corpus.h"
#include "in_memory_word.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace tolvaris {
namespace {

using testing::corpus_dir;
using testing::corpus_skip_message;
using testing::InMemoryWord;
using testing::MemoryDocument;
using testing::result_of;

// Each card is pasted twice, into a document with the styles and into one without, because the
// formatting is applied in a different way in each.
TEST(WordPasteCorpus, EveryRealCardIsPastedWithEveryCharacterFormatted) {
    const QString dir = corpus_dir();
    // The documents are optional, so a machine without them skips the test instead of failing.
    if (dir.isEmpty())
        GTEST_SKIP() << corpus_skip_message().toStdString();
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.p310.md")}, QDir::Files);
    // With no files the loops below would check nothing and pass.
    ASSERT_FALSE(files.isEmpty());
    const IndexBuilder engine;
    int cards = 0;
    int highlighted = 0;
    for (const QString& name : files) {
        QFile file(QDir(dir).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const ExtractedCard& card : engine.extract_cards(QString::fromUtf8(file.readAll()))) {
            for (bool with_styles : {true, false}) {
                // A new Word for each paste keeps the text, formats and object count of one card
                // apart from the next. The document reference is valid as long as this object
                // lives.
                InMemoryWord word;
                MemoryDocument& doc =
                    word.add_document(u"1AC.docx", with_styles ? InMemoryWord::verbatim_styles()
                                                               : std::set<std::u16string>{});
                std::optional<QString> target;
                const WordPasteOutcome outcome = paste_card_to_word(word, result_of(card), target);
                const std::string where =
                    QString(name + QStringLiteral(": ") + card.h4_raw).toStdString();
                ASSERT_EQ(outcome.status, WordPasteOutcome::Status::pasted)
                    << where << ": " << outcome.error.toStdString();
                // text and formats run in parallel, so one position serves both.
                for (std::size_t pos = 0; pos < doc.text.size(); ++pos) {
                    const auto& format = doc.formats[pos];
                    // Line breaks need no format of their own.
                    if (doc.text[pos] == u'\n')
                        continue;
                    // A named style or a direct font size counts as formatted.
                    ASSERT_TRUE(!format.style.empty() || format.size.has_value())
                        << where << ": character " << pos;
                }
                // Objects taken during the paste must be released by the time it returns.
                EXPECT_EQ(word.live_objects, 0);
                if (with_styles)
                    highlighted += std::count_if(doc.formats.begin(), doc.formats.end(),
                                                 [](const auto& f) { return f.highlight != 0; });
            }
            ++cards;
        }
    }
    // These totals guard against a run that passes because few cards or no highlights were found.
    // A card counts once, not once per paste.
    EXPECT_GT(cards, 100);
    EXPECT_GT(highlighted, 0);
}

} // namespace
} // namespace tolvaris
