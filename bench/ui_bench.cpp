// The results list and the card preview on the offscreen platform: rendering
// 300 results into the list (model rows, layout of every row, painting the
// visible ones), and selecting a card through to its preview HTML (highlight
// and scroll, section markdown read from a real store, page built). Then the
// clipboard renderings of a 2,000-word card: its RTF document, its CardMirror
// HTML, and the HTML and CF_HTML payload of a 50-card queue.
//
//   ui_bench [google benchmark flags]

#include "app/window/results_view.h"
#include "output/cardmirror_html.h"
#include "output/preview_html.h"
#include "output/rtf_document.h"
#include "store/document_database.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tolvaris;

namespace {

// Used both as the matched terms of the made-up results and as the terms handed to the preview
// builder, so the two agree.
const QStringList kTerms = {QStringLiteral("nuclear"), QStringLiteral("war"),
                            QStringLiteral("deterrence")};

// A card body as Verbatim cards look: several paragraphs mixing plain,
// underlined, emphasised and highlighted runs.
QString section_markdown(int card_idx) {
    QString md = QStringLiteral("#### Nuclear war card %1 causes extinction through deterrence "
                                "failure\n\n**Smith 19** (Jane Smith, professor of things, "
                                "\"A long title\", Journal, 2019)\n\n")
                     .arg(card_idx);
    // The paragraphs are the same for each card, so sections differ only in the number in their
    // heading and it hardly matters to the timing which card is selected.
    for (int para = 0; para < 8; ++para)
        md += QStringLiteral(
            "Plain words of the card before [the underlined part about nuclear "
            "war]{.underline} and then [**emphasised deterrence words**]{.underline} with "
            "[highlighted text that is read aloud]{.mark} and more plain text that nobody reads "
            "but which still takes up a good share of every paragraph in the card.\n\n");
    return md;
}

// The remainders make fields repeat at different periods, as results from a shared library would.
// Index 20 gives file 3 in Camp 2, Block 9, Hat 0 and a frequency of 1.
QList<SearchResult> make_results(int count) {
    QList<SearchResult> results;
    for (int idx = 0; idx < count; ++idx) {
        SearchResult r;
        r.file_name = QStringLiteral("Aff - Nuclear War %1.docx").arg(idx % 17);
        r.directory = QStringLiteral("/library/Camp %1").arg(idx % 3);
        r.file_path = r.directory + QLatin1Char('/') + r.file_name;
        r.display_header =
            QStringLiteral("Nuclear war card %1 causes extinction through **deterrence** failure")
                .arg(idx);
        r.parent_header = QStringLiteral("**Block %1** — deterrence answers").arg(idx % 11);
        r.h1_header = QStringLiteral("Pocket");
        r.h2_header = QStringLiteral("Hat %1").arg(idx % 5);
        r.citation_md = QStringLiteral("**Smith 19** (Jane Smith, professor of things)");
        r.citation_text = QStringLiteral("Smith 19 (Jane Smith, professor of things)");
        r.matched_terms = kTerms;
        r.db_frequency = 1 + idx % 4;
        // Ids start at 1 to match the row ids SQLite gives out in an empty table. BM_SelectToHtml
        // looks sections up by this id, so the fixture must store its cards in the same order.
        r.card_id = idx + 1;
        results << r;
    }
    return results;
}

// Holds the list and the store that the list and preview benchmarks share. Members are destroyed
// in reverse order, so the database closes before its temporary folder is removed; keep dir first.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<DocumentDatabase> db;
    std::unique_ptr<ResultsView> view;
    QList<SearchResult> results = make_results(300);

    Fixture() {
        ResultsStyle style;
        for (const char* key : {"pane_bg", "pane_fg"})
            style.colors.insert(QString::fromLatin1(key), QStringLiteral("#FAFAFA"));
        style.term_colors = {QStringLiteral("#bdbdbd"), QStringLiteral("#FDE68A"),
                             QStringLiteral("#86EFAC")};
        view = std::make_unique<ResultsView>(style);
        // A fixed size keeps the number of visible rows, and with it the painting work, the same
        // from run to run.
        view->resize(560, 700);
        view->show();
        db = std::make_unique<DocumentDatabase>(dir.path());
        // The file is left empty: it gives the stored path something on disk, while the cards come
        // from the list built below.
        const QString path = QDir(dir.path()).filePath(QStringLiteral("Aff.docx"));
        QFile file(path);
        (void)file.open(QIODevice::WriteOnly);
        file.close();
        QList<ExtractedCard> cards;
        // The count has to agree with make_results(300), as results is indexed here and each
        // result's id is later looked up among these cards.
        for (int idx = 0; idx < 300; ++idx) {
            ExtractedCard card;
            card.h4_raw = QStringLiteral("Nuclear war card %1").arg(idx);
            card.h4_md = card.h4_raw;
            card.citation = results[idx].citation_text;
            card.citation_md = results[idx].citation_md;
            card.body_text = QStringLiteral("body of the card");
            card.emphasized_text = QStringLiteral("nuclear war");
            card.section_md = section_markdown(idx);
            cards << card;
        }
        db->update_file(path, cards);
    }
};

std::unique_ptr<Fixture> g_fixture; // destroyed before the application object

// Built on first call, because a widget needs the application object that main() creates. The
// benchmarks call it before their timing loop, so the set-up is not measured, and a run filtered
// to the clipboard benchmarks never pays for it.
Fixture& fixture() {
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

void BM_RenderResults(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        ResultsRendering rendering = f.view->results_model()->render_cards(f.results, {});
        // Lays the rows out now instead of leaving it to the event loop, which does not run here.
        // The grab that follows then paints the finished layout.
        f.view->doItemsLayout();
        QImage image = f.view->viewport()->grab().toImage();
        benchmark::DoNotOptimize(image);
        benchmark::DoNotOptimize(rendering);
    }
}
// Ten repetitions with only the aggregates reported, so the spread between them is shown along
// with the mean.
BENCHMARK(BM_RenderResults)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// Takes the same 300 results and the same steps as BM_RenderResults, so the difference in time
// comes from render_blocks().
void BM_RenderBlockResults(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        ResultsRendering rendering = f.view->results_model()->render_blocks(f.results, {});
        f.view->doItemsLayout();
        QImage image = f.view->viewport()->grab().toImage();
        benchmark::DoNotOptimize(image);
        benchmark::DoNotOptimize(rendering);
    }
}
BENCHMARK(BM_RenderBlockResults)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// What a click on an entry costs before the HTML view takes the page.
void BM_SelectToHtml(benchmark::State& state) {
    // The view is shared, and the block benchmark may have left other rows in it. Rendering the
    // cards again makes the indexes below refer to cards.
    Fixture& f = fixture();
    (void)f.view->results_model()->render_cards(f.results, {});
    f.view->doItemsLayout();
    const PreviewSettings settings;
    int index = 0;
    for (auto _ : state) {
        // Since 37 and 300 have no common factor, the walk visits all 300 entries before it
        // repeats: 37, 74, up to 296, then 33. The long steps make the view scroll instead of
        // staying on rows already visible.
        index = (index + 37) % 300;
        f.view->results_model()->set_highlighted(index);
        f.view->scroll_to_result(index);
        // Works on a copy, so the loaded section text does not pile up in the fixture's results
        // and each pass reads the store again.
        SearchResult result = f.results[index];
        result.full_section_text = f.db->get_section_markdown(result.card_id);
        QString html = build_preview_html(result, settings, kTerms, false);
        benchmark::DoNotOptimize(html);
    }
}
BENCHMARK(BM_SelectToHtml)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// The page alone, for a card whose text is already loaded.
void BM_PreviewHtmlOnly(benchmark::State& state) {
    Fixture& f = fixture();
    // Result 7 has id 8. Its section is read once before the loop, so unlike BM_SelectToHtml this
    // leaves out the highlight, the scroll and the store.
    SearchResult result = f.results[7];
    result.full_section_text = f.db->get_section_markdown(result.card_id);
    const PreviewSettings settings;
    for (auto _ : state) {
        QString html = build_preview_html(result, settings, kTerms, false);
        benchmark::DoNotOptimize(html);
    }
}
BENCHMARK(BM_PreviewHtmlOnly)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// A long card of about 2,000 words in Verbatim's mix of formats, bold
// italic and nested emphasis included.
SearchResult long_card() {
    SearchResult card;
    // The ampersand and angle brackets need escaping in HTML. In the paragraphs below, the braces
    // and the accented letter do the same for RTF, so the escaping paths are timed too.
    card.display_header = QStringLiteral("Nuclear war causes extinction & <everything> else");
    card.citation_md = QStringLiteral("**Smith 19** (Jane Smith, professor of things, 2019)");
    card.citation_text = QStringLiteral("Smith 19 (Jane Smith, professor of things, 2019)");
    QString md = QStringLiteral("#### Nuclear war causes extinction\n\n") + card.citation_md +
                 QStringLiteral("\n\n");
    int words = 0;
    while (words < 2000) {
        const QString paragraph = QStringLiteral(
            "Plain words of the card before [the underlined part about nuclear war]{.underline} "
            "and then [**emphasised deterrence words**]{.underline} with [highlighted text that "
            "is read aloud]{.mark} and ***bold italic*** and **bold with *italic* inside** "
            "and more plain text caf\u00e9 that nobody reads {x} but which takes up space.");
        // Counts the pieces between spaces, with markup attached to its word. A paragraph has 46,
        // so the loop ends after 44 paragraphs at 2,024 words; the heading and citation are not
        // counted.
        words += static_cast<int>(paragraph.split(QLatin1Char(' ')).size());
        md += paragraph + QStringLiteral("\n\n");
    }
    card.full_section_text = md;
    return card;
}

// The card is built once outside the loop, so only the conversion to RTF is timed.
void BM_RtfDocument(benchmark::State& state) {
    const SearchResult card = long_card();
    for (auto _ : state) {
        QByteArray rtf = build_rtf_document(card);
        benchmark::DoNotOptimize(rtf);
    }
}
BENCHMARK(BM_RtfDocument)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

void BM_CardMirrorOneCard(benchmark::State& state) {
    const SearchResult card = long_card();
    for (auto _ : state) {
        // Times the two steps together: the HTML for the card and the clipboard wrapper around it.
        QByteArray payload = build_cf_html(build_cardmirror_card_html(card, true));
        benchmark::DoNotOptimize(payload);
    }
}
BENCHMARK(BM_CardMirrorOneCard)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

void BM_CardMirrorQueue50(benchmark::State& state) {
    // Fifty copies of one card, about 101,000 words in all. Comparing with BM_CardMirrorOneCard
    // shows how the cost grows with the queue.
    const QList<SearchResult> queue(50, long_card());
    for (auto _ : state) {
        QByteArray payload = build_cf_html(build_cardmirror_html(queue));
        benchmark::DoNotOptimize(payload);
    }
}
BENCHMARK(BM_CardMirrorQueue50)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

} // namespace

// Written out instead of using BENCHMARK_MAIN(), because the application object has to exist
// before a benchmark creates the view.
int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, since that is when the platform plugin is
    // chosen. A value already in the environment is kept, so the benchmarks can also be run on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Takes the arguments first and removes the ones Qt knows, leaving the rest for the benchmark
    // library to parse.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
