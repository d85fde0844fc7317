#pragma once

#include "tools/sim/FileTransfer.h"
#include "tools/sim/SimConfig.h"
#include "tools/sim/SimConnection.h"
#include "tools/sim/SimWire.h"

#include <deque>
#include <memory>
#include <string>

namespace vortiq::sim {

// A System's gateway on one connection: the opening line, then framed requests answered
// in order. Every answer carries the request's query ID, so the same session serves a
// gateway connection (query ID 0) and the launcher's local session (the asking query's).
class CGatewaySession : public CSimSession {
public:
    static constexpr char kOpeningLine[] = "CONNECTSERVERHOST\r\n\r\n";
    static constexpr size_t kOpeningLineSize = sizeof kOpeningLine - 1;

    explicit CGatewaySession(const SimConfig& config) : m_config(config) {}

    const char* Role() const override { return "gateway"; }
    void OnStart(CSimConnection& connection) override;
    void OnInput(CSimConnection& connection) override;
    bool WantsToWrite() const override;
    void OnWritable(CSimConnection& connection) override;

private:
    // Answers leave in request order; a file being sent holds back what was asked after
    // it, so no answer can land inside its bytes.
    struct Outgoing {
        std::vector<uint8_t> frame;
        std::unique_ptr<CFileTransfer> transfer;
    };

    bool TakeOpeningLine(CSimConnection& connection);
    void Handle(CSimConnection& connection, const WireHeader& header, const uint8_t* payload);
    void AnswerChallenge(CSimConnection& connection, const WireHeader& header);
    void AnswerLogin(CSimConnection& connection, const WireHeader& header, const uint8_t* payload);
    void AnswerVersion(CSimConnection& connection, const WireHeader& header);
    void AnswerFileRequest(CSimConnection& connection, const WireHeader& header,
                           const uint8_t* payload);
    // Queues the configured stray messages for this request, then the answer.
    void Answer(CSimConnection& connection, const WireHeader& request, CWireWriter& answer);
    void QueueStrays(CSimConnection& connection, const WireHeader& request);
    void Emit(CSimConnection& connection, std::vector<uint8_t> frame);

    const SimConfig& m_config;
    bool m_bOpened = false;
    // The challenge last sent on this connection; a login uses it up.
    std::optional<std::string> m_challenge;
    std::deque<Outgoing> m_queue;
};

} // namespace vortiq::sim
