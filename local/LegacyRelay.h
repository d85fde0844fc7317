#pragma once

#include "core/StatusSink.h"
#include "platform/Sockets.h"

#include <cstdint>
#include <string>

namespace vortiq {

// The relay server's older form: it joins a connection to the named System's gateway and
// answers with 32 bytes that carry a challenge.
constexpr uint16_t kLegacyRelayGatewayPort = 443;
constexpr uint32_t kLegacyRelayReplySize = 32;
constexpr uint32_t kLegacyRelayWaitMs = 10000;
constexpr uint32_t kLegacyRelayPollMs = 25;

// The challenge of a reply: its text up to the first zero byte, the last byte never
// counting.
std::string LegacyRelayChallenge(const uint8_t (&reply)[kLegacyRelayReplySize]);

// A connection to systemName through the relay server of the endpoint settings, with the
// reply's challenge; invalid (closed) when the relay cannot be reached, refuses the
// request or does not answer in full within 10,000 ms. The sink's CanContinue ends the
// wait at its next turn.
SocketHandle ConnectRelay(CStatusSink& sink, const std::string& systemName, std::string* challenge);

} // namespace vortiq
