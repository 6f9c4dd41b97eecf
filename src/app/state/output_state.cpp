#include "app/state/output_state.h"

namespace tolvaris {

void OutputState::load(const SettingsMap& settings) {
    processor = processor_from_name(string_value(settings.value("processor", SettingsMap())))
                    .value_or(SettingsDefaults::kProcessor);
    emit changed();
}

void OutputState::save(SettingsMap& settings) const {
    set_setting(settings, "processor", processor_name(processor).toStdString());
}

} // namespace tolvaris
