#pragma once

// Synthetic card stores for benchmarks: realistic enough that searches see
// common and rare words (a Zipf-like vocabulary), bold author-year citations,
// emphasized passages, repeated cards across documents and a few imported
// collections; deterministic from a seed, and written straight through SQL
// in one transaction so 200,000 cards take seconds, not an index update.

#include "model/card.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace tolvaris::bench {

struct StoreSpec {
    int documents = 2000;
    int cards_per_document = 100;
    std::uint32_t seed = 20261220;
    // Share of cards whose body repeats one written earlier, often in
    // another document, so duplicate folding and frequencies have work.
    double duplicate_share = 0.08;
    // Imported collections (bare file names, as a cache import stores them),
    // each taking this share of the documents; the rest is the default one.
    QStringList collections = {QStringLiteral("briefs"), QStringLiteral("camp")};
    double collection_share = 0.05;
    // Also write a small stand-in file per folder document, with the stored
    // modification time, so stale detection finds the store current.
    bool write_document_files = false;
};

struct GeneratedStore {
    QString directory;
    int documents = 0;
    int cards = 0;
    QStringList folder_documents; // paths of the default collection's documents
};

// Builds the store of `directory` (which must exist and hold no store yet).
GeneratedStore generate_store(const QString& directory, const StoreSpec& spec = {});

// `count` cards as card extraction would hand them over for one document.
QList<ExtractedCard> generate_cards(std::uint32_t seed, int count);

// The vocabulary by rank, most common first: rank 0 is the most frequent
// word, ranks beyond a few thousand are rare. Useful for choosing queries.
QString vocabulary_word(int rank);
int vocabulary_size();

} // namespace tolvaris::bench
