#pragma once

// Where cards go: the output mode (Word, CardMirror or both), the CardMirror
// queue of cards waiting to be pasted, and the Word document the cards are
// sent to.

#include "app/settings/app_modes.h"
#include "app/settings/settings_file.h"
#include "model/card.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tolvaris {

class OutputState : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    void load(const SettingsMap& settings);
    void save(SettingsMap& settings) const;
    void notify() { emit changed(); }

    ProcessorMode processor = SettingsDefaults::kProcessor;
    // Cards waiting to be pasted into CardMirror, in the order they were added.
    QList<SearchResult> cardmirror_queue;
    // The Word document cards are sent to; absent: the active one.
    std::optional<QString> active_word_doc_name;

signals:
    void changed();
};

} // namespace tolvaris
