#pragma once

#include <cstdint>
#include <string>

namespace vortiq {

// The client type that asks for the configurator when the caller passes none.
constexpr int32_t kClientTypeUnset = -1;

// The name a remote login presents for a client type: "Remote Lumipanel 800x600" for the
// viewer, "Configurator" for the configurator, "Service" for a type without its own.
std::string LegacyLoginName(int32_t clientType);

} // namespace vortiq
