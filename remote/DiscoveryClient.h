#pragma once

#include "core/SocketKX.h"
#include "core/StatusSink.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vortiq {

// Client of the maker's discovery service, which tells the public address and port of a
// named System's gateway and whether it is to be reached through the relay. At most one
// exists, from Connect to Dispose.
class CDiscoveryClient {
public:
    static constexpr int32_t kSocketTimeoutMs = 30000;
    static constexpr uint16_t kNoPort = 0xFFFF;

    // Creates the single client and connects it; an existing connected client is reused.
    static bool Connect(const uint8_t address[4], uint16_t port, CStatusSink* sink);
    // Connects when needed, then asks for the named System's gateway.
    static bool RequestGateway(const std::string& systemName, const std::string& serviceName,
                               const uint8_t address[4], uint16_t port, CStatusSink* sink);
    static void Dispose();
    static std::string GetErrorText();
    // Empty, 0xFFFF and 0 unless a client exists and is connected.
    static std::string GetFoundAddress();
    static uint16_t GetFoundPort();
    static int32_t GetRelayMode();

    CDiscoveryClient(const uint8_t address[4], uint16_t port);
    ~CDiscoveryClient();

    CDiscoveryClient(const CDiscoveryClient&) = delete;
    CDiscoveryClient& operator=(const CDiscoveryClient&) = delete;

    bool SendGatewayRequest(const std::string& systemName, const std::string& serviceName);
    void SetErrorText(const std::string& text) { m_strError = text; }

    bool IsConnected() const { return m_nConnected != 0; }
    const std::string& ErrorText() const { return m_strError; }
    int32_t GetPublicPortOpen() const { return m_nPublicPortOpen; }

private:
    bool ReadGatewayAnswer();

    static std::unique_ptr<CDiscoveryClient> s_pInstance;

    int32_t m_nConnected = 0;
    std::string m_strError;
    std::unique_ptr<CSocketKX> m_pSocket;
    std::string m_strFoundAddress;
    uint16_t m_nFoundPort = kNoPort;
    int32_t m_nPublicPortOpen = 0;
    int32_t m_nRelayMode = 0;
};

} // namespace vortiq
