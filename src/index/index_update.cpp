// The index update worker: stale detection, conversion and card preparation
// on a pool of workers, and storing the results, several documents per
// transaction, in the order of the stale list.

#include "index/index_update.h"

#include "convert/docx_converter.h"
#include "index/index_builder.h"
#include "model/diagnostics.h"
#include "model/document_failures.h"
#include "store/document_database.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvaris {
namespace {

// One document as a pool worker leaves it: the converter's result and, when
// that was non-empty markdown, its cards ready for the store. Cutting and
// preparing are pure, so doing them on the workers leaves the storing thread
// only the inserts.
struct ConvertedDocument {
    bool gave_markdown = false;  // the converter read the document, perhaps to nothing
    bool empty_markdown = false; // what it gave was empty
    QStringList console_lines;
    QString skip_reason; // why there is no markdown, or only an empty one
    std::vector<PreparedCard> cards;
    qint64 card_bytes = 0; // of text held in `cards`
};

ConvertedDocument convert_and_prepare(const IndexBuilder& engine, const QString& path) {
    IndexBuilder::Conversion conversion = engine.convert_document(path);
    ConvertedDocument document;
    document.gave_markdown = conversion.markdown.has_value();
    document.empty_markdown = document.gave_markdown && conversion.markdown->isEmpty();
    document.console_lines = std::move(conversion.console_lines);
    document.skip_reason = std::move(conversion.skip_reason);
    if (document.gave_markdown && !document.empty_markdown)
        document.cards = prepare_cards(engine.extract_cards(*conversion.markdown));
    for (const PreparedCard& card : document.cards)
        document.card_bytes += static_cast<qint64>(card.section_md.size() + card.body_text.size() +
                                                   card.emphasized_text.size() +
                                                   card.citation_md.size() + card.h4_md.size());
    return document;
}

// A batch of stored documents is committed once it holds this much card text
// or has been open this long: few enough commits that their syncs and index
// rewrites stay a small part of the update, and little enough left to redo
// after a kill, or unseen by searches while the update runs.
constexpr qint64 kCommitBytes = 8 * 1024 * 1024;
constexpr qint64 kCommitAfterMs = 1000;

// How far the workers may run ahead of the storing thread. Each commit
// indexes its batch at once, and while it does, the workers go on converting
// into this reserve instead of waiting: up to kAheadDocuments documents, as
// long as the cards they hold stay under kAheadBytes (a few documents per
// worker are always allowed, however large).
constexpr qsizetype kAheadDocuments = 256;
constexpr qint64 kAheadBytes = 32 * 1024 * 1024;

// Converts a list of documents on a bounded pool of threads, each running one
// pandoc process at a time. Results are taken strictly in list order; a
// worker runs at most `2 * workers` documents ahead of the consumer, or
// further within the reserve above, so what is held in memory stays bounded.
class ConversionPool {
public:
    ConversionPool(const IndexBuilder& engine, const QStringList& paths, int workers)
        : engine_(engine), paths_(paths), results_(static_cast<size_t>(paths.size())),
          window_(2 * workers) {
        for (int worker_idx = 0; worker_idx < workers; ++worker_idx)
            threads_.emplace_back([this] { work(); });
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
        held_bytes_ -= result.card_bytes;
        consumed_ = index + 1;
        changed_.notify_all();
        return result;
    }

private:
    void work() {
        for (;;) {
            qsizetype index = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return stopping_ || next_ >= paths_.size() || next_ < consumed_ + window_ ||
                           (next_ < consumed_ + kAheadDocuments && held_bytes_ < kAheadBytes);
                });
                if (stopping_ || next_ >= paths_.size())
                    return;
                index = next_++;
            }
            ConvertedDocument result = convert_and_prepare(engine_, paths_.at(index));
            {
                const std::lock_guard lock(mutex_);
                held_bytes_ += result.card_bytes;
                results_[static_cast<size_t>(index)] = std::move(result);
            }
            changed_.notify_all();
        }
    }

    const IndexBuilder& engine_;
    const QStringList paths_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<ConvertedDocument>> results_; // guarded by mutex_
    qsizetype next_ = 0;                                    // guarded by mutex_
    qsizetype consumed_ = 0;                                // guarded by mutex_
    qint64 held_bytes_ = 0; // card text of the results not yet taken; guarded by mutex_
    bool stopping_ = false; // guarded by mutex_
    const qsizetype window_;
    std::vector<std::thread> threads_;
};

void post(const UpdateSink& sink, const QString& kind, const QString& text) {
    UpdateMessage message;
    message.kind = kind;
    message.text = text;
    sink(message);
}

// What an update could not store, for its final message.
struct Outcome {
    QStringList not_stored; // this update's, each "Aff.docx — reason"
    QSet<QString> unread;   // paths of this update that could not be read
    int unusable = 0;       // folders and names discovery could not use
};

// `text` turns the store's document and card counts into the message.
// `found` is the folder's documents: those that could not be read, in this
// update or in an earlier one (unchanged since, so not read again), count as
// skipped, beside the unusable folders and names. A document read without
// cards is a normal result and does not.
void post_complete(const UpdateSink& sink, DocumentDatabase& db,
                   const std::function<QString(const QString& docs, const QString& cards)>& text,
                   int converted, const QStringList& found, const Outcome& outcome) {
    UpdateMessage message;
    message.kind = QStringLiteral("db_complete");
    message.converted = converted;
    message.documents = db.get_cached_count();
    message.cards = db.get_card_count();
    message.text = text(QString::number(message.documents), QString::number(message.cards));
    const QStringList& not_stored = outcome.not_stored;
    message.not_stored = not_stored;
    const QSet<QString> unread = db.unreadable_failures() | outcome.unread;
    const auto unread_found = std::count_if(
        found.cbegin(), found.cend(), [&](const QString& path) { return unread.contains(path); });
    message.skipped = static_cast<int>(unread_found) + outcome.unusable;
    if (!not_stored.isEmpty())
        message.text +=
            QStringLiteral(" %1 %2 gave no cards or %3 skipped.")
                .arg(QString::number(not_stored.size()),
                     not_stored.size() == 1 ? QStringLiteral("document")
                                            : QStringLiteral("documents"),
                     not_stored.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    sink(message);
}

// Stores one converted document. When it is not stored, console lines say
// why, the outcome names it with the reason, and the store remembers it
// until it changes: as read without cards when the converter gave markdown
// (empty or without a level-4 heading), as unreadable when it gave none. A
// document that vanished or turned unreadable since it was converted is
// skipped: the update goes on with the next.
void store_document(DocumentWriter& writer, const QString& path, const ConvertedDocument& document,
                    ConverterKind converter, Outcome& outcome) {
    const QString name = printable_file_name(QFileInfo(path).fileName());
    for (const QString& line : document.console_lines)
        console_line(line);
    if (!document.gave_markdown || document.empty_markdown) {
        const QString why = name + QStringLiteral(" — ") + document.skip_reason;
        console_line(QStringLiteral("[SKIPPED] ") + why);
        const FailureKind kind =
            document.gave_markdown ? FailureKind::no_cards : FailureKind::unreadable;
        if (const std::optional<double> modified = file_modification_time(path))
            writer.record_failure(path, *modified, document.skip_reason, kind);
        outcome.not_stored.append(why);
        if (kind == FailureKind::unreadable)
            outcome.unread.insert(path);
        return;
    }
    if (document.cards.empty()) {
        const QString why = name + QStringLiteral(" — ") +
                            no_cards_console_text(converter == ConverterKind::pandoc);
        console_line(QStringLiteral("[0 CARDS] ") + why);
        if (const std::optional<double> modified = file_modification_time(path))
            writer.record_failure(path, *modified, reason_no_cards(), FailureKind::no_cards);
        outcome.not_stored.append(why);
        return;
    }
    const std::optional<double> modified = file_modification_time(path);
    if (!modified) {
        const QString why =
            name + QStringLiteral(" — ") + unreadable_docx_reason(path).value_or(reason_vanished());
        console_line(QStringLiteral("[SKIPPED] ") + why);
        outcome.not_stored.append(why);
        outcome.unread.insert(path);
        return;
    }
    writer.replace_document(path, *modified, document.cards);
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
    IndexBuilder engine;
    engine.converter = converter;
    QStringList problems;
    QStringList unusable_names;
    const QStringList found = engine._find_docx_files(directory, &problems, &unusable_names);
    for (const QString& line : problems)
        console_line(line);
    Outcome outcome;
    outcome.unusable = static_cast<int>(problems.size());
    if (found.isEmpty() && !DocumentDatabase::exists_in(directory)) {
        // Nothing to build a store from: say so rather than write an empty one.
        UpdateMessage message;
        message.kind = QStringLiteral("db_complete");
        message.text = QStringLiteral("No .docx files found in %1").arg(directory);
        message.skipped = outcome.unusable;
        sink(message);
        return;
    }
    DocumentDatabase db(directory);
    db.record_unusable_names(unusable_names, reason_undecodable_name());
    remove_stale_repair_folders();
    // Searches over a damaged index find nothing; the update is where it
    // mends, when a reader, a check or a failed write asked for it.
    if (db.run_requested_full_text_check())
        post(sink, QStringLiteral("progress"),
             QStringLiteral("Rebuilt the damaged full-text index"));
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
    if (found.isEmpty()) {
        post_complete(
            sink, db,
            [&directory](const QString& docs, const QString& cards) {
                return QStringLiteral("No .docx files found in %1. %2 docs, %3 cards cached.")
                    .arg(directory, docs, cards);
            },
            0, found, outcome);
        return;
    }
    if (total == 0) {
        if (recorded != built_by)
            db.set_metadata(QStringLiteral("converter"), built_by);
        post_complete(
            sink, db,
            [](const QString& docs, const QString& cards) {
                return QStringLiteral("Database up to date (%1 docs, %2 cards)").arg(docs, cards);
            },
            0, found, outcome);
        return;
    }
    ConversionPool pool(engine, stale.to_convert, std::min(workers, total));
    UpdateTimings timings;
    DocumentWriter writer(db);
    QElapsedTimer batch_age; // since the first document of the uncommitted batch
    int handled = 0;         // documents taken from the pool, stored or not
    try {
        for (; handled < total && (cancel == nullptr || !cancel->load()); ++handled) {
            const QString& path = stale.to_convert.at(handled);
            UpdateMessage progress;
            progress.kind = QStringLiteral("progress");
            progress.text = QStringLiteral("Processing %1/%2: %3")
                                .arg(handled + 1)
                                .arg(total)
                                .arg(printable_file_name(QFileInfo(path).fileName()));
            progress.done = handled;
            progress.total = total;
            sink(progress);
            QElapsedTimer step;
            step.start();
            const ConvertedDocument conversion = pool.take(handled);
            timings.waiting_ns += step.nsecsElapsed();
            step.restart();
            store_document(writer, path, conversion, converter, outcome);
            if (writer.pending_documents() > 0 && !batch_age.isValid())
                batch_age.start();
            if (writer.pending_bytes() >= kCommitBytes ||
                (batch_age.isValid() && batch_age.elapsed() >= kCommitAfterMs)) {
                writer.commit();
                batch_age.invalidate();
            }
            timings.storing_ns += step.nsecsElapsed();
        }
        writer.commit();
    } catch (...) {
        // The documents stored before the one that failed stay stored.
        try {
            writer.commit();
        } catch (const std::exception&) {
        }
        throw;
    }
    if (handled < total) {
        post_complete(
            sink, db,
            [handled, total](const QString& docs, const QString& cards) {
                return QStringLiteral("Update cancelled after %1 of %2 files. %3 docs, %4 "
                                      "cards cached.")
                    .arg(QString::number(handled), QString::number(total), docs, cards);
            },
            handled, found, outcome);
        return;
    }
    timings.print();
    // Recorded only once every document went through this converter: an
    // update cancelled midway converts everything again next time.
    db.set_metadata(QStringLiteral("converter"), built_by);
    post_complete(
        sink, db,
        [total](const QString& docs, const QString& cards) {
            return QStringLiteral("Updated %1 files. %2 docs, %3 cards cached.")
                .arg(QString::number(total), docs, cards);
        },
        total, found, outcome);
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
    } catch (const SQLite::Exception& error) {
        // A store error may come from a damaged index: the next update
        // checks it before anything else.
        try {
            DocumentDatabase(directory).request_full_text_check(QString::fromUtf8(error.what()));
        } catch (const std::exception&) {
        }
        post(sink, QStringLiteral("db_error"), QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        post(sink, QStringLiteral("db_error"), QString::fromUtf8(error.what()));
    } catch (...) {
        post(sink, QStringLiteral("db_error"), QStringLiteral("unknown error"));
    }
}

} // namespace tolvaris
