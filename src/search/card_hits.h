#pragma once

// The hits of one card search, held compactly: a broad search on a large
// store verifies hundreds of thousands of cards, and a hit row of separate
// strings per field costs several times the text it holds. Here each hit is
// a small record; its own texts (tag, citation, fingerprint) sit as UTF-8 in
// large shared blocks, and the document and headings, which many hits share,
// once per run of hits. Hit rows and SearchResult records are built from it
// one at a time, as a caller needs them.

#include "model/card.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvaris {

class CardHits {
public:
    // A hit's own texts, in the order they are stored.
    enum Text { kTagRaw, kTagMd, kCitation, kCitationMd, kFingerprint, kTextCount };

    struct Hit {
        qint64 id = 0;
        double score = 0;            // bm25, lower is better
        const char* texts = nullptr; // kTextCount length-prefixed UTF-8 texts
        std::uint32_t place = 0;     // index into places()
        std::uint32_t terms = 0;     // index into the found-term lists
        int match_count = 0;
        int db_frequency = 1;
        int duplicate_count = 1;
        std::int32_t duplicates = -1; // index into the folded file names, or none
        std::optional<int> citation_year;
        std::int32_t read_words = -1; // -1 when not counted yet (keeps a hit in 64 bytes)
        bool is_analytic = false;
    };

    // Where a hit stands: its document and headings, shared by neighbours.
    struct Place {
        std::uint32_t document = 0; // index into the documents
        QString h1, h2, h3, collection;
    };
    struct Document {
        QString file_path, file_name;
    };

    // Hits in result order.
    [[nodiscard]] qsizetype size() const { return static_cast<qsizetype>(order_.size()); }
    [[nodiscard]] bool empty() const { return order_.empty(); }
    [[nodiscard]] const Hit& hit(qsizetype pos) const {
        return hits_[order_[static_cast<size_t>(pos)]];
    }
    [[nodiscard]] const Place& place_of(const Hit& hit) const { return places_[hit.place]; }
    [[nodiscard]] const Document& document_of(const Hit& hit) const {
        return documents_[places_[hit.place].document];
    }
    // One of the hit's own texts as stored (UTF-8).
    [[nodiscard]] static std::string_view text(const Hit& hit, Text which);
    // The terms the hit's text holds, and the file names folded into it.
    [[nodiscard]] const QStringList& terms_of(const Hit& hit) const {
        return term_lists_[hit.terms];
    }
    [[nodiscard]] QStringList duplicate_files_of(const Hit& hit) const {
        return hit.duplicates < 0 ? QStringList()
                                  : duplicate_files_[static_cast<size_t>(hit.duplicates)];
    }

    [[nodiscard]] HitRow row(qsizetype pos) const;
    [[nodiscard]] SearchResult result(qsizetype pos) const;
    [[nodiscard]] QList<HitRow> rows() const;

    // Building, for card search.
    Hit& add_hit(qint64 id, double score, std::initializer_list<std::string_view> texts);
    // The place of the next hits: reuses the last one when it is the same.
    std::uint32_t place_for(std::string_view file_path, std::string_view file_name,
                            std::string_view h1, std::string_view h2, std::string_view h3,
                            std::string_view collection);
    std::uint32_t terms_for(const QStringList& terms);
    void add_duplicate(Hit& keeper, const Hit& folded);
    // Takes over the hits of `parts`, parts of the same search built on
    // their own (before any folding or order): their texts, places and term
    // lists come along, and equal documents become one. The parts are moved
    // over side by side on the shared pool; the texts stay in their blocks.
    // The parts are left spent, to be freed where the caller likes.
    void absorb_all(std::vector<CardHits*> parts);
    // Drops the hits whose id `keep` refuses (before any folding or order).
    void keep_only(const std::function<bool(qint64)>& keep);
    [[nodiscard]] std::vector<Hit>& all_hits() { return hits_; }
    void set_order(std::vector<std::uint32_t> order) { order_ = std::move(order); }

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t used = 0;
        size_t size = 0;
    };
    char* reserve(size_t bytes);

    std::vector<Hit> hits_;
    std::vector<std::uint32_t> order_;
    std::vector<Place> places_;
    std::vector<Document> documents_;
    std::vector<QStringList> term_lists_;
    std::vector<QStringList> duplicate_files_;
    std::vector<Block> blocks_;
    // The last place's texts as read, to find repeats without conversion.
    std::string last_place_key_;
    std::string place_key_;
    std::unordered_map<std::string, std::uint32_t> document_index_; // by path
};

} // namespace tolvaris
