#pragma once

#include <cstddef>
#include <string>

namespace vortiq {

// The launcher's switches ("/USER:", "/PASS:", "/DEMO") are looked for in the command
// line as one text, the way the programs that start the launcher write it.

// Values are cut to this many characters.
inline constexpr size_t kMaxSwitchValue = 255;

// The arguments after the program name, joined with one blank each.
std::string JoinCommandLine(int argc, const char* const* argv);

// True when switchText occurs anywhere in the command line (case-sensitive). The value is
// what follows it up to the next "/" or the end, at most kMaxSwitchValue characters,
// without trailing blanks; it is empty when the switch is absent or has no value.
bool FindSwitch(const std::string& commandLine, const std::string& switchText, std::string* value);

// Overwrites, in the process's own argument strings, the value of every occurrence of
// switchText (up to the next "/" or the argument's end) with blanks, so that a password
// given on the command line no longer shows in the process list. Call it once the
// switches have been read.
void HideSwitchValue(int argc, char** argv, const std::string& switchText);

} // namespace vortiq
