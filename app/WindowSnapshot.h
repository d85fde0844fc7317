#pragma once

#include <string>

namespace vortiq {

class CDialog;

inline constexpr int kSnapshotDelayMs = 1000;

// Once the dialog has run for delayMs (painted, a few timer ticks done), writes what it
// shows to path as PNG and closes it as Escape would. A failed write is reported on
// standard error.
void ScheduleSnapshot(CDialog& dialog, const std::string& path, int delayMs = kSnapshotDelayMs);

} // namespace vortiq
