#include "search/search_results.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvaris {

namespace {

// Builds the result from the row's fields, copied or moved out of it.
template <typename Row> SearchResult result_from_row(Row&& row, const QString& directory) {
    SearchResult result;
    result.file_path = std::forward<Row>(row).file_path;
    result.file_name = std::forward<Row>(row).file_name;
    result.directory = directory;
    result.header_level = 4;
    result.header_text = row.h4_md;
    result.parent_header = row.h3.isEmpty() ? row.h2 : row.h3;
    result.parent_level = 3;
    result.h1_header = std::forward<Row>(row).h1;
    result.h2_header = std::forward<Row>(row).h2;
    result.citation_text = std::forward<Row>(row).citation;
    result.matched_text = row.h4_md;
    result.card_id = row.id;
    result.display_header = std::forward<Row>(row).h4_md;
    result.raw_header = std::forward<Row>(row).h4_raw;
    result.matched_terms = std::forward<Row>(row).matched_terms;
    result.match_count = row.match_count;
    result.collection = std::forward<Row>(row).collection;
    result.fingerprint = std::forward<Row>(row).fingerprint;
    result.duplicate_count = row.duplicate_count;
    result.duplicate_files = std::forward<Row>(row).duplicate_files;
    result.db_frequency = row.db_frequency;
    result.citation_md = std::forward<Row>(row).citation_md;
    result.citation_year = row.citation_year;
    result.read_words = row.read_words;
    return result;
}

// Which rows repeat an earlier row's document and plain tag. The rows of one
// document share their path string (the searches read repeated texts once),
// so the document is found by the string's address first and by its text
// only for an address not seen before; the tags go into one flat table keyed
// by document and tag hash. Hashing a path and a tag per row into a set of
// string pairs cost as much as the rest of the conversion.
class TagFolder {
public:
    explicit TagFolder(qsizetype rows) {
        size_t capacity = 16;
        while (capacity < static_cast<size_t>(rows) * 2)
            capacity *= 2;
        slots_.assign(capacity, Slot{});
    }

    // True when a kept result of the same document has the row's tag;
    // otherwise the row is remembered as the result at `next_result`.
    bool repeats(const HitRow& row, const QList<SearchResult>& results, qsizetype next_result) {
        const std::uint32_t doc = document(row.file_path);
        const size_t hash = qHash(row.h4_raw, doc);
        const size_t mask = slots_.size() - 1;
        for (size_t pos = hash & mask;; pos = (pos + 1) & mask) {
            Slot& slot = slots_[pos];
            if (slot.result < 0) {
                slot = {hash, doc, next_result};
                return false;
            }
            if (slot.hash == hash && slot.doc == doc &&
                results.at(slot.result).raw_header == row.h4_raw)
                return true;
        }
    }

private:
    struct Slot {
        size_t hash = 0;
        std::uint32_t doc = 0;
        qsizetype result = -1;
    };
    struct Seen {
        qsizetype size;
        std::uint32_t doc;
    };

    std::uint32_t document(const QString& path) {
        const void* address = path.constData();
        if (address == last_address_ && path.size() == last_size_)
            return last_doc_;
        const auto found = by_address_.constFind(address);
        std::uint32_t doc = 0;
        if (found != by_address_.cend() && found->size == path.size()) {
            doc = found->doc;
        } else {
            doc = by_text_.value(path, static_cast<std::uint32_t>(by_text_.size()));
            by_text_.insert(path, doc);
            by_address_.insert(address, {path.size(), doc});
        }
        last_address_ = address;
        last_size_ = path.size();
        last_doc_ = doc;
        return doc;
    }

    std::vector<Slot> slots_;
    // Every path string stays alive while the conversion runs (in the rows
    // or in the results), so an address is never reused for another path.
    QHash<const void*, Seen> by_address_;
    QHash<QString, std::uint32_t> by_text_;
    const void* last_address_ = nullptr;
    qsizetype last_size_ = -1;
    std::uint32_t last_doc_ = 0;
};

// The directory of each document, computed once per path string.
class Directories {
public:
    const QString& of(const QString& path) {
        if (path.constData() != last_address_ || path.size() != last_size_) {
            last_address_ = path.constData();
            last_size_ = path.size();
            last_ = directory_of(path);
        }
        return last_;
    }

private:
    const void* last_address_ = nullptr;
    qsizetype last_size_ = -1;
    QString last_;
};

// Converts `rows`, moving the fields out of them unless they are const.
template <typename Rows> QList<SearchResult> convert_rows(Rows& rows) {
    QList<SearchResult> results;
    results.reserve(rows.size());
    TagFolder folder(rows.size());
    Directories directories;
    for (auto& row : rows) {
        if (folder.repeats(row, results, results.size()))
            continue;
        const QString& directory = directories.of(row.file_path);
        if constexpr (std::is_const_v<std::remove_reference_t<decltype(row)>>)
            results.append(result_from_row(std::as_const(row), directory));
        else
            results.append(result_from_row(std::move(row), directory));
    }
    return results;
}

// The sort keys of one result, highest first in every mode; a result
// without a year ranks below every year.
struct SortKey {
    int first;
    int second;
    int third;
    qsizetype idx;
};

SortKey sort_key(const SearchResult& r, SortMode mode, qsizetype idx) {
    const ResultSortKey key = result_sort_key(r.match_count, r.db_frequency, r.citation_year, mode);
    return {key.first, key.second, key.third, idx};
}

} // namespace

ResultSortKey result_sort_key(int match_count, int db_frequency, std::optional<int> citation_year,
                              SortMode mode) {
    switch (mode) {
    case SortMode::Frequency:
        return {db_frequency, match_count, 0};
    case SortMode::Date:
        return {citation_year.has_value() ? 1 : 0, citation_year.value_or(0), match_count};
    case SortMode::Relevance:
        break;
    }
    return {match_count, db_frequency, 0};
}

QString directory_of(const QString& file_path) {
    const qsizetype cut =
        std::max(file_path.lastIndexOf(QLatin1Char('/')), file_path.lastIndexOf(QLatin1Char('\\')));
    if (cut < 0)
        return QStringLiteral(".");
    if (cut == 0)
        return file_path.left(1); // a document at the root of the file system
    return file_path.left(cut);
}

SearchResult hit_row_to_result(HitRow&& row) {
    const QString directory = directory_of(row.file_path);
    return result_from_row(std::move(row), directory);
}

QList<SearchResult> hit_rows_to_results(const QList<HitRow>& rows) {
    return convert_rows(rows);
}

QList<SearchResult> hit_rows_to_results(QList<HitRow>&& rows) {
    // Taking the list over leaves the caller's empty and lets every field
    // move into its result instead of being copied.
    QList<HitRow> owned = std::move(rows);
    return convert_rows(owned);
}

namespace {

// The positions of the hits that are no repeat of an earlier hit's document
// and plain tag, in search order.
std::vector<qsizetype> unfolded_positions(const CardHits& hits) {
    struct Slot {
        size_t hash = 0;
        std::uint32_t document = 0;
        qsizetype pos = -1;
    };
    size_t capacity = 16;
    while (capacity < static_cast<size_t>(hits.size()) * 2)
        capacity *= 2;
    std::vector<Slot> table(capacity);
    std::vector<qsizetype> kept;
    kept.reserve(static_cast<size_t>(hits.size()));
    for (qsizetype pos = 0; pos < hits.size(); ++pos) {
        const CardHits::Hit& hit = hits.hit(pos);
        const std::uint32_t document = hits.place_of(hit).document;
        const std::string_view tag = CardHits::text(hit, CardHits::kTagRaw);
        const size_t hash = qHashBits(tag.data(), tag.size(), document);
        bool repeat = false;
        for (size_t slot_idx = hash & (capacity - 1);; slot_idx = (slot_idx + 1) & (capacity - 1)) {
            Slot& slot = table[slot_idx];
            if (slot.pos < 0) {
                slot = {hash, document, pos};
                break;
            }
            if (slot.hash == hash && slot.document == document &&
                CardHits::text(hits.hit(slot.pos), CardHits::kTagRaw) == tag) {
                repeat = true;
                break;
            }
        }
        if (!repeat)
            kept.push_back(pos);
    }
    return kept;
}

SortKey hit_sort_key(const CardHits::Hit& h, SortMode mode, qsizetype pos) {
    const ResultSortKey key = result_sort_key(h.match_count, h.db_frequency, h.citation_year, mode);
    return {key.first, key.second, key.third, pos};
}

} // namespace

std::vector<qsizetype> card_result_positions(const CardHits& hits) {
    return unfolded_positions(hits);
}

std::vector<qsizetype> card_result_order(const CardHits& hits, SortMode mode,
                                         const QString& filter_text, const QString& hint_text) {
    std::vector<SortKey> keys;
    for (const qsizetype pos : unfolded_positions(hits))
        keys.push_back(hit_sort_key(hits.hit(pos), mode, pos));
    std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        return std::tie(a.first, a.second, a.third) > std::tie(b.first, b.second, b.third);
    });
    const QStringList words = file_filter_words(filter_text, hint_text);
    // The filter looks at file names only: decide once per document.
    std::vector<signed char> document_kept;
    std::vector<qsizetype> order;
    order.reserve(keys.size());
    for (const SortKey& key : keys) {
        if (!words.isEmpty()) {
            const std::uint32_t document = hits.place_of(hits.hit(key.idx)).document;
            if (document >= document_kept.size())
                document_kept.resize(document + 1, -1);
            if (document_kept[document] < 0) {
                const QString name = hits.document_of(hits.hit(key.idx)).file_name.toLower();
                document_kept[document] =
                    std::all_of(words.begin(), words.end(),
                                [&name](const QString& w) { return name.contains(w); })
                        ? 1
                        : 0;
            }
            if (document_kept[document] == 0)
                continue;
        }
        order.push_back(key.idx);
    }
    return order;
}

SortMode sort_mode_from_label(const QString& label) {
    if (label == QLatin1String("Freq"))
        return SortMode::Frequency;
    if (label == QLatin1String("Date"))
        return SortMode::Date;
    return SortMode::Relevance;
}

void sort_results_inplace(QList<SearchResult>& results, SortMode mode) {
    // Sorting small keys and moving every record once is far cheaper than
    // letting the sort move the records themselves.
    std::vector<SortKey> keys;
    keys.reserve(static_cast<size_t>(results.size()));
    for (qsizetype idx = 0; idx < results.size(); ++idx)
        keys.push_back(sort_key(results.at(idx), mode, idx));
    std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        return std::tie(a.first, a.second, a.third) > std::tie(b.first, b.second, b.third);
    });
    bool moved = false;
    for (size_t pos = 0; pos < keys.size() && !moved; ++pos)
        moved = keys[pos].idx != static_cast<qsizetype>(pos);
    if (!moved)
        return;
    QList<SearchResult> sorted;
    sorted.reserve(results.size());
    for (const SortKey& key : keys)
        sorted.append(std::move(results[key.idx]));
    results = std::move(sorted);
}

QStringList file_filter_words(const QString& filter_text, const QString& hint_text) {
    const QString text = filter_text.trimmed();
    if (!hint_text.isEmpty() && text == hint_text)
        return {};
    QString cleaned = text;
    cleaned.replace(QLatin1Char(';'), QLatin1Char(' '));
    cleaned = cleaned.trimmed().toLower();
    if (cleaned.isEmpty()) // spares compiling the expression, as most searches have no filter
        return {};
    static const QRegularExpression kWhiteSpace(QStringLiteral("\\s+"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    return cleaned.split(kWhiteSpace, Qt::SkipEmptyParts);
}

QList<SearchResult> apply_file_filter(const QList<SearchResult>& results,
                                      const QString& filter_text, SortMode mode,
                                      const QString& hint_text) {
    const QStringList words = file_filter_words(filter_text, hint_text);
    if (words.isEmpty())
        return results;
    QList<SearchResult> kept;
    for (const SearchResult& result : results) {
        const QString name = result.file_name.toLower();
        const bool all_found = std::all_of(words.begin(), words.end(),
                                           [&name](const QString& w) { return name.contains(w); });
        if (all_found)
            kept.append(result);
    }
    sort_results_inplace(kept, mode);
    return kept;
}

} // namespace tolvaris
