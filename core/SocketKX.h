#pragma once

#include "core/KXMsg.h"
#include "platform/Sockets.h"
#include "platform/Tick.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vortiq {

// The TCP connection to a gateway. It connects (blocking), then runs non-blocking with
// TCP_NODELAY: sends go out at once or into a bounded queue, and the incoming byte
// stream is cut into messages. Every call returns at once; a caller waits by polling.
// Destroying the object never ends the connection, so a logged-in connection can be
// handed to another owner; Close ends it.
class CSocketKX {
public:
    static constexpr uint32_t kMaxIncomingPayload = 500000;
    static constexpr uint32_t kSendQueueSize = 20000;
    static constexpr uint32_t kFlushChunk = 1400;
    static constexpr uint32_t kReadCompletionMs = 250;

    CSocketKX(const uint8_t addressBytes[4], uint16_t port, int32_t timeoutMs);
    CSocketKX(const std::string& addressText, uint16_t port, int32_t timeoutMs);
    virtual ~CSocketKX() = default;

    CSocketKX(const CSocketKX&) = delete;
    CSocketKX& operator=(const CSocketKX&) = delete;

    // True when all n bytes were sent or queued; a would-block with queueIfBlocked false
    // drops them and still reports true.
    bool Send(uint32_t length, const void* data, bool queueIfBlocked);
    bool Send(CKXMSG& message);
    // True when a complete message now stands in the last-message block.
    bool ReceiveMessage();
    // True when a block of bytes (wanted; 0 = all readable now) stands in the
    // last-message block; its size is GetLastReceivedCount().
    bool ReceiveRaw(uint32_t wanted);
    // True when the send queue is empty after the call.
    bool FlushQueue();
    void Close(const char* reason);

    // Waits at most timeoutMs until a receive may have something to deliver: bytes or
    // a close arrived, or a whole message is already buffered. Lets a polling caller
    // sleep instead of spinning a core.
    bool WaitForData(int timeoutMs) const;

    std::string GetErrorText() const { return m_strError; }
    void SetErrorText(const std::string& text) { m_strError = text; }
    bool SetBlocking(bool blocking);
    bool SetNoDelay(bool noDelay);

    SocketHandle GetSocket() const { return m_hSocket; }
    bool IsOpen() const { return m_bOpen; }
    bool IsConnected() const { return m_bConnected; }
    const uint8_t* GetLastMessage() const { return m_pLastMessage.get(); }
    // Bytes of the last message (header and payload) or of the last raw block.
    uint32_t GetLastMessageSize() const { return m_nLastMessageSize; }
    uint32_t GetLastReceivedCount() const { return m_nLastReceived; }
    // A view over the last message; valid until the next receive call.
    CKXMSG LastMessageView() const { return CKXMSG(m_pLastMessage.get(), m_nLastMessageSize); }

    const std::string& GetAddressText() const { return m_strAddress; }
    const std::string& GetAddressAndPortText() const { return m_strAddressAndPort; }
    uint32_t GetAddress() const { return m_nAddress; }
    uint16_t GetPort() const { return m_nPort; }
    uint32_t GetQueuedCount() const { return m_nQueued; }
    uint32_t GetBufferedCount() const { return m_nReceived - m_nHead; }
    // Why the socket last closed itself ("Timeout", "Cannot Send", ...); empty while
    // open. Only for diagnostics: owners report failures in their own words.
    const std::string& GetCloseReason() const { return m_strCloseReason; }

private:
    void Init(const uint8_t addressBytes[4], uint16_t port, int32_t timeoutMs);
    void Connect();
    bool GrowReceiveBuffer(uint32_t extra);
    bool TakeMessage(uint32_t total);
    bool TakeBufferedMessage(bool* failed);
    bool TakeFront(uint32_t count);
    bool Enqueue(const uint8_t* data, uint32_t length);
    void CloseWithSocketError();

    SocketHandle m_hSocket = kInvalidSocket;
    bool m_bConnected = false;
    std::string m_strError;
    int32_t m_nTimeout = 30000;
    uint32_t m_nAddress = 0;
    uint8_t m_address[4] = {};
    uint16_t m_nPort = 0;
    std::string m_strAddress;
    std::string m_strAddressAndPort;
    bool m_bOpen = false;
    bool m_bBlocking = false;
    bool m_bNoDelay = true;
    Tick m_nLastActivity = 0;
    std::unique_ptr<uint8_t[]> m_pReceive;
    uint32_t m_nReceiveCapacity = 0;
    uint32_t m_nReceived = 0; // end of the buffered bytes
    uint32_t m_nHead = 0;     // start of the bytes not yet taken
    std::unique_ptr<uint8_t[]> m_pLastMessage;
    uint32_t m_nLastMessageCapacity = 0;
    uint32_t m_nLastMessageSize = 0;
    uint32_t m_nLastReceived = 0;
    uint8_t m_queue[kSendQueueSize];
    uint32_t m_nQueued = 0;
    std::string m_strCloseReason;
};

// Buffer capacity for `needed` bytes: the smallest multiple of 64 strictly above it.
inline uint32_t GrowthCapacity(uint32_t needed) {
    return (needed / 64 + 1) * 64;
}

} // namespace vortiq
