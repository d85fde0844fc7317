/*
 * Keeps the one server object of the process and routes session messages to registered sinks by
 * query ID. Create records the instance in g_pServer, which GetInstance returns and the destructor
 * clears. The constructor registers the object itself as sink 0. Pump reads the session socket for
 * one waiting exchange: it dispatches that exchange's message at once and clones any other into
 * the pending list. A later Pump for that other identifier finds it there first.
 */
#include "local/KXServer.h"

#include <new>

namespace vortiq {
namespace {

CKXServer* g_pServer = nullptr;

} // namespace

std::unique_ptr<CKXServer> CKXServer::Create() {
    if (g_pServer) {
        return nullptr;
    }
    // A failed allocation returns null and records no instance.
    std::unique_ptr<CKXServer> server(new (std::nothrow) CKXServer());
    if (server) {
        g_pServer = server.get();
    }
    return server;
}

CKXServer* CKXServer::GetInstance() {
    return g_pServer;
}

CKXServer::CKXServer() : CSocketSink(kServerSinkId) {
    // Large; without it the object still stands, and every exchange simply fails.
    m_pSessionSocket.reset(new (std::nothrow) CKXSocket());
    RegisterSink(this);
}

CKXServer::~CKXServer() {
    // Sinks that outlive the server must not reach into it while it is torn down.
    if (g_pServer == this) {
        g_pServer = nullptr;
    }
    m_pSessionSocket.reset();
    m_sinks.Remove(static_cast<CSocketSink*>(this));
    while (!m_pendingMessages.IsEmpty()) {
        delete static_cast<CKXMSG*>(m_pendingMessages.RemoveHead());
    }
    m_sinks.RemoveAll();
}

uint16_t CKXServer::NextSinkId() {
    // m_nNextSinkId starts at 1, so the first call gives 2; after 0x7FFE the next call gives 1.
    if (m_nNextSinkId >= kLastSinkId) {
        m_nNextSinkId = 1;
    } else {
        ++m_nNextSinkId;
    }
    return m_nNextSinkId;
}

bool CKXServer::RegisterSink(CSocketSink* sink) {
    if (!sink || m_sinks.Find(sink)) {
        return false;
    }
    return m_sinks.AddTail(sink) != nullptr;
}

void CKXServer::UnregisterSink(CSocketSink* sink) {
    m_sinks.Remove(sink);
}

bool CKXServer::SendMessage(CKXMSG* message) {
    if (!m_pSessionSocket || !message) {
        return false;
    }
    const uint8_t* bytes = message->GetHeader();
    return m_pSessionSocket->SendBlock(message->GetTotalSize(), bytes);
}

bool CKXServer::IsSessionConnected() const {
    return m_pSessionSocket && m_pSessionSocket->IsConnected();
}

void CKXServer::Dispatch(CKXMSG& message) {
    for (CKXObList::Position at = m_sinks.GetHeadPosition(); at;) {
        CSocketSink* sink = static_cast<CSocketSink*>(m_sinks.GetNext(at));
        if (sink->GetSinkId() == message.GetQueryId()) {
            sink->OnMessage(message);
            return;
        }
    }
}

int CKXServer::Pump(uint16_t wanted) {
    for (CKXObList::Position at = m_pendingMessages.GetHeadPosition(); at;) {
        const CKXObList::Position current = at;
        CKXMSG* message = static_cast<CKXMSG*>(m_pendingMessages.GetNext(at));
        if (message->GetQueryId() == wanted) {
            m_pendingMessages.RemoveAt(current);
            const std::unique_ptr<CKXMSG> owned(message);
            Dispatch(*owned);
            return kPumpProgress;
        }
    }
    if (!IsSessionConnected()) {
        return kPumpFailed;
    }
    const int received = m_pSessionSocket->Receive();
    if (received != CKXSocket::kComplete) {
        // Returns the socket's own result. kFailed, kNothing and kProgress are 0, 1 and 2, the
        // same values as kPumpFailed, kPumpIdle and kPumpProgress.
        return received;
    }
    const uint8_t* front = m_pSessionSocket->TakeMessage();
    // The length field at offset 4 counts the payload only; a length of 12 makes the message
    // kHeaderSize + 12 bytes.
    const uint32_t size = CKXMSG::kHeaderSize + ReadLE32(front + 4);
    // view reads the bytes in the socket buffer, so it must be dispatched or cloned before the
    // discard below removes them.
    CKXMSG view(front, size);
    if (view.GetQueryId() == wanted) {
        Dispatch(view);
    } else if (std::unique_ptr<CKXMSG> copy = view.Clone()) {
        if (m_pendingMessages.AddTail(copy.get())) {
            copy.release(); // the pending list owns it now
        }
    }
    m_pSessionSocket->DiscardMessage(front, size);
    return kPumpProgress;
}

void CKXServer::DisconnectSession() {
    if (m_pSessionSocket) {
        m_pSessionSocket->Disconnect();
    }
}

void CKXServer::WaitForTraffic(uint32_t maxMs) const {
    if (m_pSessionSocket) {
        m_pSessionSocket->WaitForData(maxMs);
    }
}

} // namespace vortiq
