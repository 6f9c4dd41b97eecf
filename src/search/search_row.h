#pragma once

// Reading hit rows out of card and block search statements (internal to the
// search library).

#include "model/card.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QString>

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
    kHitColumnCount
};

// The select list of a hit: cards as "c", documents as "d".
[[nodiscard]] QString hit_columns_sql();

// A text column as a QString; NULL reads as empty.
[[nodiscard]] inline QString column_text(const SQLite::Column& column) {
    return QString::fromUtf8(column.getText(), column.getBytes());
}

// Every hit-row field that is read straight from its column, except the big
// ones a caller may already have read: the plain tag, citation and body.
[[nodiscard]] HitRow read_hit_row_fields(SQLite::Statement& stmt);

// Sets each hit's db_frequency to the number of cards of the whole store with
// its fingerprint; a hit without one keeps 1.
void fill_db_frequency(SQLite::Database& conn, std::vector<HitRow>& hits);

// "?, ?, ?" with `count` placeholders.
[[nodiscard]] QString placeholders(int count);

} // namespace tolvaris
