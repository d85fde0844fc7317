#pragma once

#include "tools/sim/SimConfig.h"
#include "tools/sim/SimConnection.h"
#include "tools/sim/SimWire.h"

namespace vortiq::sim {

// The maker's discovery service: answers each gateway request (18003) on the connection
// with the configured answer: 18004, 18000 or a message of another code.
class CDiscoverySession : public CSimSession {
public:
    explicit CDiscoverySession(const SimConfig& config) : m_config(config) {}

    const char* Role() const override { return "discovery"; }
    void OnInput(CSimConnection& connection) override;

private:
    void AnswerGatewayRequest(CSimConnection& connection, const WireHeader& header,
                              const uint8_t* payload);

    const SimConfig& m_config;
};

} // namespace vortiq::sim
