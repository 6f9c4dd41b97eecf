#pragma once

// The query language of the search box. The user types `;`-separated
// segments; join_search_box_text turns them into one query text, and
// SearchQuery parses that into OR groups of AND-ed terms:
//
//   search box  "climate change; tax"    -> query text "\"climate change\" AND tax"
//   query text  "tax AND cut OR growth"  -> groups [tax, cut] or [growth]
//
// A term matches as a whole word: its characters literally, with a word
// boundary before its first and after its last character. Word characters are
// Unicode letters, numbers and the underscore.

#include "search/term_matcher.h"
#include <QList>

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <string_view>
#include <vector>

namespace tolvaris {

// The search box's text as a query text: trimmed (equal to `hint_text` counts
// as empty), split at ";", each segment with a space and no leading quote
// wrapped in double quotes, joined with " AND ".
//   "nuclear war"  -> "\"nuclear war\""      "tax; cut" -> "tax AND cut"
[[nodiscard]] QString join_search_box_text(const QString& box_text,
                                           const QString& hint_text = QString());

// True for a Unicode letter or number, or the underscore.
[[nodiscard]] bool is_word_char(QChar ch);
[[nodiscard]] bool is_word_char(char32_t code_point);

// What count_occurrences found: the found terms in query order and the sum of
// their occurrences; empty and 0 when the query is not satisfied.
struct TermOccurrences {
    QStringList terms;
    int count = 0;
    bool operator==(const TermOccurrences&) const = default;
};

// The candidate filter of card search. Narrowing never changes the rank
// order of the hits: they are ranked as to_fts_expression's expression ranks
// them, by bm25 over its tokens.
// - When `ranked_tokens` is not empty, `match` is the narrowed expression
//   alone and the hits are ranked by those tokens, which are the plain
//   expression's (one AND group: each of them occurs in every candidate).
// - When `ranked_phrases` is above 0, `match` is the plain expression AND-ed
//   with the narrowed one, and its first `ranked_phrases` phrases (the plain
//   expression's) are the ones bm25 ranks by.
// - Otherwise `match` is the plain expression, ranked by bm25 itself.
// The plain expression names a token repeated within one AND group once
// ("the" x 500 is one "the"): FTS5 pairs every phrase with every other at
// each row it ranks, so repeats cost the square of their number. When it
// dropped repeats, `phrase_map` lists for each token of the groups, in order,
// the phrase of the plain expression that stands for it, and the hits are
// ranked as bm25 ranks the expression with the repeats.
//   With `split_length` above 0, `match` holds the term made of
//   ranked_tokens[split_start, split_start + split_length) only within one
//   field, and the cards where it may run on from one field into the next
//   are to be found as well: those where one of its tokens (not the first)
//   starts a later field and the token before it stands in an earlier one.
struct CandidateExpression {
    QString match; // empty when no term yields an index token
    int ranked_phrases = 0;
    QStringList ranked_tokens; // unquoted, in the plain expression's order
    qsizetype split_start = 0;
    qsizetype split_length = 0;
    QString phrase_map; // "0 0 1 0": empty when no group repeats a token
};

// A parsed query. Parsing never fails; a text without terms gives an empty
// query. Not for concurrent use: count_occurrences fills a matcher cache, so
// give each thread its own copy.
class SearchQuery {
public:
    explicit SearchQuery(const QString& raw = QString());

    [[nodiscard]] const QString& raw() const { return raw_; }
    [[nodiscard]] const QList<QStringList>& or_groups() const { return or_groups_; }
    // Every term once (case-insensitively), first form and first position kept.
    [[nodiscard]] const QStringList& all_terms() const { return all_terms_; }
    [[nodiscard]] bool is_empty() const { return or_groups_.isEmpty(); }

    // The most distinct terms (and OR groups) a query may hold. A text with
    // more parses as an empty query with too_many_terms() set, so a caller
    // can say so instead of "Could not parse search terms."
    static constexpr int kMaxTerms = 64;
    [[nodiscard]] bool too_many_terms() const { return too_many_terms_; }

    // Counts the non-overlapping whole-word occurrences of every term in `text`.
    // Satisfied when all terms of at least one group occur; then returns every
    // found term (also of unsatisfied groups) and the total count.
    [[nodiscard]] TermOccurrences count_occurrences(const QString& text,
                                                    bool case_sensitive = false) const;
    // The same over `parts` joined by single spaces, without building the
    // joined text first (card search joins a card's tag, citation and body).
    [[nodiscard]] TermOccurrences
    count_occurrences_in_joined(std::initializer_list<QStringView> parts,
                                bool case_sensitive = false) const;
    // The same over UTF-8 texts, as the store hands them over, without
    // building a string per text.
    [[nodiscard]] TermOccurrences
    count_occurrences_in_utf8(std::initializer_list<std::string_view> parts,
                              bool case_sensitive = false) const;

    // An FTS5 MATCH expression that accepts at least every card the query can
    // match, or empty text when no term yields an index token. Each token is a
    // quoted FTS5 string, so nothing the user typed acts as FTS5 syntax.
    //   [climate change] or [warming] -> ("climate" AND "change") OR "warming"
    [[nodiscard]] QString to_fts_expression(bool emphasized_only = false) const;
    // to_fts_expression's expression as a candidate filter, ranked by bm25.
    [[nodiscard]] CandidateExpression plain_candidates(bool emphasized_only = false) const;

    // The expression card search runs. A term of several tokens (a phrase,
    // "co-op") is a candidate only where its tokens stand side by side within
    // one verified field or run on from the end of one field into the start of
    // the next; to_fts_expression's AND of tokens would fetch every card that
    // holds the words anywhere. Verification still decides every hit.
    [[nodiscard]] CandidateExpression to_candidate_expression(bool emphasized_only = false) const;

private:
    void parse();
    // to_fts_expression's expression, each group naming a repeated token
    // once when `drop_repeats` is set.
    [[nodiscard]] QString fts_expression(bool emphasized_only, bool drop_repeats) const;
    // Each group's index tokens, repeats included, in order.
    [[nodiscard]] QList<QStringList> group_tokens() const;
    // See CandidateExpression::phrase_map.
    [[nodiscard]] QString phrase_map() const;
    const std::vector<TermMatcher>& matchers_for(bool case_sensitive) const;
    [[nodiscard]] TermOccurrences count(QStringView subject, bool case_sensitive) const;

    QString raw_;
    QList<QStringList> or_groups_;
    bool too_many_terms_ = false;
    QStringList all_terms_;
    // For each group, the positions of its terms in all_terms_.
    std::vector<std::vector<int>> group_term_idx_;
    // One compiled matcher per entry of all_terms_, per case flag; built on
    // first use and reused for every candidate of a search.
    mutable std::vector<TermMatcher> matchers_[2];
    mutable bool matchers_built_[2] = {false, false};
};

} // namespace tolvaris
