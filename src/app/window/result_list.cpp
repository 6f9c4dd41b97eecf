/*
 * Holds search results as a source plus a vector of positions into it, so sorting and filtering
 * only rearrange or drop positions. A caller's index goes through order_ to a source position,
 * which then reads either the plain records or the compact hits. Filtered copies share the source
 * and the map of loaded texts, so a text stored through one list can be read through another.
 */
#include "app/window/result_list.h"

#include "search/search_results.h"

#include <algorithm>
#include <utility>

namespace tolvaris {

ResultList::ResultList(QList<SearchResult> results)
    : list_(std::make_shared<QList<SearchResult>>(std::move(results))) {
    // The order starts as 0, 1, 2 and so on, which keeps the entries as the given list has them.
    order_.resize(static_cast<size_t>(list_->size()));
    for (size_t pos = 0; pos < order_.size(); ++pos)
        order_[pos] = static_cast<qsizetype>(pos);
}

ResultList::ResultList(std::initializer_list<SearchResult> results)
    : ResultList(QList<SearchResult>(results)) {}

// The text map is created here, while still empty, so that every later copy points to the same
// one.
ResultList::ResultList(std::shared_ptr<const CardHits> hits, std::vector<qsizetype> positions)
    : hits_(std::move(hits)), texts_(std::make_shared<QHash<qsizetype, QString>>()),
      order_(std::move(positions)) {}

// The index is not checked: it must lie between 0 and size() - 1.
SearchResult ResultList::at(qsizetype idx) const {
    const qsizetype pos = order_[static_cast<size_t>(idx)];
    if (!hits_)
        return list_->at(pos);
    SearchResult result = hits_->result(pos);
    // Texts are keyed by source position, not by shown index, so they still fit after a sort.
    const auto text = texts_->constFind(pos);
    if (text != texts_->cend())
        result.full_section_text = *text;
    return result;
}

QList<SearchResult> ResultList::first(qsizetype count) const {
    QList<SearchResult> built;
    const qsizetype shown = std::min(count, size());
    built.reserve(shown);
    for (qsizetype idx = 0; idx < shown; ++idx)
        built.append(at(idx));
    return built;
}

ResultList::Place ResultList::place(qsizetype idx) const {
    const qsizetype pos = order_[static_cast<size_t>(idx)];
    if (!hits_) {
        const SearchResult& r = list_->at(pos);
        return {r.file_name, r.directory, r.h1_header, r.h2_header, r.parent_header};
    }
    const CardHits::Hit& hit = hits_->hit(pos);
    const CardHits::Place& place = hits_->place_of(hit);
    const CardHits::Document& document = hits_->document_of(hit);
    // Without an h3 the h2 heading serves as the parent header.
    return {document.file_name, directory_of(document.file_path), place.h1, place.h2,
            place.h3.isEmpty() ? place.h2 : place.h3};
}

ResultList::Numbers ResultList::numbers_at(qsizetype source_pos) const {
    if (!hits_) {
        const SearchResult& r = list_->at(source_pos);
        return {r.match_count, r.db_frequency, r.citation_year};
    }
    const CardHits::Hit& hit = hits_->hit(source_pos);
    return {hit.match_count, hit.db_frequency, hit.citation_year};
}

const QString& ResultList::file_name_at(qsizetype source_pos) const {
    if (!hits_)
        return list_->at(source_pos).file_name;
    return hits_->document_of(hits_->hit(source_pos)).file_name;
}

// Each key is computed once from three numbers, so compact hits are sorted without building
// records. Entries with equal keys keep the order they had before the call.
void ResultList::sort(SortMode mode) {
    // Small keys sort; the positions follow.
    std::vector<std::pair<ResultSortKey, qsizetype>> keyed;
    keyed.reserve(order_.size());
    for (const qsizetype pos : order_) {
        const Numbers numbers = numbers_at(pos);
        keyed.emplace_back(
            result_sort_key(numbers.match_count, numbers.db_frequency, numbers.citation_year, mode),
            pos);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t idx = 0; idx < keyed.size(); ++idx)
        order_[idx] = keyed[idx].second;
}

ResultList ResultList::filtered(const QStringList& words, SortMode mode) const {
    if (words.isEmpty())
        return *this;
    ResultList kept = *this;
    kept.order_.clear();
    // Many entries share a file name (its string, too): decide once per name.
    const QString* last_name = nullptr;
    bool last_kept = false;
    for (const qsizetype pos : order_) {
        const QString& name = file_name_at(pos);
        // The same buffer and length mean the same string, so the verdict is reused. Equal names
        // in separate buffers only cost a second test. The pointer kept in last_name stays valid
        // because file_name_at returns a reference into the source; a returned copy would be gone
        // by the next round.
        if (last_name == nullptr || last_name->constData() != name.constData() ||
            last_name->size() != name.size()) {
            const QString lowered = name.toLower();
            // Only the name is lower-cased here, so the words must arrive in lower case to match.
            last_kept = std::all_of(words.begin(), words.end(),
                                    [&lowered](const QString& w) { return lowered.contains(w); });
            last_name = &name;
        }
        if (last_kept)
            kept.order_.push_back(pos);
    }
    kept.sort(mode);
    return kept;
}

void ResultList::remember_text(const SearchResult& result) {
    if (result.full_section_text.isEmpty())
        return;
    if (!hits_) {
        if (!list_)
            return;
        // This writes to the shared records, so entries outside this list's own order get the text
        // too.
        for (SearchResult& other : *list_)
            if (other.full_section_text.isEmpty() && other.card_id == result.card_id &&
                other.file_path == result.file_path &&
                other.server_db_path == result.server_db_path &&
                other.raw_header == result.raw_header)
                other.full_section_text = result.full_section_text;
        return;
    }
    // Compact hits are a local store's: no server path, and the id finds
    // the card before any text is compared.
    if (!result.server_db_path.isEmpty())
        return;
    // The view tag_bytes points into this array, which therefore has to live until the loop ends.
    const QByteArray tag = result.raw_header.toUtf8();
    const std::string_view tag_bytes(tag.constData(), static_cast<size_t>(tag.size()));
    for (const qsizetype pos : order_) {
        const CardHits::Hit& hit = hits_->hit(pos);
        // The cheap id test comes first and rejects most hits before any string is compared. A
        // text already stored for a position is kept.
        if (hit.id != result.card_id || texts_->contains(pos) ||
            CardHits::text(hit, CardHits::kTagRaw) != tag_bytes ||
            hits_->document_of(hit).file_path != result.file_path)
            continue;
        texts_->insert(pos, result.full_section_text);
    }
}

} // namespace tolvaris
