/*
 * Carries one request and its answer through the process-wide server object. Send registers the
 * query as a sink and stamps the request with its sink identifier. Wait then pumps the session for
 * that identifier until OnMessage, called from Dispatch, stores a clone of the message and clears
 * m_bWaiting. Only an answer whose code is the request's plus one counts.
 */
#include "local/KXQuery.h"

#include "local/KXServer.h"
#include "platform/Tick.h"

namespace vortiq {
namespace {

void Leave(CSocketSink* sink) {
    if (CKXServer* server = CKXServer::GetInstance()) {
        server->UnregisterSink(sink);
    }
}

} // namespace

// Keeps a destroyed query out of dispatch; there is nothing to do once the server is gone.
CKXQuery::~CKXQuery() {
    Leave(this);
}

bool CKXQuery::Send(CKXMSG& request) {
    CKXServer* server = CKXServer::GetInstance();
    if (!server || !server->IsSessionConnected()) {
        return false;
    }
    server->RegisterSink(this);
    m_bWaiting = true;
    request.SetQueryId(GetSinkId());
    if (!server->SendMessage(&request)) {
        server->UnregisterSink(this);
        return false;
    }
    // A request of code 27 expects 28.
    m_nExpectedCode = static_cast<uint16_t>(request.GetCode() + 1);
    m_bSent = true;
    return true;
}

bool CKXQuery::Wait(CKXMSG** answer, CStatusSink* sink) {
    CKXServer* server = CKXServer::GetInstance();
    if (!m_bSent || !server) {
        return false;
    }
    const Tick start = GetTickCount32();
    // An answer kept from an earlier Wait, with no Ask since, is handed out again from its start.
    if (m_pAnswer) {
        // A held answer of the wrong code has already failed one wait; it must not pass
        // a second one.
        if (m_pAnswer->GetCode() != m_nExpectedCode) {
            return false;
        }
        m_pAnswer->Rewind();
        *answer = m_pAnswer.get();
        return true;
    }
    m_bWaiting = true;
    for (;;) {
        if (TicksSince(start) >= m_nTimeout) {
            m_bWaiting = false;
            server->UnregisterSink(this);
            return false;
        }
        if (sink && !sink->CanContinue()) {
            server->UnregisterSink(this);
            return false;
        }
        if (!m_bWaiting) {
            break;
        }
        const int pumped = server->Pump(GetSinkId());
        if (pumped == CKXServer::kPumpFailed) {
            server->UnregisterSink(this);
            m_bWaiting = false;
            return false;
        }
        if (pumped == CKXServer::kPumpIdle) {
            server->WaitForTraffic(kIdleWaitMs);
        }
    }
    server->UnregisterSink(this);
    m_bWaiting = false;
    if (!m_pAnswer || m_pAnswer->GetCode() != m_nExpectedCode) {
        return false;
    }
    *answer = m_pAnswer.get();
    return true;
}

bool CKXQuery::Ask(CKXMSG** answer, CKXMSG& request) {
    // Without this, Wait would hand back the previous exchange's answer.
    m_pAnswer.reset();
    if (!Send(request)) {
        return false;
    }
    return Wait(answer, nullptr);
}

void CKXQuery::OnMessage(CKXMSG& message) {
    // Null when memory ran out; the wait then fails like one without an answer.
    m_pAnswer = message.Clone();
    m_bWaiting = false;
    // Dispatch returns right after calling OnMessage, so leaving the sink list here does not
    // disturb its walk.
    Leave(this);
}

} // namespace vortiq
