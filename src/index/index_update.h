#pragma once

// The index update: brings the card store of a directory up to date with the
// .docx documents in it. New and changed documents are converted, cut into
// cards and prepared for the store on worker threads, then stored in order,
// several whole documents per transaction; vanished ones are dropped. The window runs
// run_index_update on its worker thread and posts every message into its result queue; tolvaris-cli
// update prints them.

#include "index/index_builder.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace tolvaris {

// One message of the update, shaped like a result-queue entry: `kind` is
// "progress", "db_complete" or "db_error" and `text` is the status text
// ("Processing 2/5: Aff.docx", "Updated 5 files. 12 docs, 800 cards cached.",
// or the error text). The counts are filled for "db_complete" only.
struct UpdateMessage {
    QString kind;
    QString text;
    // For "progress" while documents are converted: how many of `total` are
    // done (the one the text names is done + 1). Both 0 for other messages.
    int done = 0;
    int total = 0;
    int converted = 0; // documents that were to be converted (skipped ones included)
    int documents = 0; // documents in the store afterwards
    int cards = 0;     // cards in the store afterwards
    // Documents of this update that were not stored, each as
    // "Aff.docx — pandoc returned no output" (the reason after the dash).
    QStringList not_stored;
    // Documents of the folder that could not be read, in this update or in an
    // earlier one and unchanged since, plus unreadable folders and unusable
    // file names; an update with any has skipped something. A document read
    // but without cards is a normal result and is not counted.
    int skipped = 0;
};

// Called on the thread that runs run_index_update (the worker's), never
// concurrently with itself; it must be thread-safe towards the receiver.
using UpdateSink = std::function<void(const UpdateMessage&)>;

// Runs the whole update of `directory` and ends with exactly one
// "db_complete" or "db_error" message. Console lines ("[SKIPPED] ...",
// "[0 CARDS] ...", "[EXTRACT FAIL] ...") go to standard output.
// `workers` pandoc conversions run at once (0 means min(cores, 8)); results
// are still stored, and reported, strictly in the order of the stale list, so
// the outcome does not depend on the number of workers. `cancel`, when given
// and set, stops the update before the next document is stored; what was
// stored stays stored. `converter` turns documents into markdown; the store
// records which converter (and version) built it under the metadata key
// "converter", and when that differs from the one in use every document is
// converted again. Never throws.
void run_index_update(const QString& directory, const UpdateSink& sink,
                      const std::atomic_bool* cancel = nullptr, int workers = 0,
                      ConverterKind converter = ConverterKind::builtin);

// The text recorded under "converter" for a store built by `converter`:
// "builtin 2", or "pandoc" and the version "pandoc --version" reports.
[[nodiscard]] QString converter_id(ConverterKind converter);

// The number of parallel conversions used when `workers` is 0.
[[nodiscard]] int default_update_workers();

// Whether pandoc can be run, and what it can do.
struct PandocCheck {
    bool ok = false;                  // "pandoc --version" started and exited with 0
    QString version;                  // e.g. "2.17.1.1"; empty when unknown
    bool highlights_supported = true; // false for pandoc older than 3.0
    QString message;                  // user-facing text; empty when all is well
};

// The version "pandoc --version" reports ("2.17.1.1"); empty when pandoc does
// not run or says no version. Prints nothing.
[[nodiscard]] QString pandoc_version();

// Runs "pandoc --version" and waits for it without a time limit. When it fails the message begins
// "Pandoc is required."; when the version is older than 3.0 the update still works, and the message
// (also written as one "[PANDOC] ..." console line) says highlighting will not be recognised.
[[nodiscard]] PandocCheck check_pandoc();

} // namespace tolvaris
