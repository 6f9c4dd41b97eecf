#pragma once

// Reading hit rows out of card and block search statements (internal to the
// search library).

#include "model/card.h"
#include "search/card_hits.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvaris {

// Positions of the columns hit_columns_sql() selects.
enum HitColumn {
    kColId,
    kColFilePath,
    kColFileName,
    kColH1,
    kColH2,
    kColH3,
    kColTagRaw,
    kColTagMd,
    kColAnalytic,
    kColCitation,
    kColBody,
    kColEmphasized,
    kColFingerprint,
    kColCollection,
    kColCitationMd,
    kColCitationYear,
    kColReadWords,
    kHitColumnCount
};

// The select list of a hit: cards as "c", documents as "d". A store written
// before cards counted their read-aloud words has no read_words column; the
// server opens such stores read only and cannot add it, so the list the
// connection's own schema allows reads that column as NULL instead.
// A card search may leave out the file name (it looks the documents up
// itself) and the body (when only the emphasized text is matched): NULL
// stands in their place.
struct LeftOutColumns {
    bool file_name = false;
    bool body = false;
};
[[nodiscard]] QString hit_columns_sql(bool with_read_words = true, LeftOutColumns left_out = {});
[[nodiscard]] QString hit_columns_sql(SQLite::Database& conn, LeftOutColumns left_out = {});

// A text column as a QString; NULL reads as empty.
[[nodiscard]] inline QString column_text(const SQLite::Column& column) {
    return QString::fromUtf8(column.getText(), column.getBytes());
}

// The card's read-aloud word count; absent for a card stored before the
// count existed and not yet upgraded.
[[nodiscard]] inline std::optional<int> read_words_of(SQLite::Statement& stmt) {
    const SQLite::Column words = stmt.getColumn(kColReadWords);
    return words.isNull() ? std::nullopt : std::optional<int>(words.getInt());
}

// A text column whose value often repeats from one row to the next (the
// document and its headings, as rows come grouped by document): the repeated
// value shares the previous row's string instead of allocating its own.
class RepeatedText {
public:
    [[nodiscard]] QString read(const SQLite::Column& column);

private:
    std::string last_bytes_;
    QString last_;
};

// Reads hit rows out of one statement, sharing repeated document and heading
// texts between rows.
class HitRowReader {
public:
    // Every hit-row field that is read straight from its column, except the
    // big ones a caller may already have read: the plain tag, citation and body.
    [[nodiscard]] HitRow read_fields(SQLite::Statement& stmt);

private:
    RepeatedText file_path_, file_name_, h1_, h2_, h3_, collection_;
};

// A string as a standard view, for sorting many short keys: its plain
// code-unit comparison is much quicker than QString's general one.
[[nodiscard]] inline std::u16string_view plain_view(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<size_t>(text.size())};
}

// A hit's fingerprint as a sort key. Sorting tens of thousands of hits by
// fingerprint through the hits themselves misses the cache on every
// comparison; the key carries the first eight bytes packed into one integer
// (first byte highest, so integer order is byte order) and reaches the text
// only when those agree.
struct FingerprintKey {
    std::uint64_t prefix = 0;
    std::string_view text;  // UTF-8, as stored
    std::uint32_t rank = 0; // the hit's position in rank order
    CardHits::Hit* hit = nullptr;

    FingerprintKey(CardHits::Hit& card_hit, std::uint32_t hit_rank);
};

// Byte order of the fingerprints, equal ones by rank.
[[nodiscard]] inline bool operator<(const FingerprintKey& a, const FingerprintKey& b) {
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix;
    if (const int cmp = a.text.compare(b.text); cmp != 0)
        return cmp < 0;
    return a.rank < b.rank;
}

// Sets the db_frequency of every hit in `sorted` (keys of hits with a
// fingerprint, in key order) to the number of cards of the whole store with
// its fingerprint. Hits without a fingerprint have no key and keep 1.
void fill_db_frequency(SQLite::Database& conn, const std::vector<FingerprintKey>& sorted);

// "?, ?, ?" with `count` placeholders.
[[nodiscard]] QString placeholders(int count);

} // namespace tolvaris
