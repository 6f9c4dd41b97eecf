#include "app/state/search_state.h"

#include "search/search_query.h"

namespace tolvaris {

void SearchState::load(const SettingsMap& settings) {
    hide_duplicates = settings.contains("hide_duplicates")
                          ? truth_value(settings["hide_duplicates"])
                          : SettingsDefaults::kHideDuplicates;
    emit changed();
}

void SearchState::save(SettingsMap& settings) const {
    set_setting(settings, "hide_duplicates", hide_duplicates);
}

void SearchState::clear() {
    results.clear();
    selected_result.reset();
    selected_index = -1;
    all_results = ResultList();
    emit changed();
}

} // namespace tolvaris
