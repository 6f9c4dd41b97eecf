#pragma once

// The results of one search as the window holds them. A card search on a
// large store finds hundreds of thousands of cards while the list shows 300,
// so its results stay the search's compact hits, with the positions of the
// results in the order they are shown; a full SearchResult is built only for
// an entry someone reads. Block search and a server's results come as a plain
// list of records and are held as they are. Both forms sort, filter and hand
// out entries the same way, so the display code never asks which one it has.
// Copies share the source and the loaded card texts. Built on the search
// worker, then read and changed on the UI thread only.

#include "model/card.h"
#include "model/search_request.h"
#include "search/card_hits.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace tolvaris {

class ResultList {
public:
    ResultList() = default;
    // A plain list, in its order. Implicit: any list of results is one.
    ResultList(QList<SearchResult> results);
    ResultList(std::initializer_list<SearchResult> results);
    // The hits at `positions` (positions into `hits`), in that order.
    ResultList(std::shared_ptr<const CardHits> hits, std::vector<qsizetype> positions);

    [[nodiscard]] qsizetype size() const { return static_cast<qsizetype>(order_.size()); }
    [[nodiscard]] bool empty() const { return order_.empty(); }
    // True when the entries are built from compact hits on demand.
    [[nodiscard]] bool compact() const { return hits_ != nullptr; }

    // The entry at `idx` as a full record (built for compact hits).
    [[nodiscard]] SearchResult at(qsizetype idx) const;
    // The first `count` entries (all when fewer), built.
    [[nodiscard]] QList<SearchResult> first(qsizetype count) const;

    // What grouping into blocks reads of an entry, without the full record.
    struct Place {
        QString file_name, directory, h1, h2, parent_header;
    };
    [[nodiscard]] Place place(qsizetype idx) const;

    // Stable sort, every key highest first, as sort_results_inplace orders.
    void sort(SortMode mode);
    // The entries whose file name, lower-cased, contains every word, in their
    // current order, sorted by `mode`. No words: the list unchanged.
    [[nodiscard]] ResultList filtered(const QStringList& words, SortMode mode) const;

    // Keeps the card text `result` carries for every entry of the same card
    // that has none, in this list and the lists filtered from it, so sorting
    // or filtering again hands the entry out with its text.
    void remember_text(const SearchResult& result);

private:
    struct Numbers {
        int match_count = 0;
        int db_frequency = 1;
        std::optional<int> citation_year;
    };
    [[nodiscard]] Numbers numbers_at(qsizetype source_pos) const;
    [[nodiscard]] const QString& file_name_at(qsizetype source_pos) const;

    // Exactly one of the two sources is set once the list holds anything.
    std::shared_ptr<const CardHits> hits_;
    std::shared_ptr<QList<SearchResult>> list_;
    // Card texts loaded since the search, by position in the hits.
    std::shared_ptr<QHash<qsizetype, QString>> texts_;
    // Positions into the source, in the order shown.
    std::vector<qsizetype> order_;
};

} // namespace tolvaris
