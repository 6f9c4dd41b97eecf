#pragma once

// The search as the window shows it: the query of the last search and its
// terms, every result it found, the rows on show (filtered, sorted, blocks
// expanded), the selected card, and the search options of the search bar.
// The window's operations write it and emit `changed` when they are done.

#include "app/settings/app_modes.h"
#include "app/settings/settings_file.h"
#include "app/window/result_list.h"
#include "model/card.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace tolvaris {

class SearchQuery;

class SearchState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void load(const SettingsMap& settings);
    void save(SettingsMap& settings) const;
    // Forgets the results and the selection.
    void clear();
    void notify() { emit changed(); }
    // The "Hide duplicate cards" preference, kept in the settings file.
    void set_hide_duplicates(bool hide) {
        hide_duplicates = hide;
        emit options_changed();
    }

    // The rows on show and the selected card.
    QList<SearchResult> results;
    std::optional<SearchResult> selected_result;
    int selected_index = -1;
    // The last search: its query, its terms (marked in the preview), every
    // result in the order shown (absent until a search completes; empty after
    // a clear; built into records only as the list shows them), whether it
    // was cancelled, and how many stores it searched.
    std::shared_ptr<const SearchQuery> query;
    QStringList terms;
    std::optional<ResultList> all_results;
    bool cancelled = false;
    int db_count = 1;
    // The search bar's options.
    FindScope find_scope = FindScope::cards;
    bool emphasized_only = true;
    SortMode sort_mode = SortMode::Relevance;
    bool hide_duplicates = SettingsDefaults::kHideDuplicates;

signals:
    void changed();
    // A preference kept in the settings file changed.
    void options_changed();
};

} // namespace tolvaris
