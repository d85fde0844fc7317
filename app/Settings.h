#pragma once

#include "core/Endpoints.h"

#include <string>

namespace vortiq {

// The settings file beside the program: INI text whose [Endpoints] section names the
// maker's services (keys in the README). Keys that are absent or unusable keep the
// compiled-in values.
inline constexpr const char* kSettingsFileName = "vortiq.ini";

// Reads the endpoints over those already in *endpoints. False, and nothing changed, when
// the file is missing or cannot be read.
bool ReadEndpointSettings(const std::string& path, Endpoints* endpoints);

// The settings file of the program folder put in force for the lower layers.
void ApplySettingsFile();

} // namespace vortiq
