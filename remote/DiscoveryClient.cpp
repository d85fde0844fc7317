/*
 * Keeps the single client of the discovery service. Connect creates it once, and its constructor
 * opens the socket. RequestGateway then sends the System and service names and reads the answer's
 * address, port and flags into the instance. The static getters hand those values out only while
 * it is connected. A failed connect leaves the unconnected instance in place, so each later
 * Connect reports the same error until Dispose.
 */
#include "remote/DiscoveryClient.h"

#include "core/KXMsg.h"
#include "remote/GatewayWait.h"

namespace vortiq {
namespace {

// A null sink drops the text, so every caller may pass null.
void Report(CStatusSink* sink, std::string text) {
    if (sink) {
        sink->OnStatus(std::move(text));
    }
}

} // namespace

std::unique_ptr<CDiscoveryClient> CDiscoveryClient::s_pInstance;

bool CDiscoveryClient::Connect(const uint8_t address[4], uint16_t port, CStatusSink* sink) {
    // Once a client exists, the address and port of later calls are ignored.
    if (!s_pInstance) {
        Report(sink, "Connecting to Discovery Service...");
        s_pInstance = std::make_unique<CDiscoveryClient>(address, port);
    }
    // A client left over from a failed connect is still unconnected: reusing it must
    // not pass for a connection.
    if (!s_pInstance->IsConnected()) {
        Report(sink, "ERROR: " + s_pInstance->m_strError);
        return false;
    }
    Report(sink, "Connected.");
    return true;
}

bool CDiscoveryClient::RequestGateway(const std::string& systemName, const std::string& serviceName,
                                      const uint8_t address[4], uint16_t port, CStatusSink* sink) {
    if (!Connect(address, port, sink)) {
        return false;
    }
    Report(sink, "Sending GATEWAY remote connection request...");
    CDiscoveryClient& client = *s_pInstance;
    if (!client.SendGatewayRequest(systemName, serviceName)) {
        Report(sink, "ERROR: " + client.m_strError);
        return false;
    }
    Report(sink, "Remote connection authorized.");
    Report(sink, "Found system at " + client.m_strFoundAddress + ":" +
                     std::to_string(client.m_nFoundPort) + ".");
    // A zero port flag is reported as closed; a nonzero relay flag means relay mode.
    if (client.m_nPublicPortOpen == 0) {
        Report(sink, "Public port closed.");
    }
    if (client.m_nRelayMode != 0) {
        Report(sink, "Relay mode is ON.");
    }
    return true;
}

// Destroying the client closes its socket through the destructor.
void CDiscoveryClient::Dispose() {
    s_pInstance.reset();
}

std::string CDiscoveryClient::GetErrorText() {
    return s_pInstance ? s_pInstance->m_strError : std::string("No Instance created");
}

std::string CDiscoveryClient::GetFoundAddress() {
    return s_pInstance && s_pInstance->IsConnected() ? s_pInstance->m_strFoundAddress
                                                     : std::string();
}

uint16_t CDiscoveryClient::GetFoundPort() {
    // kNoPort stands for "no gateway known".
    return s_pInstance && s_pInstance->IsConnected() ? s_pInstance->m_nFoundPort : kNoPort;
}

int32_t CDiscoveryClient::GetRelayMode() {
    return s_pInstance && s_pInstance->IsConnected() ? s_pInstance->m_nRelayMode : 0;
}

CDiscoveryClient::CDiscoveryClient(const uint8_t address[4], uint16_t port)
    : m_pSocket(std::make_unique<CSocketKX>(address, port, kSocketTimeoutMs)) {
    if (m_pSocket->IsConnected()) {
        m_nConnected = 1;
    } else {
        m_strError = "Cannot connect to Discovery Service. " + m_pSocket->GetErrorText();
    }
}

CDiscoveryClient::~CDiscoveryClient() {
    // This client closes its socket on every destruction.
    m_pSocket->Close("Destructor");
}

bool CDiscoveryClient::SendGatewayRequest(const std::string& systemName,
                                          const std::string& serviceName) {
    if (!m_pSocket->IsOpen()) {
        m_strError = "Not connected to Discovery Service. " + m_pSocket->GetErrorText();
        return false;
    }
    CKXMSG request(0, kMsgGatewayRequest, 0, true);
    // The names are written in this order, and a failed write shares the send-failed text.
    if (!request.WriteString(systemName) || !request.WriteString(serviceName) ||
        !m_pSocket->Send(request)) {
        m_strError = "Send failed. " + m_pSocket->GetErrorText();
        return false;
    }
    // Every answer ends the request, so none is awaited in particular.
    if (!WaitForAnyMessage(*m_pSocket)) {
        m_strError = "Communication to Discovery Service failed";
        return false;
    }
    return ReadGatewayAnswer();
}

bool CDiscoveryClient::ReadGatewayAnswer() {
    CKXMSG answer = m_pSocket->LastMessageView();
    const uint16_t code = answer.GetCode();
    if (code == kMsgDiscoveryError) {
        std::string text;
        // The service's own text becomes the error; it is empty when no string can be read.
        answer.ReadString(&text);
        m_strError = text;
        return false;
    }
    if (code != kMsgGatewayAnswer) {
        // The code is shown signed, so 0xFFFF prints as -1.
        m_strError = "Unrecognized response (" + std::to_string(static_cast<int16_t>(code)) + ")";
        return false;
    }
    uint8_t found = 0;
    uint8_t unused = 0;
    std::string address;
    uint16_t port = 0;
    uint8_t portOpen = 0;
    uint8_t relayMode = 0;
    // Answer layout: found flag, a byte read only to reach the address, address text, port,
    // public-port flag, relay flag.
    answer.ReadByte(&found);
    answer.ReadByte(&unused);
    answer.ReadString(&address);
    answer.ReadShort(&port);
    answer.ReadByte(&portOpen);
    answer.ReadByte(&relayMode);
    // Found is checked only after every read, and on 0 the stored results keep their earlier
    // values.
    if (found == 0) {
        m_strError = "Gateway not found";
        return false;
    }
    m_strFoundAddress = address;
    m_nFoundPort = port;
    m_nPublicPortOpen = portOpen;
    m_nRelayMode = relayMode;
    return true;
}

} // namespace vortiq
