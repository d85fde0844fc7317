#pragma once

#include "tools/sim/SimConfig.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vortiq::sim {

// The bytes of a generated program file: byte i is i mod 251. The period is prime, so a
// byte that lands at a wrong offset, or a piece stored twice, does not look right by luck.
std::vector<uint8_t> PatternBytes(size_t size);

// Fills config->fileData from --file or --file-size; leaves it empty when neither was
// given. False with the reason in *error when the file cannot be read or is too large.
bool LoadProgramFile(SimConfig* config, std::string* error);

} // namespace vortiq::sim
