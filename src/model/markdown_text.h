#pragma once

// Small text operations on pandoc markdown, shared by card extraction, the
// preview and every card output. All are pure functions.

#include "model/card.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tolvaris {

// --- Operations on raw converter output (used while cutting cards) ---------

// Plain text of a markdown fragment, trimmed.
//   "**Smith 19** (Jane Smith, Title)" -> "Smith 19 (Jane Smith, Title)"
//   "[with underline]{.underline}"     -> "with underline"
//   "\[their\] own"                    -> "[their] own" (escaped brackets are text)
[[nodiscard]] QString strip_markdown_formatting(const QString& markdown);

// The whole document with each wrapped paragraph joined onto one line; a
// heading line is followed by one empty line.
[[nodiscard]] QString normalize_paragraphs(const QString& markdown);

struct HeaderText {
    QString text;
    bool is_analytic = false;
    bool operator==(const HeaderText&) const = default;
};

// A heading's text without its trailing attribute block, and whether that block
// marks the card as an analytic.
//   "Tag {#t .Analytic}" -> {"Tag", true}
[[nodiscard]] HeaderText strip_header_attributes(const QString& heading_text);

// True for a line beginning with one to six '#' and at least one white space.
[[nodiscard]] bool is_heading_start(const QString& line);

// --- Readers of a stored card's section markdown ----------------------------

// Removes identifier blocks (with the white space before them), undoes
// backslash escapes and turns carriage returns into spaces. Every reader of
// section markdown applies this first.
[[nodiscard]] QString prepare_section_text(const QString& section_markdown);

// Undoes pandoc backslash escapes: a backslash before a non-white-space
// character is replaced by that character, in one left-to-right pass.
[[nodiscard]] QString unescape_backslashes(const QString& text);

// A prepared section text split into paragraphs (lines trimmed and joined);
// blank lines become empty entries, heading lines are kept as they are.
[[nodiscard]] QStringList normalize_md_paragraphs(const QString& prepared_text);

// A card's citation_text reduced for comparison: stripped of markdown, carriage
// returns turned into spaces, lower-cased and trimmed.
[[nodiscard]] QString clean_citation(const QString& citation_text);

// The body paragraphs of a card: everything after the tag heading and the
// citation paragraph(s) that match `cleaned_citation`, blank ones dropped.
// Without a heading line there is no body.
[[nodiscard]] QStringList skip_header_and_citation(const QStringList& paragraphs,
                                                   const QString& cleaned_citation);

struct CitationPiece {
    QString text;
    bool bold = false;
    bool operator==(const CitationPiece&) const = default;
};

// The citation of a result in bold and non-bold pieces, read from its
// citation_md, or from its section text when that gives nothing.
//   "**Smith 19** (Jane Smith, professor)"
//     -> {"Smith 19", true}, {" (Jane Smith, professor)", false}
[[nodiscard]] QList<CitationPiece> extract_citation_spans(const SearchResult& result);

} // namespace tolvaris
