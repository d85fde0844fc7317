/*
 * Handles one relay connection. It waits for the whole fixed-size request, checks and logs it, and
 * then acts on the configured relay mode: reply and hand the connection to a fresh gateway
 * session, go quiet while still draining input, or close. m_bRequested records that the request
 * was taken; from then on OnInput only drains.
 */
#include "tools/sim/RelaySession.h"

#include "tools/sim/GatewaySession.h"
#include "tools/sim/SimCipher.h"

#include <algorithm>

namespace vortiq::sim {

void CRelaySession::OnInput(CSimConnection& connection) {
    if (!m_bRequested) {
        // A partial request stays buffered until all kRequestSize bytes have arrived.
        if (connection.InputSize() < kRequestSize) {
            return;
        }
        TakeRequest(connection);
        return;
    }
    // Only a silent relay gets here: it keeps reading so a close is seen, and shows what
    // the peer sent while it waited.
    if (connection.InputSize() > 0) {
        connection.LogRaw("ignored", connection.InputData(), connection.InputSize());
        connection.Consume(connection.InputSize());
    }
}

void CRelaySession::TakeRequest(CSimConnection& connection) {
    const uint8_t* request = connection.InputData();
    // The name is the bytes before the first zero in the 32-byte field; the port is little-endian
    // in bytes 32 and 33, so bb 01 gives 443.
    const uint8_t* nameEnd = std::find(request, request + kNameField, 0);
    const std::string name(request, nameEnd);
    const auto port = static_cast<uint16_t>(request[32] | request[33] << 8);
    const bool legacy = m_config.relayForm == RelayForm::Legacy;
    // ok needs a zero in byte 31 so the name is terminated, zeros in bytes 34 to 37, and port 443
    // for the legacy form; it only goes into the log line.
    const bool ok =
        request[31] == 0 && (!legacy || port == kLegacyPort) &&
        std::all_of(request + 34, request + kRequestSize, [](uint8_t b) { return b == 0; });
    connection.Log().Line("relay recv len=" + std::to_string(kRequestSize) +
                          " conn=" + std::to_string(connection.Id()) + " hex=" +
                          CSimLog::Hex(request, kRequestSize) + " name=" + CSimLog::Token(name) +
                          " port=" + std::to_string(port) + " ok=" + (ok ? "1" : "0"));
    connection.Consume(kRequestSize);
    m_bRequested = true;

    switch (m_config.relayMode) {
    case RelayMode::Answer: {
        std::string challenge;
        const std::vector<uint8_t> reply = Reply(&challenge);
        std::string line = "relay send len=" + std::to_string(reply.size()) +
                           " conn=" + std::to_string(connection.Id()) +
                           " hex=" + CSimLog::Hex(reply.data(), reply.size());
        if (legacy) {
            line += " challenge=" + CSimLog::Token(challenge);
        }
        connection.Log().Line(line);
        connection.Send(reply);
        connection.LogEvent("join");
        // From here the same connection is served by a gateway session built on the same config.
        connection.SwitchSession(std::make_unique<CGatewaySession>(m_config));
        break;
    }
    case RelayMode::Silent:
        // With m_bRequested now set, this drains and logs whatever arrived after the request in
        // the same read.
        OnInput(connection);
        break;
    case RelayMode::Close:
        connection.Close("relay-close");
        break;
    }
}

std::vector<uint8_t> CRelaySession::Reply(std::string* challenge) const {
    if (m_config.relayForm == RelayForm::Gateway) {
        // Gateway form: relay-reply-bytes copies of kReplyByte, 8 when not set.
        return std::vector<uint8_t>(m_config.relayReplyBytes.value_or(kGatewayReplyDefault),
                                    kReplyByte);
    }
    // Up to 32 bytes of text, zero-filled; a 32-byte text leaves no zero, which the
    // launcher must supply itself by overwriting byte 31.
    *challenge = m_config.relayChallenge.value_or(
        m_config.fixedChallenge.value_or(RandomChallenge(m_config.challengeLength)));
    // The text is --relay-challenge, else --challenge, else a random one of challenge-length, cut
    // to kLegacyRelayReply bytes; the reply is then zero-filled or cut to relay-reply-bytes.
    // Example: challenge abc with no reply size gives a, b, c and zeros up to kLegacyRelayReply
    // bytes.
    challenge->resize(std::min(challenge->size(), SimConfig::kLegacyRelayReply));
    std::vector<uint8_t> reply(challenge->begin(), challenge->end());
    reply.resize(m_config.relayReplyBytes.value_or(SimConfig::kLegacyRelayReply), 0);
    return reply;
}

} // namespace vortiq::sim
