// The index update worker: stale detection, parallel conversion, and storing
// the results one document per transaction in the order of the stale list.

#include "index/index_update.h"

#include "convert/docx_converter.h"
#include "index/docx_search_engine.h"
#include "model/diagnostics.h"
#include "store/document_database.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvaris {
namespace {

// One document as a pool worker leaves it: pandoc's result and, when that
// was non-empty markdown, its cards. Cutting is pure, so doing it on the
// workers changes nothing but the time the storing thread spends.
struct ConvertedDocument {
    DocxSearchEngine::Conversion conversion;
    QList<ExtractedCard> cards;
};

// Converts a list of documents on a bounded pool of threads, each running one
// pandoc process at a time. Results are taken strictly in list order; a
// worker runs at most `2 * workers` documents ahead of the consumer, so the
// markdown held in memory stays bounded.
class ConversionPool {
public:
    ConversionPool(const DocxSearchEngine& engine, const QStringList& paths, int workers)
        : engine_(engine), paths_(paths), results_(static_cast<size_t>(paths.size())),
          window_(2 * workers) {
        for (int worker_idx = 0; worker_idx < workers; ++worker_idx)
            threads_.emplace_back([this] { _work(); });
    }

    ~ConversionPool() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    ConversionPool(const ConversionPool&) = delete;
    ConversionPool& operator=(const ConversionPool&) = delete;

    // Waits for the conversion of document `index`; call with 0, 1, 2, ...
    ConvertedDocument take(qsizetype index) {
        std::unique_lock lock(mutex_);
        auto& slot = results_[static_cast<size_t>(index)];
        changed_.wait(lock, [&] { return slot.has_value(); });
        ConvertedDocument result = std::move(*slot);
        slot.reset();
        consumed_ = index + 1;
        changed_.notify_all();
        return result;
    }

private:
    void _work() {
        for (;;) {
            qsizetype index = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return stopping_ || next_ >= paths_.size() || next_ < consumed_ + window_;
                });
                if (stopping_ || next_ >= paths_.size())
                    return;
                index = next_++;
            }
            ConvertedDocument result{engine_._convert_document(paths_.at(index)), {}};
            if (result.conversion.markdown && !result.conversion.markdown->isEmpty())
                result.cards = engine_.extract_cards(*result.conversion.markdown);
            {
                const std::lock_guard lock(mutex_);
                results_[static_cast<size_t>(index)] = std::move(result);
            }
            changed_.notify_all();
        }
    }

    const DocxSearchEngine& engine_;
    const QStringList paths_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<ConvertedDocument>> results_; // guarded by mutex_
    qsizetype next_ = 0;                                    // guarded by mutex_
    qsizetype consumed_ = 0;                                // guarded by mutex_
    bool stopping_ = false;                                 // guarded by mutex_
    const qsizetype window_;
    std::vector<std::thread> threads_;
};

void post(const UpdateSink& sink, const QString& kind, const QString& text) {
    UpdateMessage message;
    message.kind = kind;
    message.text = text;
    sink(message);
}

void post_complete(const UpdateSink& sink, DocumentDatabase& db, const QString& text_pattern,
                   int converted, int skipped) {
    UpdateMessage message;
    message.kind = QStringLiteral("db_complete");
    message.converted = converted;
    message.skipped = skipped;
    message.documents = db.get_cached_count();
    message.cards = db.get_card_count();
    message.text = text_pattern.arg(message.documents).arg(message.cards);
    sink(message);
}

// Stores one converted document; console lines say why a document was not
// stored, and the store remembers it until it changes. Returns whether the
// document was stored. A document that vanished or turned unreadable since it
// was converted is skipped: the update goes on with the next.
bool store_document(DocumentDatabase& db, const QString& path, const ConvertedDocument& document,
                    ConverterKind converter) {
    const QString name = printable_file_name(QFileInfo(path).fileName());
    for (const QString& line : document.conversion.console_lines)
        console_line(line);
    const std::optional<QString>& markdown = document.conversion.markdown;
    if (!markdown || markdown->isEmpty()) {
        const QString& reason = document.conversion.skip_reason;
        console_line(QStringLiteral("[SKIPPED] %1 — %2").arg(name, reason));
        db.record_failure(path, reason);
        return false;
    }
    if (document.cards.isEmpty()) {
        console_line(
            converter == ConverterKind::pandoc
                ? QStringLiteral("[0 CARDS] %1 — pandoc returned markdown but no H4 headers found")
                      .arg(name)
                : QStringLiteral("[0 CARDS] %1 — converted, but no H4 headers found").arg(name));
        db.record_failure(path, QStringLiteral("no cards (no level-4 headings)"));
        return false;
    }
    if (!file_modification_time(path)) {
        console_line(QStringLiteral("[SKIPPED] %1 — %2")
                         .arg(name, unreadable_docx_reason(path).value_or(
                                        QStringLiteral("the file vanished during the update"))));
        return false;
    }
    db.update_file(path, document.cards);
    return true;
}

// Where the update's time goes, printed as "[TIMING] ..." lines when
// TOLVARIS_DEBUG is "1": waiting on pandoc and cutting, or storing cards.
struct UpdateTimings {
    QElapsedTimer total;
    qint64 waiting_ns = 0;
    qint64 storing_ns = 0;

    UpdateTimings() { total.start(); }
    void print() const {
        timing_line(QStringLiteral("index update"), total.nsecsElapsed());
        timing_line(QStringLiteral("index update waiting for pandoc and cutting"), waiting_ns);
        timing_line(QStringLiteral("index update storing cards"), storing_ns);
    }
};

void update(const QString& directory, const UpdateSink& sink, const std::atomic_bool* cancel,
            int workers, ConverterKind converter) {
    // The store would otherwise fail with SQLite's own words for a missing folder.
    if (!QFileInfo(directory).isDir())
        throw std::runtime_error(
            QStringLiteral("Directory not found: %1").arg(directory).toStdString());
    DocumentDatabase db(directory);
    remove_stale_repair_folders();
    // Searches over a damaged index find nothing; the update is where it mends.
    if (db.repair_full_text_index())
        post(sink, QStringLiteral("progress"),
             QStringLiteral("Rebuilt the damaged full-text index"));
    DocxSearchEngine engine;
    engine.converter = converter;
    QStringList problems;
    const QStringList found = engine._find_docx_files(directory, &problems);
    for (const QString& line : problems)
        console_line(line);
    int skipped = static_cast<int>(problems.size());
    StaleFiles stale = db.get_stale_files(found);
    // A store built by another converter (or another version of one) holds
    // markdown this one would not write, highlights lost by old pandoc
    // versions among it: every document is converted again.
    const QString built_by = converter_id(converter);
    const std::optional<QString> recorded = db.get_metadata(QStringLiteral("converter"));
    if (recorded != built_by)
        stale.to_convert = found;
    // Documents imported from a cache file are not listed here: the store
    // never drops a bare file name, which discovery cannot yield.
    if (!stale.to_drop.isEmpty())
        db.delete_files(stale.to_drop);
    const auto total = static_cast<int>(stale.to_convert.size());
    if (total == 0) {
        if (recorded != built_by)
            db.set_metadata(QStringLiteral("converter"), built_by);
        post_complete(sink, db, QStringLiteral("Database up to date (%1 docs, %2 cards)"), 0,
                      skipped);
        return;
    }
    ConversionPool pool(engine, stale.to_convert, std::min(workers, total));
    UpdateTimings timings;
    for (int doc_idx = 0; doc_idx < total; ++doc_idx) {
        if (cancel != nullptr && cancel->load()) {
            post_complete(
                sink, db,
                QStringLiteral("Update cancelled after %1 of %2 files. ").arg(doc_idx).arg(total) +
                    QStringLiteral("%1 docs, %2 cards cached."),
                doc_idx, skipped);
            return;
        }
        const QString& path = stale.to_convert.at(doc_idx);
        post(sink, QStringLiteral("progress"),
             QStringLiteral("Processing %1/%2: %3")
                 .arg(doc_idx + 1)
                 .arg(total)
                 .arg(printable_file_name(QFileInfo(path).fileName())));
        QElapsedTimer step;
        step.start();
        const ConvertedDocument conversion = pool.take(doc_idx);
        timings.waiting_ns += step.nsecsElapsed();
        step.restart();
        if (!store_document(db, path, conversion, converter))
            ++skipped;
        timings.storing_ns += step.nsecsElapsed();
    }
    timings.print();
    // Recorded only once every document went through this converter: an
    // update cancelled midway converts everything again next time.
    db.set_metadata(QStringLiteral("converter"), built_by);
    post_complete(sink, db,
                  QStringLiteral("Updated %1 files. ").arg(total) +
                      QStringLiteral("%1 docs, %2 cards cached."),
                  total, skipped);
}

} // namespace

QString converter_id(ConverterKind converter) {
    if (converter == ConverterKind::builtin)
        return builtin_converter_id();
    const QString version = pandoc_version();
    return version.isEmpty() ? QStringLiteral("pandoc") : QStringLiteral("pandoc ") + version;
}

int default_update_workers() {
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

void run_index_update(const QString& directory, const UpdateSink& sink,
                      const std::atomic_bool* cancel, int workers, ConverterKind converter) {
    try {
        update(directory, sink, cancel, workers > 0 ? workers : default_update_workers(),
               converter);
    } catch (const std::exception& error) {
        post(sink, QStringLiteral("db_error"), QString::fromUtf8(error.what()));
    } catch (...) {
        post(sink, QStringLiteral("db_error"), QStringLiteral("unknown error"));
    }
}

} // namespace tolvaris
