#pragma once

// Where cards go: the output mode (Word, CardMirror or both), the CardMirror
// queue of cards waiting to be pasted, and the Word document the cards are
// sent to.

#include "app/settings/app_modes.h"
#include "app/settings/settings_file.h"
#include "app/state/state_owner.h"
#include "model/card.h"

#include <QList>
#include <QString>

#include <optional>

namespace tolvaris {

struct OutputValues {
    ProcessorMode processor = SettingsDefaults::kProcessor;
    QList<SearchResult> cardmirror_queue;
    std::optional<QString> active_word_doc_name;
};

class OutputState : public StateOwner<OutputValues> {
    Q_OBJECT

public:
    using StateOwner::StateOwner;

    void load(const SettingsMap& settings);
    void save(SettingsMap& settings) const;
};

} // namespace tolvaris
