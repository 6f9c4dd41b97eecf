// The span parser and the plain-text strip over generated card paragraphs
// shaped like converter output (underlined runs with highlights inside them,
// bold cites, escapes), plus two hostile paragraphs that must stay linear.
// Both run over every paragraph of every card during an index update.
// "bytes_per_second" counts UTF-16 characters.

#include "model/markdown_text.h"
#include "model/span_parser.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <random>

namespace {

using namespace tolvaris;

// One iteration of the span or strip benchmark walks this many paragraphs, so a change here scales
// the time per iteration, while the per-second rates stay comparable.
constexpr int kParagraphCount = 5'000;

// Each word and each chance draws from the shared rng, so adding or removing a draw changes the
// rest of this paragraph and the ones after it.
QString generated_paragraph(std::mt19937& rng) {
    static const char* const kWords[] = {"the",      "administration", "announced", "weapons",
                                         "Congress", "circumvent",     "Yemen",     "latest",
                                         "attempt",  "prolong",        "suffering", "policy"};
    // The bounds are inclusive and match the twelve entries of kWords; a longer or shorter list
    // needs a new upper bound.
    const auto word = [&] {
        return QString::fromUtf8(kWords[std::uniform_int_distribution<int>(0, 11)(rng)]);
    };
    // Draws 0 to 99, so chance(20) holds for 0 to 19.
    const auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
    };
    QString paragraph;
    if (chance(20))
        paragraph += QStringLiteral("**Smith 19** (Jane Smith, professor \\[of law\\]) ");
    for (int group = 0; group < 8; ++group) {
        paragraph += word() + QLatin1Char(' ') + word() + QLatin1Char(' ');
        // The highlight closes inside the still open underline, as in "[the [policy]{.mark}
        // latest]{.underline} ".
        if (chance(60)) {
            paragraph += QStringLiteral("[") + word() + QStringLiteral(" [") + word() +
                         QStringLiteral("]{.mark} ") + word() + QStringLiteral("]{.underline} ");
        }
        if (chance(15))
            paragraph += QStringLiteral("*") + word() + QStringLiteral("* ");
        // Once C++ has read the literal, the text is \$8bn \-\-- with two escaped hyphens and a
        // bare one.
        if (chance(10))
            paragraph += QStringLiteral("\\$8bn \\-\\-- ");
    }
    return paragraph;
}

// Built on the first call, which the benchmarks make before their timed loops; the fixed seed
// gives both the same text.
const QStringList& paragraphs() {
    static const QStringList kGenerated = [] {
        std::mt19937 rng(7);
        QStringList list;
        for (int idx = 0; idx < kParagraphCount; ++idx)
            list.append(generated_paragraph(rng));
        return list;
    }();
    return kGenerated;
}

qint64 total_chars(const QStringList& list) {
    qint64 chars = 0;
    for (const QString& paragraph : list)
        chars += paragraph.size();
    return chars;
}

void BM_SpanParser(benchmark::State& state) {
    const QStringList& list = paragraphs();
    for (auto _ : state) {
        for (const QString& paragraph : list)
            benchmark::DoNotOptimize(MarkdownSpanParser(paragraph).parse());
    }
    // One iteration covers the whole list, hence iterations times 5,000 paragraphs.
    state.SetItemsProcessed(state.iterations() * list.size());
    state.SetBytesProcessed(state.iterations() * total_chars(list));
}
BENCHMARK(BM_SpanParser)->Unit(benchmark::kMillisecond);

void BM_StripMarkdown(benchmark::State& state) {
    const QStringList& list = paragraphs();
    for (auto _ : state) {
        for (const QString& paragraph : list)
            benchmark::DoNotOptimize(strip_markdown_formatting(paragraph));
    }
    state.SetItemsProcessed(state.iterations() * list.size());
    state.SetBytesProcessed(state.iterations() * total_chars(list));
}
BENCHMARK(BM_StripMarkdown)->Unit(benchmark::kMillisecond);

// 100,000 nested groups, then 100,000 unclosed "{." with stars: a parser that
// recursed or rescanned per marker would overflow or go quadratic here.
void BM_HostileParagraphs(benchmark::State& state) {
    // Every bracket gets its closer: 100,000 openers plus 100,000 times the nine characters of
    // "x]{.mark}" make 1,000,000 characters.
    QString nested = QString(100'000, QLatin1Char('['));
    for (int level = 0; level < 100'000; ++level)
        nested += QStringLiteral("x]{.mark}");
    // Nothing opened here is ever closed; eight characters a round make 800,000.
    QString unclosed;
    for (int idx = 0; idx < 100'000; ++idx)
        unclosed += QStringLiteral("{.a *[b ");
    for (auto _ : state) {
        benchmark::DoNotOptimize(MarkdownSpanParser(nested).parse());
        benchmark::DoNotOptimize(MarkdownSpanParser(unclosed).parse());
        benchmark::DoNotOptimize(strip_markdown_formatting(nested));
    }
    // The nested text counts twice because it is both parsed and stripped, the unclosed one once:
    // 2,800,000 characters per iteration.
    state.SetBytesProcessed(state.iterations() * (nested.size() * 2 + unclosed.size()));
}
BENCHMARK(BM_HostileParagraphs)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
