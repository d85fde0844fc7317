#pragma once

#include "tools/sim/SimConfig.h"
#include "tools/sim/SimConnection.h"

#include <string>
#include <vector>

namespace vortiq::sim {

// The relay server: takes the 38-byte request naming a System and its gateway port,
// answers and joins the stream to the gateway this simulator plays, so the same
// connection carries the opening line and the login next. The gateway form answers with
// a few bytes that mean nothing; the legacy form (the address server's relay, asked for
// port 443) answers with 32 bytes that carry a challenge text ended by a zero byte.
class CRelaySession : public CSimSession {
public:
    static constexpr size_t kRequestSize = 38;
    static constexpr size_t kNameField = 32;
    // Not zero: a launcher that left the reply unread would take eight zero bytes for an
    // empty message and drop it unseen, while these read as an oversized header and fail.
    static constexpr uint8_t kReplyByte = 0xA5;
    static constexpr size_t kGatewayReplyDefault = 8;
    static constexpr uint16_t kLegacyPort = 443;

    explicit CRelaySession(const SimConfig& config) : m_config(config) {}

    const char* Role() const override { return "relay"; }
    void OnInput(CSimConnection& connection) override;

private:
    void TakeRequest(CSimConnection& connection);
    // The reply of the configured form; *challenge is set for the legacy form.
    std::vector<uint8_t> Reply(std::string* challenge) const;

    const SimConfig& m_config;
    bool m_bRequested = false;
};

} // namespace vortiq::sim
