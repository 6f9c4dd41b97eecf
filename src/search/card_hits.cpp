/*
 * Stores search hits compactly and turns them back into full rows on demand. A hit's texts lie one
 * after another as UTF-8 in large byte blocks, while its place and its terms are indexes into
 * shared tables. A search gets those indexes from place_for and terms_for and stores the texts
 * with add_hit. Containers filled separately are joined by absorb_all, which shifts their indexes
 * to the new positions. The row functions decode to QString at the very end, so a hit that is
 * dropped earlier costs no conversion of its texts.
 */
#include "search/card_hits.h"

#include "search/part_pool.h"
#include "search/search_results.h"

#include <algorithm>
#include <cstring>

namespace tolvaris {

namespace {

// One block of 1,048,576 bytes serves many hits, which saves an allocation for each.
constexpr size_t kBlockBytes = size_t{1} << 20;
// A tag markdown equal to the plain tag is stored once, marked by this length.
constexpr std::uint32_t kSameAsTag = 0xFFFFFFFFu;

QString from_utf8(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A length follows text of arbitrary size and may lie at an odd address, so it is copied out and
// not read through a cast pointer.
std::uint32_t read_length(const char* at) {
    std::uint32_t length = 0;
    std::memcpy(&length, at, sizeof length);
    return length;
}

// The length in front keeps the parts apart: "ab" with "c" and "a" with "bc" would otherwise give
// the same key.
void append_part(std::string& key, std::string_view part) {
    const auto length = static_cast<std::uint32_t>(part.size());
    key.append(reinterpret_cast<const char*>(&length), sizeof length);
    key.append(part);
}

} // namespace

// Walks the fields from the first, as their positions follow from the lengths before them. Nothing
// marks the end, so `which` must be a field the hit was stored with. The plain tag has to come
// before its markdown, since the marker refers back to it. The view points into the block and is
// valid as long as the block is.
std::string_view CardHits::text(const Hit& hit, Text which) {
    const char* at = hit.texts;
    std::string_view tag;
    for (int field = 0;; ++field) {
        const std::uint32_t length = read_length(at);
        at += sizeof length;
        std::string_view value = length == kSameAsTag ? tag : std::string_view(at, length);
        if (length != kSameAsTag)
            at += length;
        if (field == kTagRaw)
            tag = value;
        if (field == which)
            return value;
    }
}

// A request that does not fit starts a new block, of its own size if it exceeds the usual one, and
// the rest of the old block stays unused. Blocks are never resized, so pointers handed out earlier
// remain valid while the list of blocks grows.
char* CardHits::reserve(size_t bytes) {
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes) {
        const size_t size = std::max(kBlockBytes, bytes);
        // Left uninitialised: every byte handed out is written at once.
        blocks_.push_back({std::unique_ptr<char[]>(new char[size]), 0, size});
    }
    Block& block = blocks_.back();
    char* at = block.bytes.get() + block.used;
    block.used += bytes;
    return at;
}

// The texts must come in the order of the Text fields, because they are stored without names. Sets
// the id, the score and the texts; the place and the terms are left to the caller. The reference
// may be invalid once another hit is added.
CardHits::Hit& CardHits::add_hit(qint64 id, double score,
                                 std::initializer_list<std::string_view> texts) {
    const std::string_view* values = texts.begin();
    const bool same_tag = values[kTagMd] == values[kTagRaw];
    // The size is worked out first so that all the texts of a hit lie in one block. A tag "Tax"
    // with the same markdown takes 4 + 3 bytes and then 4 for the marker, 11 in all.
    size_t bytes = 0;
    for (size_t field = 0; field < texts.size(); ++field)
        bytes += sizeof(std::uint32_t) + (field == kTagMd && same_tag ? 0 : values[field].size());
    char* at = reserve(bytes);
    Hit& hit = hits_.emplace_back();
    hit.id = id;
    hit.score = score;
    hit.texts = at;
    for (size_t field = 0; field < texts.size(); ++field) {
        const bool shared = field == kTagMd && same_tag;
        const std::uint32_t length =
            shared ? kSameAsTag : static_cast<std::uint32_t>(values[field].size());
        std::memcpy(at, &length, sizeof length);
        at += sizeof length;
        if (!shared) {
            std::memcpy(at, values[field].data(), values[field].size());
            at += values[field].size();
        }
    }
    return hit;
}

std::uint32_t CardHits::place_for(std::string_view file_path, std::string_view file_name,
                                  std::string_view h1, std::string_view h2, std::string_view h3,
                                  std::string_view collection) {
    place_key_.clear();
    for (const std::string_view part : {file_path, file_name, h1, h2, h3, collection})
        append_part(place_key_, part);
    // Compared with the latest place alone, which suits cards that arrive in document order. A
    // place that comes back after a different one is stored again.
    if (!places_.empty() && place_key_ == last_place_key_)
        return static_cast<std::uint32_t>(places_.size() - 1);
    // Swapping keeps both buffers allocated for the next call. The kept key must always describe
    // the last entry of places_.
    std::swap(last_place_key_, place_key_);
    Place place;
    // The path is the document's key: one path, one file name.
    const std::string path(file_path);
    const auto found = document_index_.find(path);
    if (found != document_index_.end()) {
        place.document = found->second;
    } else {
        place.document = static_cast<std::uint32_t>(documents_.size());
        documents_.push_back({from_utf8(file_path), from_utf8(file_name)});
        document_index_[path] = place.document;
    }
    // Neighbouring places mostly share their headings: share the strings too.
    const Place* previous = places_.empty() ? nullptr : &places_.back();
    // Returning the earlier QString shares its data, and the freshly decoded copy is dropped.
    const auto shared = [](const QString* before, std::string_view bytes) {
        QString text = from_utf8(bytes);
        return before && *before == text ? *before : text;
    };
    place.h1 = shared(previous ? &previous->h1 : nullptr, h1);
    place.h2 = shared(previous ? &previous->h2 : nullptr, h2);
    place.h3 = shared(previous ? &previous->h3 : nullptr, h3);
    place.collection = shared(previous ? &previous->collection : nullptr, collection);
    places_.push_back(std::move(place));
    return static_cast<std::uint32_t>(places_.size() - 1);
}

// Looks at no more than the 16 latest lists. An equal list further back is missed and stored a
// second time, which costs memory but leaves the hit with the right terms.
std::uint32_t CardHits::terms_for(const QStringList& terms) {
    // Hits mostly find the same terms, and a query has few: a short search
    // from the most recent list finds it.
    for (size_t back = 0; back < term_lists_.size() && back < 16; ++back) {
        const size_t idx = term_lists_.size() - 1 - back;
        if (term_lists_[idx] == terms)
            return static_cast<std::uint32_t>(idx);
    }
    term_lists_.push_back(terms);
    return static_cast<std::uint32_t>(term_lists_.size() - 1);
}

void CardHits::add_duplicate(Hit& keeper, const Hit& folded) {
    keeper.duplicate_count += 1;
    // A negative index means the hit has no list yet. The first duplicate creates one, and later
    // ones append to it.
    if (keeper.duplicates < 0) {
        keeper.duplicates = static_cast<std::int32_t>(duplicate_files_.size());
        duplicate_files_.emplace_back();
    }
    duplicate_files_[static_cast<size_t>(keeper.duplicates)].append(document_of(folded).file_name);
}

// Works in three steps: merge the documents and fix the bases in sequence, copy the tables in
// parallel, then take over the text blocks. The index of a duplicate list is copied unshifted, so
// add_duplicate belongs after the merge. The parts are emptied of their contents and are not meant
// to be read again.
void CardHits::absorb_all(std::vector<CardHits*> parts) {
    // Each part's documents, places, term lists and hits land at a base of
    // their own; only the documents, which parts share, are merged here.
    struct Landing {
        CardHits* part = nullptr;
        std::vector<std::uint32_t> documents; // the part's document -> ours
        size_t places = 0, terms = 0, hits = 0;
    };
    std::vector<Landing> landings;
    size_t places = places_.size();
    size_t terms = term_lists_.size();
    size_t hit_count = hits_.size();
    for (CardHits* part : parts) {
        // The bases are the totals so far. With 10 places here and parts of 4 and 6, the parts
        // land at 10 and 14, and place 2 of the second part becomes 16.
        Landing landing{part, std::vector<std::uint32_t>(part->documents_.size()), places, terms,
                        hit_count};
        for (const auto& [path, index] : part->document_index_) {
            const auto found = document_index_.find(path);
            if (found != document_index_.end()) {
                landing.documents[index] = found->second;
                continue;
            }
            landing.documents[index] = static_cast<std::uint32_t>(documents_.size());
            documents_.push_back(std::move(part->documents_[index]));
            document_index_.emplace(path, landing.documents[index]);
        }
        places += part->places_.size();
        terms += part->term_lists_.size();
        hit_count += part->hits_.size();
        landings.push_back(std::move(landing));
    }
    // All the growing happens before the tasks start. From then on each landing writes to its own
    // stretch of the tables, so the tasks need no lock.
    places_.resize(places);
    term_lists_.resize(terms);
    hits_.resize(hit_count);
    const auto land = [this](Landing& landing) {
        CardHits& part = *landing.part;
        const auto place_base = static_cast<std::uint32_t>(landing.places);
        const auto terms_base = static_cast<std::uint32_t>(landing.terms);
        for (size_t idx = 0; idx < part.places_.size(); ++idx) {
            Place& place = places_[landing.places + idx];
            place = std::move(part.places_[idx]);
            place.document = landing.documents[place.document];
        }
        for (size_t idx = 0; idx < part.term_lists_.size(); ++idx)
            term_lists_[landing.terms + idx] = std::move(part.term_lists_[idx]);
        for (size_t idx = 0; idx < part.hits_.size(); ++idx) {
            Hit& hit = hits_[landing.hits + idx];
            hit = part.hits_[idx];
            hit.place += place_base;
            hit.terms += terms_base;
        }
        return true;
    };
    std::vector<PooledTask<bool>> others;
    for (size_t idx = 1; idx < landings.size(); ++idx)
        others.emplace_back([&land, &landing = landings[idx]] { return land(landing); });
    // The calling thread lands the first part itself while the pool handles the others.
    if (!landings.empty())
        land(landings.front());
    for (PooledTask<bool>& task : others)
        task.get();
    // The texts stay where they are: the blocks move, not their bytes.
    for (CardHits* part : parts) {
        for (Block& block : part->blocks_)
            blocks_.push_back(std::move(block));
        // A moved block keeps its size figures but has no bytes, so it must not stay where reserve
        // could pick it.
        part->blocks_.clear();
        // The last place is the last part's.
        if (!part->places_.empty())
            last_place_key_ = std::move(part->last_place_key_);
    }
}

// Keeps the order of the remaining hits, but their positions shift. Texts, places and terms of
// removed hits stay stored, so the indexes in the others still hold.
void CardHits::keep_only(const std::function<bool(qint64)>& keep) {
    hits_.erase(std::remove_if(hits_.begin(), hits_.end(),
                               [&keep](const Hit& hit) { return !keep(hit.id); }),
                hits_.end());
}

HitRow CardHits::row(qsizetype pos) const {
    const Hit& h = hit(pos);
    const Place& place = place_of(h);
    const Document& document = documents_[place.document];
    HitRow row;
    row.id = h.id;
    row.file_path = document.file_path;
    row.file_name = document.file_name;
    row.h1 = place.h1;
    row.h2 = place.h2;
    row.h3 = place.h3;
    row.h4_raw = from_utf8(text(h, kTagRaw));
    const std::string_view tag_md = text(h, kTagMd);
    // Equal addresses mean the markdown was stored as the marker, so the decoded tag is shared and
    // not converted again.
    row.h4_md = tag_md.data() == text(h, kTagRaw).data() ? row.h4_raw : from_utf8(tag_md);
    row.is_analytic = h.is_analytic;
    row.citation = from_utf8(text(h, kCitation));
    row.citation_md = from_utf8(text(h, kCitationMd));
    row.citation_year = h.citation_year;
    // A negative count means none is known, and the row keeps its default.
    if (h.read_words >= 0)
        row.read_words = h.read_words;
    row.matched_terms = term_lists_[h.terms];
    row.match_count = h.match_count;
    row.fingerprint = from_utf8(text(h, kFingerprint));
    row.collection = place.collection;
    row.duplicate_count = h.duplicate_count;
    if (h.duplicates >= 0)
        row.duplicate_files = duplicate_files_[static_cast<size_t>(h.duplicates)];
    row.db_frequency = h.db_frequency;
    return row;
}

SearchResult CardHits::result(qsizetype pos) const {
    return hit_row_to_result(row(pos));
}

// Decodes all the hits at once, giving up the compact form; row converts a single one.
QList<HitRow> CardHits::rows() const {
    QList<HitRow> all;
    all.reserve(size());
    for (qsizetype pos = 0; pos < size(); ++pos)
        all.append(row(pos));
    return all;
}

} // namespace tolvaris
