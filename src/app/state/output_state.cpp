#include "app/state/output_state.h"

namespace tolvaris {

void OutputState::load(const SettingsMap& settings) {
    set(&OutputValues::processor,
        processor_from_name(string_value(settings.value("processor", SettingsMap())))
            .value_or(SettingsDefaults::kProcessor));
}

void OutputState::save(SettingsMap& settings) const {
    set_setting(settings, "processor", processor_name(values_.processor).toStdString());
}

} // namespace tolvaris
