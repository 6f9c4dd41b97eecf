// A broad card search through the window, offscreen: a common word in
// all-text mode, from the Search button to the rendered results list, on
// generated stores of several sizes. Each size runs in a fresh process so its
// peak memory (VmHWM) is that of one window with one store and one search.
//
//   window_search_bench [--sizes 200000,800000] [--stores DIR] [--query war]
//
// Stores are generated under DIR/<cards> when missing and reused afterwards
// (without --stores, in a temporary folder). Per size the table gives the
// hits listed, the wall time of the first search through the button (which
// includes the window's 100 ms result poll), the best of three more, the
// engine and the window's share of one search run directly, and the peak
// memory after opening the store and after the first search.
// The first search starts at once after the window opened the store, while
// the store's fingerprint counts are still being read in the background.

#include "app/settings/credential_store.h"
#include "app/settings/settings_file.h"
#include "app/state/search_state.h"
#include "app/window/search_bar.h"
#include "app/window/search_workflow.h"
#include "app/window/status_bar.h"
#include "app/window/tolvaris_gui.h"
#include "app/window/widgets.h"
#include "search/search_query.h"
#include "store/document_database.h"
#include "store_generator.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tolvaris;

namespace {

// Peak resident memory of this process so far, in MB.
double peak_rss_mb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double elapsed_ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The "--NAME VALUE" pairs of the command line, by name.
std::map<std::string, std::string> command_options(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int idx = 1; idx + 1 < argc; idx += 2)
        options[argv[idx]] = argv[idx + 1];
    return options;
}

std::string option_or(const std::map<std::string, std::string>& options, const char* name,
                      const char* fallback) {
    const auto found = options.find(name);
    return found == options.end() ? std::string(fallback) : found->second;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// One size, in this process: opens the store in a window, searches through
// the Search button and prints one line of figures.
int measure(const QString& store_dir, const QString& query, int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QTemporaryDir settings_dir;
    const QString settings_path = settings_dir.filePath(QStringLiteral("tolvaris_settings.json"));
    // Not following the folder: a generated store has no documents on disk.
    write_settings_file(settings_path, SettingsMap{{"directory", store_dir.toStdString()},
                                                   {"follow_folder", false}});

    QMainWindow window;
    GuiOptions options;
    options.settings_path = settings_path;
    options.credentials = std::make_shared<MemoryCredentialStore>();
    auto* gui = new tolvarisGUI(&window, options);
    gui->message_hook = [](MessageKind, const QString& title, const QString& text) {
        std::fprintf(stderr, "message: %s: %s\n", qPrintable(title), qPrintable(text));
    };
    window.resize(1400, 800);
    window.show();
    QCoreApplication::processEvents();
    if (!gui->library()->db) {
        std::fprintf(stderr, "no store opened in %s\n", qPrintable(store_dir));
        return 1;
    }
    const int cards = gui->library()->db->get_card_count();
    const double open_mb = peak_rss_mb();

    // All text, as the "Text:" toggle sets it, then the word through the button.
    if (QPushButton* all_text = gui->search_bar().text_control()->segment(QStringLiteral("All")))
        all_text->click();
    gui->search_bar().set_search_text(query);
    const auto search_once = [&]() -> double {
        QElapsedTimer timer;
        timer.start();
        gui->search_bar().search_button()->click();
        const bool done = wait_until(
            [&] { return gui->search_bar().search_button()->isEnabled() && !gui->is_polling(); },
            600000);
        QCoreApplication::processEvents(); // the list lays out and paints
        return done ? elapsed_ms(timer) : -1;
    };
    const double first_ms = search_once();
    const double search_mb = peak_rss_mb();
    std::vector<double> repeats;
    for (int run = 0; run < 3; ++run)
        repeats.push_back(search_once());
    const double best_ms = *std::min_element(repeats.begin(), repeats.end());
    const int hits =
        gui->search().all_results ? static_cast<int>(gui->search().all_results->size()) : 0;
    const QString status = gui->status_bar().status();

    // The same search without the thread and the poll: the engine, then the window.
    LocalSearchRequest request{gui->library()->db, gui->library()->frequencies, {}};
    request.search.query = join_search_box_text(query);
    request.search.heading_words = query;
    request.search.emphasized_only = false;
    request.search.hide_duplicates = gui->search().hide_duplicates;
    request.search.sort = gui->search().sort_mode;
    gui->_clear_results(false);
    QElapsedTimer timer;
    timer.start();
    auto results = run_local_search(request);
    const double engine_ms = elapsed_ms(timer);
    timer.restart();
    gui->_display_results(std::move(results));
    QCoreApplication::processEvents();
    const double display_ms = elapsed_ms(timer);

    std::printf("%9d %9d %10.0f %10.0f %10.0f %10.0f %10.0f %10.0f   %s\n", cards, hits, first_ms,
                best_ms, engine_ms, display_ms, open_mb, search_mb, qPrintable(status));
    std::fflush(stdout);
    return first_ms < 0 ? 1 : 0;
}

// A store directory is reused when it already holds a store. The upgrades
// the window would start on opening it (read-aloud counts, which generated
// stores lack) run here first, so they never run beside the measured search.
void prepare_store(const QString& directory, int cards) {
    QDir().mkpath(directory);
    QElapsedTimer timer;
    timer.start();
    if (!DocumentDatabase::exists_in(directory)) {
        bench::StoreSpec spec;
        spec.documents = std::max(1, cards / spec.cards_per_document);
        const bench::GeneratedStore store = bench::generate_store(directory, spec);
        std::fprintf(stderr, "store: %d cards in %d documents, generated in %.1f s\n", store.cards,
                     store.documents, elapsed_ms(timer) / 1000.0);
    }
    DocumentDatabase db(directory);
    if (db.needs_backfill() || db.needs_read_words()) {
        timer.restart();
        if (db.backfill_fingerprints() + db.backfill_citations() > 0)
            db.rebuild_fts_index();
        const int counted = db.needs_read_words() ? db.backfill_read_words() : 0;
        std::fprintf(stderr, "store: upgraded (%d read-aloud counts) in %.1f s\n", counted,
                     elapsed_ms(timer) / 1000.0);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::map<std::string, std::string> options = command_options(argc, argv);
    const QString query = QString::fromStdString(option_or(options, "--query", "war"));
    const std::string measure_store = option_or(options, "--measure", "");
    if (!measure_store.empty())
        return measure(QString::fromStdString(measure_store), query, argc, argv);

    const std::string sizes = option_or(options, "--sizes", "200000");
    const std::string stores = option_or(options, "--stores", "");
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString root = stores.empty() ? temporary.path() : QString::fromStdString(stores);

    std::printf("%9s %9s %10s %10s %10s %10s %10s %10s   %s\n", "cards", "hits", "first ms",
                "best ms", "engine ms", "window ms", "open MB", "peak MB", "status");
    std::fflush(stdout);
    int status = 0;
    for (const QString& size : QString::fromStdString(sizes).split(QLatin1Char(','))) {
        const QString directory = QDir(root).filePath(size.trimmed());
        prepare_store(directory, size.toInt());
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--measure"), directory, QStringLiteral("--query"), query});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            status = 1;
    }
    return status;
}
