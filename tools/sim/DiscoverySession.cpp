/*
 * Plays the discovery service on a framed connection. OnInput drains every complete frame, logs
 * it, answers gateway requests and consumes it; frames of other codes are only logged. The answer
 * follows the configured DiscoveryAnswer, and a request whose payload is not exactly two texts is
 * logged with ok=0 and left unanswered.
 */
#include "tools/sim/DiscoverySession.h"

namespace vortiq::sim {

namespace {

constexpr uint16_t kDiscoveryError = 18000;
constexpr uint16_t kGatewayRequest = 18003;
constexpr uint16_t kGatewayAnswer = 18004;

} // namespace

void CDiscoverySession::OnInput(CSimConnection& connection) {
    WireHeader header;
    // NextFrame gives null until a whole frame is buffered, so a partial frame waits for later
    // input; Consume after each frame moves on to the next.
    while (const uint8_t* frame = connection.NextFrame(&header)) {
        const size_t total = kHeaderSize + header.length;
        connection.LogFrame("recv", frame, total);
        if (header.code == kGatewayRequest) {
            AnswerGatewayRequest(connection, header, frame + kHeaderSize);
        }
        connection.Consume(total);
    }
}

void CDiscoverySession::AnswerGatewayRequest(CSimConnection& connection, const WireHeader& header,
                                             const uint8_t* payload) {
    CWireReader reader(payload, header.length);
    const std::string system = reader.Text();
    const std::string service = reader.Text();
    // AtEnd makes trailing bytes after the two texts count as malformed, as well as a short
    // payload.
    const bool ok = reader.Ok() && reader.AtEnd();
    connection.LogEvent("request", "system=" + CSimLog::Token(system) + " service=" +
                                       CSimLog::Token(service) + " ok=" + (ok ? "1" : "0"));
    // A malformed request gets no answer, so the launcher's fault shows as a failed lookup
    // and not as a success the test might not look behind.
    if (!ok || m_config.discoveryAnswer == DiscoveryAnswer::Silent) {
        return;
    }
    switch (m_config.discoveryAnswer) {
    case DiscoveryAnswer::Found:
    case DiscoveryAnswer::NotFound: {
        CWireWriter answer(header.queryId, kGatewayAnswer);
        // Found and NotFound share one layout: the found flag, the unused flag, the address text
        // (empty when unset), the port short (0 when unset), then the port-open and relay flags.
        // NotFound differs only in the first byte being 0.
        answer.Byte(m_config.discoveryAnswer == DiscoveryAnswer::Found ? 1 : 0)
            .Byte(m_config.unusedFlag)
            .Text(m_config.foundAddress.value_or(""))
            .Short(m_config.foundPort.value_or(0))
            .Byte(m_config.portOpen)
            .Byte(m_config.relayFlag);
        connection.SendFrame(answer.Frame());
        break;
    }
    case DiscoveryAnswer::Error: {
        CWireWriter answer(header.queryId, kDiscoveryError);
        answer.Text(m_config.discoveryErrorText);
        connection.SendFrame(answer.Frame());
        break;
    }
    case DiscoveryAnswer::OtherCode:
        // A bare header with no payload, echoing the request's query id under the configured code.
        connection.SendFrame(CWireWriter(header.queryId, m_config.discoveryOtherCode).Frame());
        break;
    // Silent has already returned above; this case only keeps the switch covering every value.
    case DiscoveryAnswer::Silent:
        break;
    }
}

} // namespace vortiq::sim
