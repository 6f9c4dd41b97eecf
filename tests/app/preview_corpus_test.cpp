// Every card of the real documents through the preview page builder, in both
// read modes: the page must stay well formed whatever the card holds.

#include "corpus.h"
#include "index/index_builder.h"
#include "output/preview_html.h"
#include "qt_print.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tolvaris {
namespace {

using testing::result_of;

// Tags we write, and nothing else: card text can never open an element.
void expect_well_formed(const QString& html, const QString& where) {
    // The first capture tells a closing tag from an opening one and the second takes the name; "!"
    // is in the class so that "<!DOCTYPE" counts as a tag. A bare "<5" from card text would match
    // as well and then fail the list below, so unescaped text shows up here.
    static const QRegularExpression kTag(QStringLiteral("<(/?)([a-zA-Z0-9!]+)"));
    static const QStringList kAllowed = {QStringLiteral("!DOCTYPE"), QStringLiteral("html"),
                                         QStringLiteral("head"),     QStringLiteral("style"),
                                         QStringLiteral("body"),     QStringLiteral("h4"),
                                         QStringLiteral("p"),        QStringLiteral("span")};
    // Running depth of spans; the other tags are held to the list but not balanced. Two nested
    // spans give 1, 2, 1, 0.
    int open_spans = 0;
    auto it = kTag.globalMatch(html);
    while (it.hasNext()) {
        const auto match = it.next();
        // A fatal assertion leaves this helper only, so the calling loop goes on with the next
        // page.
        ASSERT_TRUE(kAllowed.contains(match.captured(2)))
            << where.toStdString() << ": <" << match.captured(2).toStdString();
        if (match.captured(2) == QLatin1String("span"))
            open_spans += match.captured(1).isEmpty() ? 1 : -1;
        // Checked after each tag, because "</span><span>" also sums to zero at the end.
        ASSERT_GE(open_spans, 0) << where.toStdString();
    }
    EXPECT_EQ(open_spans, 0) << where.toStdString();
}

TEST(PreviewCorpus, EveryRealCardGivesAWellFormedPage) {
    const QString dir = tolvaris::testing::corpus_dir();
    if (dir.isEmpty())
        GTEST_SKIP() << tolvaris::testing::corpus_skip_message();
    const QStringList files = QDir(dir).entryList({QStringLiteral("*.p310.md")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    const IndexBuilder engine;
    const QStringList terms = {QStringLiteral("the"), QStringLiteral("nuclear"),
                               QStringLiteral("U.S."), QStringLiteral("war")};
    int cards = 0;
    int with_highlight = 0;
    for (const QString& name : files) {
        QFile file(QDir(dir).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const ExtractedCard& card : engine.extract_cards(QString::fromUtf8(file.readAll()))) {
            const SearchResult result = result_of(card);
            const QString where = name + QStringLiteral(": ") + card.h4_raw;
            for (bool read_mode : {false, true})
                expect_well_formed(build_preview_html(result, {}, terms, read_mode), where);
            const QString read = build_preview_html(result, {}, {}, true);
            // The class on the body is taken as the sign that read mode took effect: a card
            // without it is passed over, one with it must have pmd-highlight in its page.
            if (read.contains(QLatin1String("<body class=\"read-mode\">"))) {
                ++with_highlight;
                EXPECT_TRUE(read.contains(QLatin1String("pmd-highlight"))) << where.toStdString();
            }
            ++cards;
        }
    }
    // Lower bounds, so that a run with few cards, or without a single read-mode page, cannot pass
    // unnoticed.
    EXPECT_GT(cards, 100);
    EXPECT_GT(with_highlight, 0);
}

} // namespace
} // namespace tolvaris
