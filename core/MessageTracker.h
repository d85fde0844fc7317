#pragma once

#include <cstdint>
#include <string>

namespace vortiq {

// Told how far an incoming message on the session socket has come, so a long transfer
// can show its progress while it is still arriving.
class CMessageTracker {
public:
    virtual ~CMessageTracker() = default;
    // Called at every look at a buffered header: the message's code and query ID, the
    // payload bytes buffered so far (may run past the payload when more follows) and
    // the payload length the header announces.
    virtual void OnMessageProgress(uint16_t code, uint16_t queryId, int32_t received,
                                   int32_t length) {
        (void)code;
        (void)queryId;
        (void)received;
        (void)length;
    }
    virtual void OnNotify(std::string text) { (void)text; }
};

} // namespace vortiq
