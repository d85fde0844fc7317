#include "local/KXSocket.h"

#include "core/KXMsg.h"
#include "local/AddressHelpers.h"
#include "local/SocketHelpers.h"
#include "platform/SocketError.h"
#include "platform/Tick.h"

#include <algorithm>
#include <cstring>

namespace vortiq {
namespace {

constexpr uint32_t kHeaderSize = CKXMSG::kHeaderSize;

// The whole size a header announces, computed wide so that a "negative" length counts as
// huge instead of wrapping round to a small one.
uint64_t AnnouncedSize(const uint8_t* header) {
    return uint64_t{kHeaderSize} + ReadLE32(header + 4);
}

} // namespace

CKXSocket::~CKXSocket() {
    Disconnect();
}

bool CKXSocket::Connect(const SocketAddressIn& address, SocketHandle existing, CStatusSink* sink) {
    if (IsConnected()) {
        Disconnect();
    }
    SocketHandle s = existing;
    if (s == kInvalidSocket) {
        s = SockCreateStream();
        if (s == kInvalidSocket) {
            return false;
        }
        SetNonBlocking(s);
        uint16_t port = 0;
        SplitSocketAddress(address, nullptr, nullptr, nullptr, nullptr, &port);
        // Completes (or not) in the background: only writability says it is up.
        SockConnect(s, address.address, port);
        const Tick start = GetTickCount32();
        for (;;) {
            if (TicksSince(start) > kConnectTimeoutMs) {
                SockClose(s);
                return false;
            }
            if (SockWaitWritable(s, 1)) {
                break;
            }
            SleepMs(kRetryIntervalMs);
            if (sink && !sink->CanContinue()) {
                SockClose(s);
                return false;
            }
        }
    }
    m_hSocket = s;
    SetNonBlocking(m_hSocket);
    // A failed send has already disconnected; the next exchange finds that out.
    SendBlock(kOpeningLineSize, kOpeningLine);
    return true;
}

void CKXSocket::AdoptSocket(SocketHandle handle) {
    if (IsConnected()) {
        CloseSocket(m_hSocket);
        // Bytes of the connection just closed must not be read as the new one's.
        m_nFill = 0;
    }
    m_hSocket = handle;
}

void CKXSocket::Disconnect() {
    if (IsConnected()) {
        CloseSocket(m_hSocket);
        m_hSocket = kInvalidSocket;
    }
    m_nFill = 0;
}

void CKXSocket::CloseAfterHandOver() {
    if (IsConnected()) {
        SockClose(m_hSocket);
        m_hSocket = kInvalidSocket;
    }
    m_nFill = 0;
}

bool CKXSocket::SendBlock(uint32_t length, const void* data) {
    if (!IsConnected()) {
        return false;
    }
    SetLastSocketError(kWsaNoError);
    long sent = SockSend(m_hSocket, data, length);
    if (sent == static_cast<long>(length)) {
        return true;
    }
    if (sent < 0 && GetLastSocketError() == kWsaWouldBlock) {
        const Tick blockedSince = GetTickCount32();
        while (TicksSince(blockedSince) < kSendRetryTimeMs) {
            SleepMs(kRetryIntervalMs);
            sent = SockSend(m_hSocket, data, length);
            if (sent == static_cast<long>(length)) {
                return true;
            }
            if (sent >= 0 || GetLastSocketError() != kWsaWouldBlock) {
                break;
            }
        }
    }
    // A block cut short or refused leaves the stream unusable.
    Disconnect();
    return false;
}

int CKXSocket::Receive() {
    if (m_nFill >= kHeaderSize) {
        const uint32_t length = ReadLE32(m_buffer + 4);
        if (m_pTracker) {
            m_pTracker->OnMessageProgress(ReadLE16(m_buffer + 2), ReadLE16(m_buffer),
                                          static_cast<int32_t>(m_nFill - kHeaderSize),
                                          static_cast<int32_t>(length));
        }
        const uint64_t total = AnnouncedSize(m_buffer);
        if (total > kMaxMessageSize) {
            Disconnect();
            return kFailed;
        }
        if (m_nFill >= total) {
            return kComplete;
        }
    }
    if (!IsConnected()) {
        return kFailed;
    }
    uint32_t pending = 0;
    if (!GetPendingBytes(m_hSocket, &pending)) {
        Disconnect();
        return kFailed;
    }
    if (pending == 0) {
        return kNothing;
    }
    const uint32_t room = kBufferSize - m_nFill;
    const long got = SockReceive(m_hSocket, m_buffer + m_nFill, std::min(pending, room));
    if (got < 0) {
        Disconnect();
        return kFailed;
    }
    m_nFill += static_cast<uint32_t>(got);
    return kProgress;
}

void CKXSocket::DiscardMessage(const uint8_t* message, uint32_t size) {
    (void)message; // always the front of the buffer
    if (m_nFill < size) {
        Disconnect();
        return;
    }
    std::memmove(m_buffer, m_buffer + size, m_nFill - size);
    m_nFill -= size;
}

bool CKXSocket::HasCompleteMessage() const {
    return m_nFill >= kHeaderSize && m_nFill >= AnnouncedSize(m_buffer);
}

void CKXSocket::WaitForData(uint32_t timeoutMs) const {
    if (!IsConnected() || HasCompleteMessage()) {
        return;
    }
    if (!SockWaitReadable(m_hSocket, static_cast<int>(timeoutMs))) {
        return;
    }
    uint32_t pending = 0;
    if (SockPendingBytes(m_hSocket, &pending) && pending > 0) {
        return;
    }
    // Readable with nothing to read: the peer has closed (or an error waits), which
    // Receive leaves to the next send to find. Sleep the interval out instead of
    // spinning on a socket that stays readable.
    SleepMs(timeoutMs);
}

} // namespace vortiq
