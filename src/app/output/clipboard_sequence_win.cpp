#include "app/output/clipboard_sequence_win.h"

#include <windows.h>

namespace tolvaris {

std::optional<std::uint64_t> windows_clipboard_sequence_number() {
    // Zero means the calling process may not read the clipboard's state.
    const DWORD sequence = GetClipboardSequenceNumber();
    if (sequence == 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(sequence);
}

} // namespace tolvaris
