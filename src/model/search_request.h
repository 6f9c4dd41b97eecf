#pragma once

// What one search asks for, as the window, the command-line tool and the
// library server hand it down to the card and block search. The query is
// text: each searcher parses it where it runs (a parsed query caches per
// thread). Where it differs between a local store and a server, the field
// says which reads it.

#include <QString>
#include <QStringList>

#include <optional>

namespace tolvaris {

// Cards: the query's terms in tags and emphasized (or all) text. Blocks: the
// cards under the pocket, hat and block headings that hold the words.
enum class SearchScope { cards, blocks };

// The order results are shown in (see sort_results_inplace).
enum class SortMode { Relevance, Frequency, Date };

// "relevance", "frequency", "date" -> the mode; nullopt for anything else.
[[nodiscard]] std::optional<SortMode> sort_mode_from_name(const QString& name);
[[nodiscard]] QString sort_mode_name(SortMode mode);

struct SearchRequest {
    // The query text, as join_search_box_text makes it of the search box:
    // "\"climate change\" AND tax".
    QString query;
    // Block search's words, split at white space and ";": the search box
    // text as typed. Empty: the query's terms.
    QString heading_words;
    SearchScope scope = SearchScope::cards;
    bool emphasized_only = true; // tag and emphasized text only ("UL Only")
    bool case_sensitive = false;
    bool hide_duplicates = true; // cards with one fingerprint fold into the best-ranked
    SortMode sort = SortMode::Relevance;
    // Only documents whose file name holds every word (see apply_file_filter).
    QString file_filter;
    // A local store: the collections to search ("(default)" is the unnamed
    // one); empty means all.
    QStringList collections;
    // A library server: the databases to search (their rel_path), in the
    // order of the collection panel.
    QStringList db_paths;
    // A library server: at most this many rows come back, the best kept.
    int max_results = 5000;

    [[nodiscard]] bool blocks() const { return scope == SearchScope::blocks; }
};

} // namespace tolvaris
