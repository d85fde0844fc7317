#pragma once

// A System on loopback, played on its own thread: it takes the opening line, then
// answers every framed request with reply(request) until the launcher closes the
// connection. Given a relay reply it first plays the relay server: it takes the 38-byte
// request and sends that reply. What it received is read once it has been joined.

#include "tests/support/ScriptedPeer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vortiq::test {

class ScriptedSystem {
public:
    using Reply = std::function<std::vector<uint8_t>(const Frame&)>;
    static constexpr char kOpeningLine[] = "CONNECTSERVERHOST\r\n\r\n";
    static constexpr size_t kOpeningLineSize = sizeof kOpeningLine - 1;

    static constexpr size_t kRelayRequestSize = 38;

    explicit ScriptedSystem(Reply reply, std::vector<uint8_t> relayReply = {})
        : m_relayReply(std::move(relayReply)),
          m_peer([this, reply = std::move(reply)](LoopbackPeer& peer) { Serve(peer, reply); }) {}

    uint16_t Port() const { return m_peer.Port(); }
    // Waits until the connection ended (or stayed silent for 10 s).
    void Join() { m_peer.Join(); }

    // Valid after Join.
    const std::vector<Frame>& Requests() const { return m_requests; }
    bool SawOpeningLine() const { return m_bOpeningLine; }
    const std::vector<uint8_t>& RelayRequest() const { return m_relayRequest; }
    // True when the launcher closed the connection, false when it went silent.
    bool EndedByClose() const { return m_bClosed; }

private:
    void Serve(LoopbackPeer& peer, const Reply& reply) {
        if (!m_relayReply.empty()) {
            m_relayRequest = peer.Read(kRelayRequestSize, 10000);
            peer.Write(m_relayReply);
        }
        const std::vector<uint8_t> opening = peer.Read(kOpeningLineSize, 10000);
        m_bOpeningLine =
            opening == std::vector<uint8_t>(kOpeningLine, kOpeningLine + kOpeningLineSize);
        if (m_bOpeningLine) {
            for (;;) {
                Frame request = ReadFrame(peer, 10000);
                if (!request.complete) {
                    break;
                }
                const std::vector<uint8_t> answer = reply(request);
                m_requests.push_back(std::move(request));
                if (!answer.empty()) {
                    peer.Write(answer);
                }
            }
        }
        m_bClosed = SawEndOfStream(peer, 0);
    }

    const std::vector<uint8_t> m_relayReply;
    std::vector<uint8_t> m_relayRequest;
    std::vector<Frame> m_requests;
    bool m_bOpeningLine = false;
    bool m_bClosed = false;
    ScriptedPeer m_peer; // last: its thread may use the members above
};

// The answers of a System that knows one challenge: 14 -> 15 with the challenge, 27 ->
// loginAnswer, 8120 -> 8121 with the version; anything else goes unanswered.
inline ScriptedSystem::Reply SystemAnswers(std::string challenge, uint16_t challengeCode = 15,
                                           uint16_t loginAnswer = 28,
                                           std::string version = "4.0.1059.0") {
    return [=](const Frame& request) -> std::vector<uint8_t> {
        switch (request.code) {
        case 14:
            return MakeFrame(challengeCode, TextField(challenge), request.queryId);
        case 27:
            return MakeFrame(loginAnswer, {}, request.queryId);
        case 8120:
            return MakeFrame(8121, Concat({TextField(version), Le32(1)}), request.queryId);
        default:
            return {};
        }
    };
}

} // namespace vortiq::test
