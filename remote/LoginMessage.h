#pragma once

#include "core/KXMsg.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vortiq {

// Client types put into every login.
constexpr uint32_t kClientViewer = 0;
constexpr uint32_t kClientConfigurator = 3;

using CipherBlock = std::array<uint8_t, 16>;

// The answer to a login challenge: the first 16 bytes of the zero-padded challenge,
// enciphered with AES-128 under the first 16 bytes of the zero-padded password.
CipherBlock EncipherChallenge(const std::string& challenge, const std::string& password);

// The login message (code 27, query ID 0): 344, the client type, the login name, 16, the
// enciphered challenge, 2, then each extra text in order (the local session adds its
// adapter address and an empty text). Null only when memory cannot be had.
std::unique_ptr<CKXMSG> BuildLoginMessage(uint32_t clientType, const std::string& loginName,
                                          const std::string& challenge, const std::string& password,
                                          const std::vector<std::string>& extraTexts = {});

} // namespace vortiq
