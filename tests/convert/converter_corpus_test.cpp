// The built-in converter against pandoc 3 on real evidence documents: the
// cards cut from its markdown must equal, as a reader sees them, the cards cut
// from pandoc 3's conversion of the same document (made with the sound
// highlight rules applied), except for the named differences below.

#include "convert/docx_converter.h"
#include "corpus.h"
#include "index/index_builder.h"
#include "model/markdown_text.h"
#include "model/span_parser.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

namespace tolvaris {
namespace {

using testing::corpus_dir;
using testing::corpus_skip_message;

QStringList words(const QString& text) {
    static const QRegularExpression kSeparators(QStringLiteral("[^\\p{L}\\p{N}]+"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    return text.split(kSeparators, Qt::SkipEmptyParts);
}

// A card as a reader sees it.
struct ReadCard {
    QStringList tag;
    QStringList citation;
    QStringList body;
    std::optional<int> year;
    QSet<QString> emphasized;
    QStringList highlighted;
    bool operator==(const ReadCard&) const = default;
};

ReadCard read_card(const ExtractedCard& card) {
    ReadCard read{words(card.h4_raw),
                  words(card.citation),
                  words(card.body_text),
                  card.citation_year,
                  {},
                  {}};
    for (const QString& word : words(card.emphasized_text))
        read.emphasized.insert(word);
    const QStringList lines =
        prepare_section_text(card.section_md).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype line_idx = 1; line_idx < lines.size(); ++line_idx)
        for (const Span& span : MarkdownSpanParser(lines.at(line_idx)).parse())
            if (span.formats.has(Format::mark))
                read.highlighted += words(span.text);
    return read;
}

// Deliberate differences, each a reference card (by document and tag start)
// that may differ, and why.
struct KnownDifference {
    const char* document;
    const char* tag_start;
    const char* reason;
};
constexpr const char* kOutlineTag =
    "a paragraph inside the card has a direct outline level 3, so it is a tag of its own, as the "
    "outline repair makes it; pandoc alone writes it as body text";
constexpr KnownDifference kKnownDifferences[] = {
    {"real-02.docx", "Each internal-link exponentially", kOutlineTag},
    {"real-19.docx", "\"Education\" includes neuroscience.", kOutlineTag},
    {"real-20.docx", "It doesn't say that the AI", kOutlineTag},
    {"real-22.docx", "The United States federal government should adopt", kOutlineTag},
    {"real-22.docx", "Preemption norms are dead.", kOutlineTag},
    {"real-25.docx", "Democracy is an unfinished project", kOutlineTag},
    {"real-25.docx", "Surrendering to blackness", kOutlineTag},
    // Not differences of reference cards: real-13's tags carry only an
    // outline level, so pandoc alone finds none of its 29 cards and we do.
    // real-15 keeps its card text in table cells under level-3 headings:
    // the cells' paragraphs are read in order, and neither converter finds
    // a level-4 tag there.
};

const KnownDifference* known_difference(const QString& name, const QString& tag) {
    for (const KnownDifference& difference : kKnownDifferences)
        if (name == QLatin1String(difference.document) &&
            tag.startsWith(QString::fromUtf8(difference.tag_start)))
            return &difference;
    return nullptr;
}

// Which parts of two cards differ, for the failure message.
QString differences(const ReadCard& wanted, const ReadCard& got) {
    QStringList parts;
    if (wanted.tag != got.tag)
        parts.append(QStringLiteral("tag"));
    if (wanted.citation != got.citation)
        parts.append(QStringLiteral("citation"));
    if (wanted.body != got.body)
        parts.append(QStringLiteral("body"));
    if (wanted.year != got.year)
        parts.append(QStringLiteral("year"));
    if (wanted.emphasized != got.emphasized)
        parts.append(QStringLiteral("emphasis"));
    if (wanted.highlighted != got.highlighted)
        parts.append(QStringLiteral("highlights"));
    if (qEnvironmentVariable("TOLVARIS_DEBUG") == QLatin1String("1"))
        for (const auto& [name, a, b] :
             {std::tuple{"citation", wanted.citation, got.citation},
              std::tuple{"body", wanted.body, got.body},
              std::tuple{"highlights", wanted.highlighted, got.highlighted}}) {
            qsizetype idx = 0;
            while (idx < a.size() && idx < b.size() && a.at(idx) == b.at(idx))
                ++idx;
            if (idx < a.size() || idx < b.size())
                std::printf("    %s at word %lld: want [%s] got [%s]\n", name,
                            static_cast<long long>(idx),
                            a.mid(idx, 8).join(QLatin1Char(' ')).toUtf8().constData(),
                            b.mid(idx, 8).join(QLatin1Char(' ')).toUtf8().constData());
        }
    return parts.join(QLatin1String(", "));
}

TEST(ConverterCorpus, CardsMatchPandocThreeAsReadersSeeThem) {
    const QString dir = corpus_dir();
    if (dir.isEmpty())
        GTEST_SKIP() << corpus_skip_message().toStdString();
    const IndexBuilder engine;
    int reference_total = 0;
    int equal = 0;
    int excused = 0;
    QStringList unequal;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("real-*.docx")}, QDir::Files)) {
        QFile reference_file(QDir(dir).filePath(
            QString(name).replace(QLatin1String(".docx"), QLatin1String(".p310m.md"))));
        if (!reference_file.open(QIODevice::ReadOnly))
            continue;
        const QList<ExtractedCard> reference =
            engine.extract_cards(QString::fromUtf8(reference_file.readAll()));
        const QList<ExtractedCard> built =
            engine.extract_cards(convert_docx_file(QDir(dir).filePath(name)));
        // Each reference card is looked for from where the previous one was
        // found, so extra cards on our side are skipped and order is kept.
        qsizetype next = 0;
        for (const ExtractedCard& card : reference) {
            ++reference_total;
            const ReadCard wanted = read_card(card);
            qsizetype found = -1;
            for (qsizetype idx = next; idx < built.size() && found < 0; ++idx)
                if (words(built.at(idx).h4_raw) == wanted.tag)
                    found = idx;
            const ReadCard got = found >= 0 ? read_card(built.at(found)) : ReadCard{};
            if (found >= 0 && got == wanted) {
                ++equal;
                next = found + 1;
                continue;
            }
            if (found >= 0)
                next = found + 1;
            if (const KnownDifference* known = known_difference(name, card.h4_raw)) {
                ++excused;
                std::printf("  known difference: %s: %s (%s)\n", known->document, known->tag_start,
                            known->reason);
            } else
                unequal.append(name + QStringLiteral(": ") + card.h4_raw.left(60) +
                               (found < 0 ? QStringLiteral(" (missing)")
                                          : QStringLiteral(" (%1)").arg(differences(wanted, got))));
        }
    }
    std::printf("built-in converter: %d of %d reference cards equal, %d in known differences\n",
                equal, reference_total, excused);
    for (const QString& line : unequal)
        std::printf("  unequal: %s\n", line.toUtf8().constData());
    ASSERT_GT(reference_total, 0);
    // The known differences are deliberate; of the other cards 99 % must match.
    EXPECT_GE(equal * 100, (reference_total - excused) * 99)
        << equal << " of " << reference_total - excused << " cards equal";
    EXPECT_TRUE(unequal.isEmpty()) << "differences not in the known list";
}

} // namespace
} // namespace tolvaris
