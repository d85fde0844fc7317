// The older remote path of the server object: address server, relay, login.

#include "local/LegacyRemotePath.h"

#include "local/AddressHelpers.h"
#include "local/AddressServer.h"
#include "local/KXQuery.h"
#include "local/KXServer.h"
#include "local/LegacyRelay.h"
#include "local/SocketHelpers.h"
#include "platform/SocketError.h"

#include <cstdio>

namespace vortiq {

// Client types 0, 1, 3, 6, 8 and 11 have their own names. Every other value, negatives included,
// presents "Service". For example, 3 gives "Configurator" and 2 gives "Service".
std::string LegacyLoginName(int32_t clientType) {
    switch (clientType) {
    case 0:
        return "Remote Lumipanel 800x600";
    case 1:
        return "Remote Lumipanel 240x320";
    case 3:
        return "Configurator";
    case 6:
        return "Remote Lumipanel 800x480";
    case 8:
        return "Remote Lumipanel 240x240";
    case 11:
        return "iPhone";
    default:
        return "Service";
    }
}

// The direct path comes first: the address server fills m_systemAddress and a challenge. When that
// lookup fails, a relay connection is used instead. When a direct login fails, one relayed attempt
// follows. A login that already went through the relay gets no second try.
bool CKXServer::ConnectByName(const std::string& systemName, const std::string& password,
                              CStatusSink* sink, int32_t clientType) {
    // A local sink stands in when the caller passes none, so every status call below has a target.
    CStatusSink silent;
    CStatusSink& status = sink ? *sink : silent;
    // Ends any earlier session before the lookup overwrites m_systemAddress.
    DisconnectSession();
    std::string challenge;
    SocketHandle relay = kInvalidSocket;
    if (!LookupAddress(status, systemName, &m_systemAddress, &challenge)) {
        // A cancel during the lookup ends the attempt without trying the relay.
        if (!status.CanContinue()) {
            return false;
        }
        relay = ConnectRelay(status, systemName, &challenge);
        if (relay == kInvalidSocket) {
            return false;
        }
    }
    // kClientTypeUnset (-1) becomes 3, which logs in as "Configurator".
    if (clientType == kClientTypeUnset) {
        clientType = 3;
    }
    const std::string loginName = LegacyLoginName(clientType);
    if (ConnectAndLogin(challenge, password, clientType, loginName, status, relay)) {
        return true;
    }
    if (relay != kInvalidSocket) {
        // The relayed connection became the session's: closing the session closes it.
        DisconnectSession();
        return false;
    }
    // Checked before the relay, so a cancelled attempt never opens a second connection.
    if (!status.CanContinue()) {
        return false;
    }
    relay = ConnectRelay(status, systemName, &challenge);
    if (relay == kInvalidSocket) {
        return false;
    }
    if (ConnectAndLogin(challenge, password, clientType, loginName, status, relay)) {
        return true;
    }
    // The relayed connection went with the failed login: the session closed it, so its
    // handle must not be closed again (the number may belong to a newer descriptor).
    DisconnectSession();
    return false;
}

// Connects the session socket, either straight to m_systemAddress or over relaySocket. It then
// asks for the System's challenge and logs in. Without a session socket the relay handle is closed
// here, because nothing else would take it. Once Connect has been given the relay handle, later
// failures leave it to the session socket's Disconnect.
bool CKXServer::ConnectAndLogin(const std::string& challenge, const std::string& password,
                                int32_t clientType, const std::string& loginName, CStatusSink& sink,
                                SocketHandle relaySocket) {
    if (!m_pSessionSocket) {
        if (relaySocket != kInvalidSocket) {
            CloseSocket(relaySocket);
        }
        return false;
    }
    if (relaySocket == kInvalidSocket) {
        // The address bytes are split only to build the status text.
        uint8_t a = 0, b = 0, c = 0, d = 0;
        uint16_t port = 0;
        SplitSocketAddress(m_systemAddress, &a, &b, &c, &d, &port);
        char line[64];
        std::snprintf(line, sizeof line, "Connecting to System at (%d.%d.%d.%d:%d)", a, b, c, d,
                      port);
        sink.OnStatus(line);
        if (!m_pSessionSocket->Connect(m_systemAddress, kInvalidSocket, &sink)) {
            std::snprintf(line, sizeof line,
                          "ERROR: Cannot connect to system at public address (%ld)",
                          static_cast<long>(GetLastSocketError()));
            sink.OnStatus(line);
            return false;
        }
    } else if (!m_pSessionSocket->Connect(m_systemAddress, relaySocket, nullptr)) {
        sink.OnStatus("ERROR: Logging in through Relay Server");
        return false;
    }
    sink.OnStatus("Connected to system, logging in...");
    sink.OnStatus("Getting Challenge String");
    CKXQuery query;
    query.SetTimeout(kRemoteChallengeTimeoutMs);
    CKXMSG request(0, kMsgChallengeRequest);
    CKXMSG* answer = nullptr;
    // A failed or timed-out challenge query drops the connection, so the caller can try again from
    // a closed session.
    if (!query.Ask(&answer, request)) {
        sink.OnStatus("ERROR: Communication error while logging in.");
        m_pSessionSocket->Disconnect();
        return false;
    }
    // The System's own challenge replaces the one that came with its address.
    std::string current = challenge;
    answer->ReadString(&current);
    // A refused login also closes the connection. ConnectByName then decides whether a relayed
    // attempt follows.
    if (!Login(current, password, clientType, loginName)) {
        sink.OnStatus("Connection Actively Refused by Gateway");
        m_pSessionSocket->Disconnect();
        return false;
    }
    sink.OnStatus("Connection to system OK");
    return true;
}

} // namespace vortiq
