#pragma once

#include "core/KXMsg.h"
#include "core/StatusSink.h"
#include "local/SocketSink.h"

#include <cstdint>
#include <memory>

namespace vortiq {

// One request and its answer over the server object's session: the request goes out
// with this query's identifier as its query ID, and the wait pumps the session until
// the answer routed back carries the request's code + 1, or the time-out passes.
class CKXQuery : public CSocketSink {
public:
    static constexpr uint32_t kDefaultTimeoutMs = 5000;
    // The longest pause between two looks at an idle session.
    static constexpr uint32_t kIdleWaitMs = 25;

    CKXQuery() = default;
    ~CKXQuery() override;

    void SetTimeout(uint32_t timeoutMs) { m_nTimeout = timeoutMs; }

    // Registers the query and sends the request (needed during the call only). False,
    // sending nothing, when the session is not connected or the send failed.
    bool Send(CKXMSG& request);
    // Waits for the answer. False on time-out, a lost connection, the status sink
    // asking to stop, or an answer of the wrong code. On success *answer points to the
    // answer, which the query keeps until its next Ask or its destruction.
    bool Wait(CKXMSG** answer, CStatusSink* sink = nullptr);
    // Forgets any earlier answer, then Send and Wait without a status sink.
    bool Ask(CKXMSG** answer, CKXMSG& request);

    // Takes the first message routed here as the answer, whatever its code.
    void OnMessage(CKXMSG& message) override;

private:
    uint32_t m_nTimeout = kDefaultTimeoutMs;
    bool m_bWaiting = false;
    std::unique_ptr<CKXMSG> m_pAnswer;
    uint16_t m_nExpectedCode = 0;
    bool m_bSent = false;
};

} // namespace vortiq
