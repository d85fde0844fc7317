#pragma once

namespace vortiq {

// Demonstration mode ("/DEMO"): the launcher talks only to a System on this computer and
// the main window locks its login fields. Set once at start-up, read everywhere.
bool IsDemoMode();
void SetDemoMode(bool on);

} // namespace vortiq
