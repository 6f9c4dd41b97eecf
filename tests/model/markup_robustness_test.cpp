// Random and real markdown through the span parser and every helper: nothing
// may crash or hang, and the span parser's output keeps its invariants.

#include "corpus.h"
#include "model/markdown_text.h"
#include "model/span_parser.h"
#include "qt_print.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace tolvaris {
namespace {

// Spans are never empty and, concatenated, never longer than their input:
// the parser only ever drops markup.
void expect_span_invariants(const QString& input) {
    qsizetype total = 0;
    for (const Span& span : MarkdownSpanParser(input).parse()) {
        ASSERT_FALSE(span.text.isEmpty()) << input.toStdString();
        total += span.text.size();
    }
    ASSERT_LE(total, input.size()) << input.toStdString();
}

void run_every_helper(const QString& input) {
    expect_span_invariants(input);
    EXPECT_LE(strip_markdown_formatting(input).size(), input.size());
    for (const QString& line : normalize_paragraphs(input).split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), input.size());
    EXPECT_LE(strip_header_attributes(input).text.size(), input.size());
    (void)is_heading_start(input);
    const QString prepared = prepare_section_text(input);
    EXPECT_LE(prepared.size(), input.size());
    EXPECT_FALSE(prepared.contains(QLatin1Char('\r')));
    EXPECT_LE(unescape_backslashes(input).size(), input.size());
    const QStringList paragraphs = normalize_md_paragraphs(prepared);
    for (const QString& paragraph : paragraphs)
        EXPECT_FALSE(paragraph.contains(QLatin1Char('\n')));
    const QString citation = clean_citation(input);
    for (const QString& body : skip_header_and_citation(paragraphs, citation))
        EXPECT_TRUE(paragraphs.contains(body));

    SearchResult result;
    result.citation_md = input;
    result.full_section_text = input;
    for (const CitationPiece& piece : extract_citation_spans(result))
        EXPECT_FALSE(piece.text.isEmpty());
    result.citation_md.clear();
    (void)extract_citation_spans(result);
}

TEST(MarkupRobustness, RandomMarkupStrings) {
    // Mostly markup characters, so that constructs open, nest and break off.
    const QString alphabet = QStringLiteral("*****[[[]]]{{}}}#..\\\\ab1 \n\r\t\u00e9");
    std::mt19937 random(20261220);
    std::uniform_int_distribution<qsizetype> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 48);
    for (int sample = 0; sample < 4000; ++sample) {
        QString input;
        const int size = length(random);
        for (int idx = 0; idx < size; ++idx)
            input.append(alphabet.at(pick(random)));
        // Attribute shapes the grammar knows, spliced in at random places.
        if (sample % 3 == 0)
            input.insert(input.size() / 2, QStringLiteral("]{.mark}"));
        if (sample % 5 == 0)
            input.insert(input.size() / 3, QStringLiteral("{#id}"));
        run_every_helper(input);
        if (HasFatalFailure())
            return;
    }
}

TEST(MarkupRobustness, LoneSurrogatesAndControlCharacters) {
    const QChar high(0xD800);
    const QChar low(0xDC00);
    run_every_helper(QString(high) + QStringLiteral("\\") + QString(low));
    run_every_helper(QStringLiteral("\\") + QString(high));
    run_every_helper(QString(QChar(0)) + QStringLiteral("[*\u0000*]{.mark}"));
}

// Real converter output: every paragraph reads without breaking the span
// invariants, and a paragraph that marks text as highlighted or underlined
// yields at least one span with that format.
TEST(MarkupRobustness, CorpusParagraphsKeepTheirFormats) {
    if (tolvaris::testing::corpus_dir().isEmpty())
        GTEST_SKIP() << tolvaris::testing::corpus_skip_message();
    const QDir dir(tolvaris::testing::corpus_dir());
    const QStringList files = dir.entryList({QStringLiteral("*.p310.md")}, QDir::Files);
    if (files.isEmpty())
        GTEST_SKIP() << "no converted corpus documents in " << dir.path();
    qsizetype highlighted = 0;
    std::set<QString> bold_italic_texts;
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString markdown = QString::fromUtf8(file.readAll());
        for (const QString& line : normalize_paragraphs(markdown).split(QLatin1Char('\n'))) {
            const QString paragraph = prepare_section_text(line);
            expect_span_invariants(paragraph);
            const QList<Span> spans = MarkdownSpanParser(paragraph).parse();
            const auto any_with = [&](Format format) {
                return std::any_of(spans.begin(), spans.end(),
                                   [&](const Span& span) { return span.formats.has(format); });
            };
            if (paragraph.contains(QLatin1String("]{.mark}"))) {
                ++highlighted;
                EXPECT_TRUE(any_with(Format::mark))
                    << name.toStdString() << ": " << paragraph.toStdString();
            }
            if (paragraph.contains(QLatin1String("]{.underline}"))) {
                EXPECT_TRUE(any_with(Format::underline))
                    << name.toStdString() << ": " << paragraph.toStdString();
            }
            // Bold italic ("***x***") and italic inside bold read as formats,
            // never as stray asterisks in the text.
            for (const Span& span : spans) {
                if (span.formats.has(Format::bold) && span.formats.has(Format::italic))
                    bold_italic_texts.insert(span.text);
            }
        }
    }
    EXPECT_GT(highlighted, 0) << "the corpus should contain highlighted paragraphs";
    EXPECT_FALSE(bold_italic_texts.empty()) << "the corpus should contain bold italic runs";
    if (files.contains(QStringLiteral("real-23.p310.md"))) {
        // "[a ***trigger***]{.mark}" and "[***cascade*** of nuclear]{.mark}"
        EXPECT_TRUE(bold_italic_texts.count(QStringLiteral("trigger")));
        EXPECT_TRUE(bold_italic_texts.count(QStringLiteral("cascade")));
    }
}

} // namespace
} // namespace tolvaris
