#include "app/window/control_states.h"

namespace tolvaris {

ControlStates control_states(const ControlInputs& in) {
    ControlStates out;
    // The local library's controls belong to local mode: not connected,
    // also while a remembered server has not answered yet.
    const bool local = !in.connected;
    out.folder = local;
    // One writer of the store at a time; an export reads it under a lock
    // that an update would have to wait for.
    const bool transfer = in.exporting || in.importing;
    out.update = local && in.admin_mode && !in.updating && !transfer;
    out.export_cache = local && in.admin_mode && !transfer;
    out.import_cache = local && !transfer;
    // One search at a time, and none while the store is being written.
    out.search = !in.searching && !in.updating && !in.importing;

    const bool word = sends_to_word(in.output_mode);
    const bool cardmirror = copies_for_cardmirror(in.output_mode);
    out.send_to_doc = word && in.selected;
    out.set_doc = word;
    out.copy_cardmirror = cardmirror && in.selected;
    out.queue_add = cardmirror && in.selected;
    out.queue_count = cardmirror && in.queued > 0;
    out.copy_rtf = in.selected;
    out.copy_plain = in.selected;
    out.open_doc = in.selected;
    return out;
}

} // namespace tolvaris
