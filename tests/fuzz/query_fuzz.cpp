// libFuzzer target: arbitrary bytes, read as UTF-8, as a search box text and
// as a query text. Every FTS5 expression the query gives must be one a real
// FTS5 table of the store's columns and tokenizer accepts: a syntax error
// aborts with the expression. The sanitizers catch the rest.

#include "search/search_query.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

SQLite::Database& fts_table() {
    static const std::unique_ptr<SQLite::Database> kDb = [] {
        auto made = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE);
        made->exec("CREATE VIRTUAL TABLE cards_fts USING fts5(h4_header_raw, citation_text,"
                   " body_text, emphasized_text, tokenize='unicode61 remove_diacritics 2');"
                   "INSERT INTO cards_fts VALUES('Nuclear war causes extinction',"
                   " 'Smith 19', 'read this body text', 'read this')");
        return made;
    }();
    return *kDb;
}

void check_expression(const QString& expression) {
    if (expression.isEmpty())
        return;
    const QByteArray utf8 = expression.toUtf8();
    try {
        SQLite::Statement query(fts_table(), "SELECT rowid FROM cards_fts WHERE cards_fts MATCH ?");
        query.bind(1, utf8.constData());
        while (query.executeStep()) {
        }
    } catch (const SQLite::Exception& error) {
        std::fprintf(stderr, "FTS5 rejected %s: %s\n", utf8.constData(), error.what());
        std::abort();
    }
}

void check_query(const tolvaris::SearchQuery& query) {
    for (const bool emphasized_only : {false, true}) {
        check_expression(query.to_fts_expression(emphasized_only));
        const tolvaris::CandidateExpression candidate =
            query.to_candidate_expression(emphasized_only);
        check_expression(candidate.match);
        if (candidate.match.isEmpty() && candidate.ranked_phrases != 0)
            std::abort();
    }
    if (query.is_empty() && !query.all_terms().isEmpty())
        std::abort();
    (void)query.count_occurrences(query.raw());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    check_query(tolvaris::SearchQuery(input));
    check_query(tolvaris::SearchQuery(tolvaris::join_search_box_text(input)));
    return 0;
}
