/*
 * Builds the select list of a hit query and reads the stepped rows back into HitRow records, with
 * helpers for sorting hits by fingerprint and for binding lists of values. The list and the reader
 * agree only by position, so its column order must match HitColumn. A column that is left out
 * still holds its place as NULL.
 */
#include "search/search_row.h"

namespace tolvaris {

QString hit_columns_sql(bool with_read_words, LeftOutColumns left_out) {
    const auto column = [](bool left, const char* name) {
        return left ? QStringLiteral("NULL") : QString::fromLatin1(name);
    };
    return QStringLiteral("c.id, c.file_path, ") + column(left_out.file_name, "d.file_name") +
           QStringLiteral(", c.h1_header, c.h2_header, c.h3_header,"
                          " c.h4_header_raw, c.h4_header_md, c.is_analytic, c.citation_text, ") +
           column(left_out.body, "c.body_text") +
           QStringLiteral(", c.emphasized_text, c.fingerprint, c.collection,"
                          " c.citation_md, c.citation_year, ") +
           column(!with_read_words, "c.read_words");
}

QString hit_columns_sql(SQLite::Database& conn, LeftOutColumns left_out) {
    SQLite::Statement has_column(
        conn, "SELECT 1 FROM pragma_table_info('cards') WHERE name = 'read_words'");
    return hit_columns_sql(has_column.executeStep(), left_out);
}

QString RepeatedText::read(const SQLite::Column& column) {
    const char* bytes = column.getText();
    const auto size = static_cast<size_t>(column.getBytes());
    // Both members start out empty, so a first value that is empty matches without a conversion.
    if (size != last_bytes_.size() || last_bytes_.compare(0, size, bytes, size) != 0) {
        last_bytes_.assign(bytes, size);
        last_ = QString::fromUtf8(bytes, static_cast<qsizetype>(size));
    }
    return last_;
}

HitRow HitRowReader::read_fields(SQLite::Statement& stmt) {
    HitRow row;
    row.id = stmt.getColumn(kColId).getInt64();
    row.file_path = file_path_.read(stmt.getColumn(kColFilePath));
    row.file_name = file_name_.read(stmt.getColumn(kColFileName));
    row.h1 = h1_.read(stmt.getColumn(kColH1));
    row.h2 = h2_.read(stmt.getColumn(kColH2));
    row.h3 = h3_.read(stmt.getColumn(kColH3));
    row.h4_md = column_text(stmt.getColumn(kColTagMd));
    row.is_analytic = stmt.getColumn(kColAnalytic).getInt() != 0;
    row.citation_md = column_text(stmt.getColumn(kColCitationMd));
    const SQLite::Column year = stmt.getColumn(kColCitationYear);
    // getInt() would turn NULL into 0, a real number, so a missing year is left unset.
    if (!year.isNull())
        row.citation_year = year.getInt();
    row.read_words = read_words_of(stmt);
    row.fingerprint = column_text(stmt.getColumn(kColFingerprint));
    row.collection = collection_.read(stmt.getColumn(kColCollection));
    return row;
}

// Keeps a pointer to the hit, which must stay in place while the key is used. "ab" packs to
// 0x6162000000000000; the unsigned cast stops bytes above 0x7F from sign-extending over earlier
// ones.
FingerprintKey::FingerprintKey(CardHits::Hit& card_hit, std::uint32_t hit_rank)
    : text(CardHits::text(card_hit, CardHits::kFingerprint)), rank(hit_rank), hit(&card_hit) {
    // Shorter texts pad with zero, the lowest byte, so a text still sorts
    // before its extensions.
    for (size_t pos = 0; pos < 8; ++pos)
        prefix = (prefix << 8) | (pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0u);
}

QString placeholders(int count) {
    QString list;
    // Three characters per entry is enough: a count of 3 gives "?, ?, ?", 7 of the 9 reserved.
    list.reserve(count * 3);
    for (int idx = 0; idx < count; ++idx)
        list += idx == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return list;
}

} // namespace tolvaris
