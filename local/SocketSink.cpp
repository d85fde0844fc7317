/*
 * Each sink takes an identifier from the server object when built and leaves the server's routing
 * when destroyed. The default handlers ignore their input.
 */
#include "local/SocketSink.h"

#include "local/KXServer.h"

namespace vortiq {

CSocketSink::CSocketSink() {
    CKXServer* server = CKXServer::GetInstance();
    m_nSinkId = server ? server->NextSinkId() : kNoSinkId;
}

CSocketSink::CSocketSink(uint16_t sinkId) : m_nSinkId(sinkId) {}

CSocketSink::~CSocketSink() {
    if (CKXServer* server = CKXServer::GetInstance()) {
        server->UnregisterSink(this);
    }
}

void CSocketSink::OnMessage(CKXMSG& message) {
    (void)message;
}

void CSocketSink::OnConnectionChange(bool connected) {
    (void)connected;
}

} // namespace vortiq
