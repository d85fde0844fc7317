#pragma once

#include <string>

namespace vortiq {

// The full path of the running program (/proc/self/exe); empty when it cannot be read.
std::string GetModuleFileName();

// The folder that holds the program's own files (saved logins, address file, client
// store): $VORTIQ_HOME when set, else the folder of the program file, without a trailing
// separator (empty when the path has none).
std::string GetProgramFolder();

// folder + "/" + name.
std::string JoinPath(const std::string& folder, const std::string& name);

} // namespace vortiq
