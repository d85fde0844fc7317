#pragma once

#include "core/MessageTracker.h"
#include "core/StatusSink.h"
#include "platform/Sockets.h"

#include <cstdint>

namespace vortiq {

// The stream connection of the local-network server object to one System. Incoming bytes
// gather in one fixed 2,000,000-byte buffer where complete messages are read in place;
// blocks are sent whole with a bounded retry. Every fault ends the connection, which
// callers see as a false or 0 result. About 2 MB large: create it on the heap.
class CKXSocket {
public:
    static constexpr uint32_t kBufferSize = 2000000;
    // Header and payload of the largest message accepted: one byte less than the buffer.
    static constexpr uint32_t kMaxMessageSize = kBufferSize - 1;
    static constexpr uint32_t kConnectTimeoutMs = 10000;
    static constexpr uint32_t kSendRetryTimeMs = 5000;
    static constexpr uint32_t kRetryIntervalMs = 50;
    static constexpr char kOpeningLine[] = "CONNECTSERVERHOST\r\n\r\n";
    static constexpr uint32_t kOpeningLineSize = sizeof kOpeningLine - 1;

    // Results of Receive.
    enum : int { kFailed = 0, kNothing = 1, kProgress = 2, kComplete = 3 };

    CKXSocket() = default;
    virtual ~CKXSocket();

    CKXSocket(const CKXSocket&) = delete;
    CKXSocket& operator=(const CKXSocket&) = delete;

    bool IsConnected() const { return m_hSocket != kInvalidSocket; }
    SocketHandle GetHandle() const { return m_hSocket; }

    // Without an existing socket, connects to address, waiting up to 10,000 ms and
    // asking the status sink (when given) whether to go on; with one, takes it as
    // already connected. Then sends the opening line. A connection still open is
    // closed first.
    bool Connect(const SocketAddressIn& address, SocketHandle existing, CStatusSink* sink);
    // Takes over a connection made elsewhere as it is: no opening line, same blocking mode.
    void AdoptSocket(SocketHandle handle);
    // Closes the connection (when open) and drops every buffered byte.
    void Disconnect();
    // Closes this process's handle only, for a connection handed over to a client that
    // now shares it: a shutdown would end the connection for the client too.
    void CloseAfterHandOver();

    // True when the whole block went out, retrying a blocked send every 50 ms for up to
    // 5000 ms; anything else ends the connection.
    bool SendBlock(uint32_t length, const void* data);

    // kComplete when a whole message stands at the front of the buffer, kProgress when
    // bytes were read, kNothing when none were waiting, kFailed when not connected or
    // the connection was ended by a fault (a header announcing more than the limit
    // among them). Never waits.
    int Receive();
    // The complete message at the front (header then payload), valid until its discard.
    const uint8_t* TakeMessage() const { return m_buffer; }
    // Removes the front message of size bytes (header included).
    void DiscardMessage(const uint8_t* message, uint32_t size);

    void SetMessageTracker(CMessageTracker* tracker) { m_pTracker = tracker; }
    CMessageTracker* GetMessageTracker() const { return m_pTracker; }
    uint32_t GetBufferedCount() const { return m_nFill; }

    // Blocks at most timeoutMs, ending as soon as Receive has something new to find, so
    // a polling loop takes an answer the moment it arrives without spinning.
    void WaitForData(uint32_t timeoutMs) const;

private:
    bool HasCompleteMessage() const;

    SocketHandle m_hSocket = kInvalidSocket;
    uint8_t m_buffer[kBufferSize];
    uint32_t m_nFill = 0;
    CMessageTracker* m_pTracker = nullptr;
};

} // namespace vortiq
