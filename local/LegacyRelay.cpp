/*
 * Reaches a System through the relay server. ConnectRelay connects to the relay host, sends the
 * relay request for the named System, and polls until a whole fixed-size reply is waiting. The
 * reply's text up to its first zero byte becomes the challenge, and the socket is returned still
 * open for the session. On any failure the socket is closed and invalid is returned.
 */
#include "local/LegacyRelay.h"

#include "core/Endpoints.h"
#include "local/AddressServer.h"
#include "local/SocketHelpers.h"
#include "platform/Tick.h"
#include "remote/GatewayWire.h"

#include <algorithm>

namespace vortiq {

std::string LegacyRelayChallenge(const uint8_t (&reply)[kLegacyRelayReplySize]) {
    // The search stops before the last byte, so the challenge never includes it: a reply with no
    // zero byte yields kLegacyRelayReplySize - 1 characters.
    const uint8_t* last = reply + kLegacyRelayReplySize - 1;
    return std::string(reply, std::find(reply, last, uint8_t{0}));
}

SocketHandle ConnectRelay(CStatusSink& sink, const std::string& systemName,
                          std::string* challenge) {
    sink.OnStatus("Connecting to Relay Server...");
    const Endpoints& endpoints = GetEndpoints();
    const SocketHandle s = ConnectToHost(endpoints.relayHost, endpoints.relayPort);
    if (s == kInvalidSocket) {
        sink.OnStatus("ERROR: Cannot connect to RelayServer");
        return kInvalidSocket;
    }
    sink.OnStatus("Connected to RelayServer, Getting Challenge");
    const RelayRequest request = BuildRelayRequest(systemName, kLegacyRelayGatewayPort);
    if (SockSend(s, request.data(), request.size()) != static_cast<long>(request.size())) {
        sink.OnStatus("ERROR: Can't send connection message");
        CloseSocket(s);
        return kInvalidSocket;
    }
    sink.OnStatus("Waiting for response from relay server...");
    bool stop = false;
    const Tick start = GetTickCount32();
    while (!stop && TicksSince(start) < kLegacyRelayWaitMs) {
        // A reply already waiting is still taken in the turn that noted the stop.
        stop = !sink.CanContinue();
        uint32_t pending = 0;
        if (!GetPendingBytes(s, &pending)) {
            stop = true;
        } else if (pending >= kLegacyRelayReplySize) {
            uint8_t reply[kLegacyRelayReplySize] = {};
            if (SockReceive(s, reply, sizeof reply) == static_cast<long>(sizeof reply)) {
                *challenge = LegacyRelayChallenge(reply);
                return s;
            }
            stop = true;
        }
        // A plain sleep: a part of the reply already waiting would end any readiness
        // wait at once.
        if (!stop) {
            SleepMs(kLegacyRelayPollMs);
        }
    }
    sink.OnStatus("ERROR: Could not connect to system via Relay Server");
    CloseSocket(s);
    return kInvalidSocket;
}

} // namespace vortiq
