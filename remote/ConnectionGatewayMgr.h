#pragma once

#include "core/SocketKX.h"
#include "core/StatusSink.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vortiq {

// The session with a System reached over the internet: constructing it connects to the
// System's gateway, directly or through the maker's relay; the session then logs in with
// the challenge exchange and reads the System's version. At most one exists, from
// ConnectToGateway to Dispose. Its connection outlives it unless Dispose is told to
// close it, so the logged-in socket can be handed to a client program.
class CConnectionGatewayMgr {
public:
    static constexpr int32_t kSocketTimeoutMs = 30000;
    static constexpr uint32_t kRelayReplyTimeoutMs = 30000;

    // Creates the single session, connects, logs in and reads the version, reporting
    // each step to the sink (which may be null). Fails at once, touching nothing but the
    // existing session's error text, while an earlier session has not been disposed.
    static bool ConnectToGateway(const std::string& systemName, const std::string& password,
                                 const std::string& host, uint16_t port, bool relayFirst,
                                 uint32_t clientType, CStatusSink* sink);
    // Destroys the session, if any; closeConnection false leaves its connection open.
    static void Dispose(bool closeConnection);
    static std::string GetErrorText();
    // Empty, -1 and null unless a session exists and is connected.
    static std::string GetVersionText();
    static int32_t GetVersionNumber();
    static CSocketKX* GetSocket();

    // Connects, directly or through the relay in the order relayFirst asks for.
    CConnectionGatewayMgr(const std::string& systemName, const std::string& host, uint16_t port,
                          bool relayFirst, CStatusSink* sink);
    ~CConnectionGatewayMgr();

    CConnectionGatewayMgr(const CConnectionGatewayMgr&) = delete;
    CConnectionGatewayMgr& operator=(const CConnectionGatewayMgr&) = delete;

    bool GetChallenge(std::string* challenge);
    bool Login(const std::string& loginName, const std::string& password, uint32_t clientType);
    bool GetVersion();
    void SetErrorText(const std::string& text) { m_strError = text; }

    bool IsConnected() const { return m_nConnected != 0; }
    const std::string& ErrorText() const { return m_strError; }
    // The socket of the last attempt that created one, connected or not.
    CSocketKX* Socket() const { return m_pSocket.get(); }

private:
    bool ConnectDirect(const std::string& host, uint16_t port, CStatusSink* sink);
    bool ConnectThroughRelay(const std::string& systemName, uint16_t port, CStatusSink* sink);
    void ReplaceSocket(std::unique_ptr<CSocketKX> socket);
    // Sends a message with no payload; on failure sets "Send failed. <socket error>".
    bool SendRequest(uint16_t code);
    std::string SocketErrorTextOrEmpty() const;

    static std::unique_ptr<CConnectionGatewayMgr> s_pInstance;

    int32_t m_nConnected = 0;
    std::string m_strError;
    std::unique_ptr<CSocketKX> m_pSocket;
    int32_t m_nCloseOnDispose = 0;
    std::string m_strVersion;
    int32_t m_nVersion = -1;
};

} // namespace vortiq
