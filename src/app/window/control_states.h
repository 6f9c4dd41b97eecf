#pragma once

// Which of the window's controls are enabled, computed in one place from the
// state that decides it. The window gathers the state, calls
// `control_states` and applies the answer whenever any of it changes: a
// connection, an update or a search starting or ending, the admin codes, a
// selection, the output mode or the queue.

#include "app/settings/app_modes.h"

#include <QtGlobal>

namespace tolvaris {

struct ControlInputs {
    bool connected = false; // searches go to a library server
    bool updating = false;  // an update of the local store runs
    bool searching = false; // a search runs
    bool admin_mode = true; // the admin codes switch update and export
    bool selected = false;  // a card is selected
    ProcessorMode output_mode = ProcessorMode::word;
    qsizetype queued = 0;   // cards in the CardMirror queue
    bool exporting = false; // a cache file is being written from the store
    bool importing = false; // a cache file is being added to the store
};

struct ControlStates {
    bool folder = false;
    bool update = false;
    bool export_cache = false;
    bool import_cache = false;
    bool search = false;
    bool send_to_doc = false;
    bool set_doc = false;
    bool copy_cardmirror = false;
    bool queue_add = false;
    bool queue_count = false;
    bool copy_rtf = false;
    bool copy_plain = false;
    bool open_doc = false;

    bool operator==(const ControlStates&) const = default;
};

[[nodiscard]] ControlStates control_states(const ControlInputs& inputs);

} // namespace tolvaris
