#pragma once

// The Windows clipboard sequence number, which the system advances whenever
// any program changes the clipboard. Windows SDK and standard library only,
// so the cross compiler checks this file on every build machine.

#include <cstdint>
#include <optional>

namespace tolvaris {

// Absent when the system cannot say (no window station access).
[[nodiscard]] std::optional<std::uint64_t> windows_clipboard_sequence_number();

} // namespace tolvaris
