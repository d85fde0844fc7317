#pragma once

#include "core/SocketKX.h"

#include <cstdint>
#include <initializer_list>

namespace vortiq {

// How long one turn of a wait blocks on the socket (or sleeps, once the socket is
// closed): short enough that every time-out is kept to within a few ms, long enough that
// a silent peer costs next to no CPU.
constexpr int kWaitTurnMs = 5;

// Waits until a message stands in the socket's last-message block (true) or the socket
// is no longer open (false): it closes itself after its silence time-out or a receive
// error.
bool WaitForAnyMessage(CSocketKX& socket);

// Waits until a message with one of `codes` stands in the socket's last-message block
// (true), dropping any other message that arrives first, or until the socket is no
// longer open (false).
bool WaitForMessage(CSocketKX& socket, std::initializer_list<uint16_t> codes);

// Waits up to timeoutMs on the tick counter for any raw bytes (true, taken from the
// socket into its last-message block, not examined). A socket that closes meanwhile
// delivers nothing, so the wait then runs to its end.
bool WaitForRawReply(CSocketKX& socket, uint32_t timeoutMs);

} // namespace vortiq
