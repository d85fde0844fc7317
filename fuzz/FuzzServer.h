#pragma once

// The server object for one fuzz input, and the probe that tells the clock when its
// session can receive nothing more.

#include "core/KXMsg.h"
#include "fuzz/FuzzSupport.h"
#include "local/KXServer.h"
#include "local/KXSocket.h"

#include <cstdint>
#include <memory>

namespace vortiq::fuzz {

// For the clock, with the peer done: FuzzClock::kDrained when the session of the server
// object has no byte waiting in the kernel, no whole message buffered and no message put
// aside (every wait from here on can only end by its time-out), the count of messages put
// aside when only those are left, else FuzzClock::kBusy.
inline int SessionState() {
    CKXServer* server = CKXServer::GetInstance();
    CKXSocket* socket = server ? server->GetSessionSocket() : nullptr;
    if (!socket || !socket->IsConnected() || PendingOn(socket->GetHandle()) > 0) {
        return FuzzClock::kBusy;
    }
    const uint32_t buffered = socket->GetBufferedCount();
    if (buffered >= CKXMSG::kHeaderSize &&
        buffered >= uint64_t{CKXMSG::kHeaderSize} + ReadLE32(socket->TakeMessage() + 4)) {
        return FuzzClock::kBusy;
    }
    return server->GetPendingCount();
}

// The server object, made once for the whole run (a new one per input would cost the
// page faults of its 2 MB receive buffer every time) and brought back to the state of a
// new one before each input: no session, nothing put aside, and identifiers handed out
// from the start again, so that the same input always meets the same query IDs.
inline CKXServer& FreshServer() {
    static std::unique_ptr<CKXServer> server = CKXServer::Create();
    if (!server) {
        std::abort();
    }
    server->DisconnectSession();
    // Without a session, a pump only hands out what was put aside for that identifier.
    for (uint32_t id = 0; id <= 0xFFFF && server->GetPendingCount() > 0; ++id) {
        while (server->Pump(static_cast<uint16_t>(id)) == CKXServer::kPumpProgress) {
        }
    }
    // The identifiers run round to 1; the next one handed out is then 2, as in a new one.
    while (server->NextSinkId() != 1) {
    }
    return *server;
}

} // namespace vortiq::fuzz
