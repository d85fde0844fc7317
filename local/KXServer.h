#pragma once

#include "core/KXMsg.h"
#include "core/KXObList.h"
#include "core/StatusSink.h"
#include "local/KXSocket.h"
#include "local/SocketSink.h"
#include "platform/Sockets.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vortiq {

// The local-network server object: it owns the session socket to one System and routes
// every message received there to the sink whose identifier the message's query ID
// names, keeping messages nobody is waiting for aside. One instance per process, reached
// through GetInstance(); it registers itself as sink 0. Nothing is received unless a
// caller pumps: every wait is a loop around Pump on the caller's thread.
class CKXServer : public CSocketSink {
public:
    static constexpr uint16_t kServerSinkId = 0;
    static constexpr uint16_t kLastSinkId = 0x7FFE;
    static constexpr uint32_t kLoginTimeoutMs = 10000;
    static constexpr uint32_t kRemoteChallengeTimeoutMs = 10000;

    // Results of Pump.
    enum : int { kPumpFailed = 0, kPumpIdle = 1, kPumpProgress = 2 };

    // The single instance, made the process-wide one; null while another exists.
    static std::unique_ptr<CKXServer> Create();
    // Null before Create and after the instance is destroyed.
    static CKXServer* GetInstance();

    ~CKXServer() override;

    // 2, 3, ... 0x7FFE, then 1 again: never 0 (this object) nor 0x7FFF.
    uint16_t NextSinkId();
    // Appends the sink unless it is registered already; true when it was added.
    bool RegisterSink(CSocketSink* sink);
    void UnregisterSink(CSocketSink* sink);
    // The whole message through the session socket; false without socket or message.
    bool SendMessage(CKXMSG* message);
    bool IsSessionConnected() const;
    // To the first registered sink with the message's query ID; dropped when none.
    void Dispatch(CKXMSG& message);

    // One step for the exchange with identifier wanted: a message put aside for it is
    // delivered first; otherwise the session socket is read and a complete message is
    // delivered when it is wanted's, or put aside. kPumpProgress when a message was
    // routed or put aside or bytes arrived, kPumpIdle when nothing happened,
    // kPumpFailed when the session is not (or no longer) connected.
    int Pump(uint16_t wanted);
    // The pause between idle pumps: at most maxMs, ended early by incoming data.
    void WaitForTraffic(uint32_t maxMs) const;

    // Closes the session's connection when there is one.
    void DisconnectSession();

    // Null when it could not be allocated: then every exchange fails.
    CKXSocket* GetSessionSocket() const { return m_pSessionSocket.get(); }

    // Session with a System on the local network: connects the session socket (closing
    // an earlier connection first), asks the challenge and logs in as "Local Config"
    // with the stored password. address in network order, port in host order. A failed
    // challenge exchange disconnects; a failed login leaves the connection to the caller.
    bool ConnectLocal(uint32_t address, uint16_t port, int32_t clientType);
    // The challenge login over the session (code 27, answered by 28 within 10,000 ms),
    // carrying the adapter address text and an empty text after the gateway fields.
    bool Login(const std::string& challenge, const std::string& password, int32_t clientType,
               const std::string& loginName);

    // The older remote path: asks the address server where the named System is, connects
    // there directly or through the relay, and logs in. Every step reports a status line
    // to the sink (none: nothing is reported and nobody can cancel).
    bool ConnectByName(const std::string& systemName, const std::string& password,
                       CStatusSink* sink, int32_t clientType);
    // Connects the session socket to the stored System address, or takes relaySocket
    // (already joined to the System) when it is valid, then fetches the System's own
    // challenge and logs in. On failure the session socket is disconnected, which closes
    // relaySocket too: it belongs to the session from the call on.
    bool ConnectAndLogin(const std::string& challenge, const std::string& password,
                         int32_t clientType, const std::string& loginName, CStatusSink& sink,
                         SocketHandle relaySocket);

    // The hardware address text of the first network adapter, sent in every login.
    void SetAdapterAddressText(const std::string& text) { m_strAdapterAddress = text; }
    const std::string& GetAdapterAddressText() const { return m_strAdapterAddress; }
    void SetPassword(const std::string& password) { m_strPassword = password; }
    // The System of the current (or last) session.
    const SocketAddressIn& GetSystemAddress() const { return m_systemAddress; }
    void SetSystemAddress(const SocketAddressIn& address) { m_systemAddress = address; }

    int GetSinkCount() const { return m_sinks.GetCount(); }
    int GetPendingCount() const { return m_pendingMessages.GetCount(); }

private:
    CKXServer();

    std::unique_ptr<CKXSocket> m_pSessionSocket;
    CKXObList m_sinks;           // CSocketSink*, not owned, in registration order
    CKXObList m_pendingMessages; // CKXMSG*, owned, in arrival order
    uint16_t m_nNextSinkId = 1;  // the last identifier handed out
    SocketAddressIn m_systemAddress;
    std::string m_strPassword;
    std::string m_strAdapterAddress;
};

} // namespace vortiq
