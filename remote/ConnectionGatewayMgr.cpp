/*
 * Holds the single gateway session. ConnectToGateway creates it, and its constructor opens a
 * socket directly or through the relay, trying the other route when the first fails, then sends
 * the opening line. The session then asks for a challenge, answers it with the login message and
 * asks for the version, each step waiting on the socket for its reply codes. Each failure stores
 * its text in m_strError, which the sink and the static getters pass on. The instance stays in
 * place after any outcome until Dispose, whose flag decides whether the destructor closes the
 * socket.
 */
#include "remote/ConnectionGatewayMgr.h"

#include "core/Endpoints.h"
#include "core/KXMsg.h"
#include "platform/Sockets.h"
#include "remote/GatewayWait.h"
#include "remote/GatewayWire.h"
#include "remote/LoginMessage.h"

#include <cstdio>
#include <cstring>

namespace vortiq {
namespace {

// A null sink drops the text, so every caller may pass null.
void Report(CStatusSink* sink, std::string text) {
    if (sink) {
        sink->OnStatus(std::move(text));
    }
}

// "Cannot connect" and "timed out" give "Cannot connect. timed out"; an empty reason still leaves
// "Cannot connect. ".
std::string Joined(const std::string& what, const std::string& why) {
    return what + ". " + why;
}

} // namespace

std::unique_ptr<CConnectionGatewayMgr> CConnectionGatewayMgr::s_pInstance;

bool CConnectionGatewayMgr::ConnectToGateway(const std::string& systemName,
                                             const std::string& password, const std::string& host,
                                             uint16_t port, bool relayFirst, uint32_t clientType,
                                             CStatusSink* sink) {
    // An instance left by a failed attempt also blocks here, so callers must Dispose after every
    // result before connecting again.
    if (s_pInstance) {
        s_pInstance->SetErrorText("Previous instance of CConnectionGatewayMgr is not disposed");
        return false;
    }
    // Construction makes the whole connection attempt; failure shows only as IsConnected false
    // with the error text set.
    s_pInstance = std::make_unique<CConnectionGatewayMgr>(systemName, host, port, relayFirst, sink);
    CConnectionGatewayMgr& session = *s_pInstance;
    if (!session.IsConnected()) {
        Report(sink, "ERROR: " + session.m_strError);
        return false;
    }
    Report(sink, "Connected to System, logging in...");
    // Login runs only on a connected socket, and the version query only after an accepted login.
    if (!session.Login(systemName, password, clientType)) {
        Report(sink, "ERROR: " + session.m_strError);
        return false;
    }
    Report(sink, "Connection to System OK.");
    Report(sink, "Getting Version Information...");
    if (!session.GetVersion()) {
        Report(sink, "ERROR: " + session.m_strError);
        return false;
    }
    Report(sink, "Remote System Version is: " + session.m_strVersion + ".");
    return true;
}

void CConnectionGatewayMgr::Dispose(bool closeConnection) {
    if (s_pInstance) {
        // The flag is set just before reset so that the destructor sees it; false keeps the socket
        // open for whoever took it from GetSocket.
        s_pInstance->m_nCloseOnDispose = closeConnection ? 1 : 0;
        s_pInstance.reset();
    }
}

std::string CConnectionGatewayMgr::GetErrorText() {
    return s_pInstance ? s_pInstance->m_strError : std::string("No Instance created");
}

std::string CConnectionGatewayMgr::GetVersionText() {
    return s_pInstance && s_pInstance->IsConnected() ? s_pInstance->m_strVersion : std::string();
}

int32_t CConnectionGatewayMgr::GetVersionNumber() {
    return s_pInstance && s_pInstance->IsConnected() ? s_pInstance->m_nVersion : -1;
}

CSocketKX* CConnectionGatewayMgr::GetSocket() {
    return s_pInstance && s_pInstance->IsConnected() ? s_pInstance->m_pSocket.get() : nullptr;
}

CConnectionGatewayMgr::CConnectionGatewayMgr(const std::string& systemName, const std::string& host,
                                             uint16_t port, bool relayFirst, CStatusSink* sink) {
    bool connected;
    // relayFirst true tries the relay and then the direct route, and false the reverse; each
    // attempt replaces the socket, so m_pSocket holds the last one made.
    if (relayFirst) {
        connected = ConnectThroughRelay(systemName, port, sink);
        if (!connected) {
            Report(sink, "Relay connection failed.");
            connected = ConnectDirect(host, port, sink);
        }
    } else {
        connected = ConnectDirect(host, port, sink);
        if (!connected) {
            Report(sink, "Direct connection failed.");
            connected = ConnectThroughRelay(systemName, port, sink);
        }
    }
    if (!connected) {
        // The reason comes from whichever socket was made last, and is empty when neither route
        // got as far as making one.
        m_strError = Joined("Cannot connect", SocketErrorTextOrEmpty());
        return;
    }
    // The opening line precedes every framed message on both routes; on the relay route it follows
    // the relay's reply.
    m_pSocket->Send(static_cast<uint32_t>(kOpeningLine.size()), kOpeningLine.data(), true);
    m_nConnected = 1;
}

CConnectionGatewayMgr::~CConnectionGatewayMgr() {
    // The flag is 1 only after Dispose(true), so any other end leaves the connection open.
    if (m_nCloseOnDispose == 1 && m_pSocket) {
        m_pSocket->Close("Destructor");
    }
}

// The previous attempt's socket is closed before the new one takes its place, so a failed relay
// attempt is not left open while the direct route is tried.
void CConnectionGatewayMgr::ReplaceSocket(std::unique_ptr<CSocketKX> socket) {
    if (m_pSocket) {
        m_pSocket->Close("Destructor");
    }
    m_pSocket = std::move(socket);
}

std::string CConnectionGatewayMgr::SocketErrorTextOrEmpty() const {
    return m_pSocket ? m_pSocket->GetErrorText() : std::string();
}

bool CConnectionGatewayMgr::ConnectDirect(const std::string& host, uint16_t port,
                                          CStatusSink* sink) {
    Report(sink, "Connecting to System at " + host + ":" + std::to_string(port) + "...");
    ReplaceSocket(std::make_unique<CSocketKX>(host, port, kSocketTimeoutMs));
    return m_pSocket->IsConnected();
}

bool CConnectionGatewayMgr::ConnectThroughRelay(const std::string& systemName, uint16_t port,
                                                CStatusSink* sink) {
    const Endpoints& endpoints = GetEndpoints();
    uint32_t relayAddress = 0;
    // A failed lookup returns before any socket is made, leaving m_pSocket as the earlier attempt
    // left it.
    if (!SockResolveHost(endpoints.relayHost, &relayAddress)) {
        return false;
    }
    uint8_t bytes[4];
    std::memcpy(bytes, &relayAddress, 4); // network order: first octet first
    char line[80];
    std::snprintf(line, sizeof line, "Connecting to Relay Server at %d.%d.%d.%d:%d...", bytes[0],
                  bytes[1], bytes[2], bytes[3], endpoints.relayPort);
    Report(sink, line);
    ReplaceSocket(std::make_unique<CSocketKX>(bytes, endpoints.relayPort, kSocketTimeoutMs));
    if (!m_pSocket->IsConnected() || !m_pSocket->IsOpen()) {
        return false;
    }
    Report(sink, "Connected to Relay Server.");
    Report(sink, "Requesting Gateway connection...");
    // The request names the gateway's port, not the relay's.
    const RelayRequest request = BuildRelayRequest(systemName, port);
    if (!m_pSocket->Send(static_cast<uint32_t>(request.size()), request.data(), true)) {
        return false;
    }
    // Any reply bytes count as the relay's consent and are not examined; silence until the
    // time-out fails the route.
    return WaitForRawReply(*m_pSocket, kRelayReplyTimeoutMs);
}

bool CConnectionGatewayMgr::SendRequest(uint16_t code) {
    // Query ID 0 and no payload.
    CKXMSG request(0, code, 0, true);
    if (!m_pSocket || !m_pSocket->Send(request)) {
        m_strError = Joined("Send failed", SocketErrorTextOrEmpty());
        return false;
    }
    return true;
}

bool CConnectionGatewayMgr::GetChallenge(std::string* challenge) {
    if (!SendRequest(kMsgChallengeRequest)) {
        return false;
    }
    if (!WaitForMessage(*m_pSocket, {kMsgChallenge})) {
        m_strError = "Communication to Gateway failed";
        return false;
    }
    CKXMSG answer = m_pSocket->LastMessageView();
    if (!answer.ReadString(challenge)) {
        m_strError = "Can't get Challenge String";
        return false;
    }
    return true;
}

bool CConnectionGatewayMgr::Login(const std::string& loginName, const std::string& password,
                                  uint32_t clientType) {
    // Login checks the socket itself because it can also be called directly.
    if (!m_pSocket || !m_pSocket->IsOpen()) {
        m_strError = Joined("Not connected", SocketErrorTextOrEmpty());
        return false;
    }
    std::string challenge;
    if (!GetChallenge(&challenge)) {
        return false;
    }
    const std::unique_ptr<CKXMSG> login =
        BuildLoginMessage(clientType, loginName, challenge, password);
    // A null message and a failed send share this error text.
    if (!login || !m_pSocket->Send(*login)) {
        m_strError = Joined("Send failed", m_pSocket->GetErrorText());
        return false;
    }
    if (!WaitForMessage(*m_pSocket, {kMsgLoginAccepted, kMsgLoginRejected})) {
        m_strError = "Communication to Gateway failed";
        return false;
    }
    // Either code ends the wait; only the rejection fails.
    if (m_pSocket->LastMessageView().GetCode() == kMsgLoginRejected) {
        m_strError = "Login rejected by Gateway";
        return false;
    }
    return true;
}

bool CConnectionGatewayMgr::GetVersion() {
    if (!SendRequest(kMsgVersionQuery)) {
        return false;
    }
    if (!WaitForMessage(*m_pSocket, {kMsgVersionAnswer})) {
        m_strError = "Communication to Gateway failed";
        return false;
    }
    CKXMSG answer = m_pSocket->LastMessageView();
    // Success rests on the text alone; the number that follows is read into m_nVersion without
    // affecting the result.
    if (!answer.ReadString(&m_strVersion)) {
        m_strError = "Can't get Version Info";
        return false;
    }
    answer.ReadLong(&m_nVersion);
    return true;
}

} // namespace vortiq
