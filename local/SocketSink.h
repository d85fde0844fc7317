#pragma once

#include <cstdint>

namespace vortiq {

class CKXMSG;

// Base of every object that receives messages routed by the server object. A message
// reaches the registered sink whose identifier equals the message's query ID.
class CSocketSink {
public:
    // Never handed out; also what a sink gets when no server object exists.
    static constexpr uint16_t kNoSinkId = 0x7FFF;

    // Takes the server object's next identifier.
    CSocketSink();
    explicit CSocketSink(uint16_t sinkId);
    // Leaves the router, so a sink destroyed while registered is never called again.
    virtual ~CSocketSink();

    CSocketSink(const CSocketSink&) = delete;
    CSocketSink& operator=(const CSocketSink&) = delete;

    // A routed message. It may be a view into the receive buffer that is reused once
    // this returns: a sink that keeps a message keeps a copy.
    virtual void OnMessage(CKXMSG& message);
    virtual void OnConnectionChange(bool connected);

    uint16_t GetSinkId() const { return static_cast<uint16_t>(m_nSinkId); }

protected:
    uint32_t m_nSinkId;
};

} // namespace vortiq
