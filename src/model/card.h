#pragma once

// The records a card travels in: as card extraction cuts it from a document
// (ExtractedCard), as a search returns it (HitRow), and as the window holds one
// hit (SearchResult). Field names and order match the store columns and the
// JSON keys used by the command-line tool and the library server.

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvaris {

// One card as extraction produces it, in document order. The store adds the
// fingerprint, word count, collection and path when it writes the card.
struct ExtractedCard {
    QString h1;     // nearest pocket heading above the card, plain
    QString h2;     // hat
    QString h3;     // block
    QString h4_raw; // the tag, plain
    QString h4_md;  // the tag's markdown, without heading marks or attribute block
    bool is_analytic = false;
    QString citation;    // citation block, plain, lines joined by spaces
    QString citation_md; // citation block, markdown, lines joined by spaces
    std::optional<int> citation_year;
    QString body_text;       // the rest of the card, plain
    QString emphasized_text; // underlined, highlighted and bold passages
    QString section_md;      // "#### " + tag markdown, then every line of the card
};

// One hit of card or block search. `section_md` is always empty here: the
// section markdown is loaded only when a card is opened.
struct HitRow {
    qint64 id = 0;
    QString file_path;
    QString file_name;
    QString h1;
    QString h2;
    QString h3;
    QString h4_raw;
    QString h4_md;
    bool is_analytic = false;
    QString citation;
    QString citation_md; // empty when the column is null
    std::optional<int> citation_year;
    QString body_text;
    std::optional<QString> section_md; // always std::nullopt from the searches
    QStringList matched_terms;
    int match_count = 0;
    QString fingerprint; // empty when null
    QString collection;  // empty when null
    int duplicate_count = 1;
    QStringList duplicate_files;
    int db_frequency = 1;
    // Words read aloud (model/read_time.h); absent when the store has not
    // counted them yet or the source does not say.
    std::optional<int> read_words;
};

// One hit as the window holds it. Built whole on a worker thread; afterwards
// only `full_section_text` changes, when the card's text is first needed.
struct SearchResult {
    QString file_path;
    QString file_name;
    QString directory; // folder part of file_path; "." for a bare file name
    int header_level = 4;
    QString header_text;   // tag markdown
    QString parent_header; // level-3 heading, or level-2 when that is empty
    int parent_level = 3;
    QString h1_header;
    QString h2_header;
    QString citation_text;
    QString matched_text;      // tag markdown
    qint64 card_id = 0;        // card id in its store; 0 when the source gives none
    QString full_section_text; // section markdown, filled when first needed
    QString display_header;    // tag markdown
    QString raw_header;        // plain tag
    QStringList matched_terms;
    int match_count = 0;
    QString collection;
    QString fingerprint;
    int duplicate_count = 1;
    QStringList duplicate_files;
    int db_frequency = 1;
    QString citation_md;
    std::optional<int> citation_year;
    QString server_db_path;        // empty for a local hit
    std::optional<int> read_words; // as in HitRow
};

// Content fingerprint of a card's plain body: 16 lower-case hex digits of the
// SHA-256 of its normalised first 2000 characters, or empty for an empty body.
// Cards with equal fingerprints are duplicates.
//   content_fingerprint("abc") == content_fingerprint(" ABC! ") == "ba7816bf8f01cfea"
[[nodiscard]] QString content_fingerprint(const QString& text);

// Number of white-space separated words of a card's plain body.
[[nodiscard]] int card_word_count(const QString& body_text);

} // namespace tolvaris
