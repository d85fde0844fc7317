/*
 * Opens a TCP connection from a dotted or byte-array address, then exchanges length-framed
 * messages without blocking. Bytes the socket will not take wait in a fixed queue, which
 * FlushQueue drains one chunk at a time and ReceiveMessage tries to drain before reading. Incoming
 * bytes gather between m_nHead and m_nReceived in a growable buffer, and each complete frame is
 * copied to the last-message block that LastMessageView reads. Hard failures go through Close,
 * which records a reason and drops all buffers.
 */
#include "core/SocketKX.h"

#include "platform/SocketError.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace vortiq {
namespace {

std::string Format(const char* format, int code, const char* text) {
    char line[256];
    // snprintf cuts the line at 255 characters, so a long system error text is truncated.
    std::snprintf(line, sizeof line, format, code, text);
    return line;
}

// The number at text[pos] as a C runtime would read it (leading blanks and a sign,
// digits up to the first non-digit, none read as 0), kept to its low 8 bits.
uint8_t ReadOctet(const std::string& text, size_t pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    uint32_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
        ++pos;
    }
    if (negative) {
        // Negation wraps in unsigned arithmetic, so "-1" keeps 255; likewise "300" keeps 300 &
        // 0xFF = 44.
        value = 0u - value;
    }
    return static_cast<uint8_t>(value & 0xFF);
}

} // namespace

CSocketKX::CSocketKX(const uint8_t addressBytes[4], uint16_t port, int32_t timeoutMs) {
    Init(addressBytes, port, timeoutMs);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", m_address[0], m_address[1], m_address[2],
                  m_address[3]);
    m_strAddress = text;
    Connect();
}

CSocketKX::CSocketKX(const std::string& addressText, uint16_t port, int32_t timeoutMs) {
    uint8_t bytes[4] = {};
    size_t pos = 0;
    // Each octet starts just after the previous dot. "1.2.3" fails at the third octet because no
    // dot follows it, giving "Address invalid" with no connection attempt. Text after the fourth
    // number is ignored.
    for (int i = 0; i < 4; ++i) {
        bytes[i] = ReadOctet(addressText, pos);
        if (i == 3) {
            break;
        }
        const size_t dot = addressText.find('.', pos);
        if (dot == std::string::npos) {
            Init(bytes, port, timeoutMs);
            m_strAddress = addressText;
            m_strError = "Address invalid";
            return;
        }
        pos = dot + 1;
    }
    Init(bytes, port, timeoutMs);
    m_strAddress = addressText;
    Connect();
}

void CSocketKX::Init(const uint8_t addressBytes[4], uint16_t port, int32_t timeoutMs) {
    std::memcpy(m_address, addressBytes, 4);
    std::memcpy(&m_nAddress, addressBytes, 4); // first octet first is network order
    m_nPort = port;
    m_nTimeout = timeoutMs;
    m_nLastActivity = GetTickCount32();
    char text[24];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d:%d", m_address[0], m_address[1], m_address[2],
                  m_address[3], port);
    m_strAddressAndPort = text;
}

void CSocketKX::Connect() {
    // On either failure m_bOpen stays false, so later sends and receives return false at once; the
    // cause is left in m_strError.
    m_hSocket = SockCreateStream();
    if (m_hSocket == kInvalidSocket) {
        int code = 0;
        const std::string text = GetSocketError(&code);
        m_strError = Format("Error #%d in socket(): %s", code, text.c_str());
        return;
    }
    if (!SockConnect(m_hSocket, m_nAddress, m_nPort)) {
        int code = 0;
        const std::string text = GetSocketError(&code);
        m_strError = Format("Error #%d in connect(): %s", code, text.c_str());
        SockClose(m_hSocket);
        m_hSocket = kInvalidSocket;
        return;
    }
    m_bOpen = true;
    // Non-blocking mode and no-delay are applied only after connect returns, from the stored flags
    // (both on by default).
    SetBlocking(m_bBlocking);
    SetNoDelay(m_bNoDelay);
    m_bConnected = true;
}

bool CSocketKX::SetBlocking(bool blocking) {
    m_bBlocking = blocking;
    return m_hSocket != kInvalidSocket && SockSetNonBlocking(m_hSocket, !blocking);
}

bool CSocketKX::SetNoDelay(bool noDelay) {
    m_bNoDelay = noDelay;
    return m_hSocket != kInvalidSocket && SockSetNoDelay(m_hSocket, noDelay);
}

void CSocketKX::Close(const char* reason) {
    // The reason is recorded only for a socket that was open, so a second Close keeps the first
    // reason; buffers and send queue are reset either way.
    if (m_bOpen) {
        SockShutdownReceive(m_hSocket);
        SockClose(m_hSocket);
        m_hSocket = kInvalidSocket;
        m_strCloseReason = reason ? reason : "";
    }
    m_bOpen = false;
    m_pReceive.reset();
    m_nReceiveCapacity = 0;
    m_nReceived = 0;
    m_nHead = 0;
    m_pLastMessage.reset();
    m_nLastMessageCapacity = 0;
    m_nLastMessageSize = 0;
    m_nQueued = 0;
}

void CSocketKX::CloseWithSocketError() {
    const std::string text = GetSocketError();
    Close(text.c_str());
}

bool CSocketKX::Enqueue(const uint8_t* data, uint32_t length) {
    // The test is written as a subtraction so it cannot overflow. With 19000 bytes queued, 1500
    // more exceed the 1000 left, and the connection closes.
    if (length > kSendQueueSize - m_nQueued) {
        Close("Cannot Send");
        return false;
    }
    std::memcpy(m_queue + m_nQueued, data, length);
    m_nQueued += length;
    return true;
}

bool CSocketKX::Send(uint32_t length, const void* data, bool queueIfBlocked) {
    if (!m_bOpen) {
        return false;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Bytes still queued go first, or the peer would read the stream out of order.
    if (m_nQueued > 0 && !FlushQueue()) {
        if (!m_bOpen) {
            return false;
        }
        // Queued bytes remain, so the new ones cannot go first. They are queued behind them, or
        // dropped with a true result when queueing is off.
        return queueIfBlocked ? Enqueue(bytes, length) : true;
    }
    const long sent = SockSend(m_hSocket, bytes, length);
    if (sent == static_cast<long>(length)) {
        return true;
    }
    if (sent >= 0) {
        // Taken in part: the rest must follow, whatever the flag, or the frame is cut.
        return Enqueue(bytes + sent, length - static_cast<uint32_t>(sent));
    }
    // A would-block before any byte left is handled like the queued case above; any other error
    // ends the connection.
    if (GetLastSocketError() == kWsaWouldBlock) {
        return queueIfBlocked ? Enqueue(bytes, length) : true;
    }
    Close("Cannot Send");
    return false;
}

bool CSocketKX::Send(CKXMSG& message) {
    const uint8_t* header = message.GetHeader();
    return Send(message.GetTotalSize(), header, message.GetQueueIfBlocked());
}

bool CSocketKX::FlushQueue() {
    if (m_nQueued == 0) {
        return true;
    }
    if (!m_bOpen) {
        return false;
    }
    // Each call sends one chunk of at most 1400 bytes. With 3000 queued, the first two successful
    // calls return false with 1600, then 200, left.
    const uint32_t chunk = std::min(m_nQueued, kFlushChunk);
    const long sent = SockSend(m_hSocket, m_queue, chunk);
    if (sent < 0) {
        if (GetLastSocketError() != kWsaWouldBlock) {
            Close("Cannot Send");
        }
        return false;
    }
    const uint32_t taken = static_cast<uint32_t>(sent);
    std::memmove(m_queue, m_queue + taken, m_nQueued - taken);
    m_nQueued -= taken;
    return m_nQueued == 0;
}

// Makes room for `extra` more bytes behind the buffered ones. Consumed bytes are
// dropped from the front only here, once per network read, not once per message.
bool CSocketKX::GrowReceiveBuffer(uint32_t extra) {
    const uint32_t buffered = m_nReceived - m_nHead;
    if (m_nHead > 0) {
        if (buffered > 0) {
            // For example, with 100 bytes received and 80 taken, the 20 unread bytes move to
            // offset 0; asking for 50 more then needs 70, and a 64-byte buffer grows to 128.
            std::memmove(m_pReceive.get(), m_pReceive.get() + m_nHead, buffered);
        }
        m_nHead = 0;
        m_nReceived = buffered;
    }
    const uint32_t needed = buffered + extra;
    if (needed <= m_nReceiveCapacity) {
        return true;
    }
    const uint32_t capacity = GrowthCapacity(needed);
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[capacity]);
    if (!block) {
        // Close releases the receive buffer too, so after a failed growth nothing is buffered.
        Close("Out of memory");
        return false;
    }
    if (buffered > 0) {
        std::memcpy(block.get(), m_pReceive.get(), buffered);
    }
    m_pReceive = std::move(block);
    m_nReceiveCapacity = capacity;
    return true;
}

// Moves the first `count` buffered bytes into the last-message block.
bool CSocketKX::TakeFront(uint32_t count) {
    // The block only grows, to the next multiple of 64 above count, so a run of small messages
    // reuses one allocation.
    if (count > m_nLastMessageCapacity || !m_pLastMessage) {
        const uint32_t capacity = GrowthCapacity(count);
        // The old contents are about to be overwritten, so nothing is copied.
        m_pLastMessage.reset(new (std::nothrow) uint8_t[capacity]);
        if (!m_pLastMessage) {
            m_nLastMessageCapacity = 0;
            Close("Out of memory");
            return false;
        }
        m_nLastMessageCapacity = capacity;
    }
    if (count > 0) {
        std::memcpy(m_pLastMessage.get(), m_pReceive.get() + m_nHead, count);
    }
    m_nLastMessageSize = count;
    m_nHead += count;
    // Once every buffered byte is taken, both indexes return to zero, so the next read lands at
    // the start without a move.
    if (m_nHead == m_nReceived) {
        m_nHead = 0;
        m_nReceived = 0;
    }
    return true;
}

// Delivers a message that stands whole in the receive buffer. Sets *failed when its
// header announces more than an incoming message may carry.
bool CSocketKX::TakeBufferedMessage(bool* failed) {
    *failed = false;
    const uint32_t buffered = GetBufferedCount();
    if (buffered < CKXMSG::kHeaderSize) {
        return false;
    }
    // The payload length sits at offset 4, after the 16-bit query ID and code.
    const uint32_t length = ReadLE32(m_pReceive.get() + m_nHead + 4);
    // This is checked before the header size is added, so length + 8 below cannot overflow.
    if (length > kMaxIncomingPayload) {
        Close("Input Message too big");
        *failed = true;
        return false;
    }
    // For example, 20 bytes buffered with a length of 16 need 24, so the message waits for more
    // data.
    if (buffered < length + CKXMSG::kHeaderSize) {
        return false;
    }
    if (!TakeFront(length + CKXMSG::kHeaderSize)) {
        *failed = true;
        return false;
    }
    return true;
}

bool CSocketKX::ReceiveMessage() {
    // Nothing is read while queued bytes remain unsent.
    if (!FlushQueue()) {
        return false;
    }
    bool failed = false;
    if (TakeBufferedMessage(&failed)) {
        return true;
    }
    if (failed || !m_bOpen) {
        return false;
    }
    uint32_t announced = 0;
    if (!SockPendingBytes(m_hSocket, &announced)) {
        CloseWithSocketError();
        return false;
    }
    if (announced == 0) {
        // Nothing announced: a one-byte read tells data from a close or a quiet peer.
        uint8_t byte = 0;
        const long got = SockReceive(m_hSocket, &byte, 1);
        if (got == 1) {
            if (!GrowReceiveBuffer(1)) {
                return false;
            }
            m_nLastActivity = GetTickCount32();
            // The byte is kept but no message is delivered on this call; it completes a frame on a
            // later call.
            m_pReceive[m_nReceived++] = byte;
            return false;
        }
        const int error = got < 0 ? GetLastSocketError() : kWsaNoError;
        // The timeout is checked first, so a peer quiet past m_nTimeout closes with "Timeout" even
        // on would-block; a negative m_nTimeout disables it. Otherwise, a zero-byte read or any
        // error other than would-block counts as a close.
        if (m_nTimeout >= 0 && TicksSince(m_nLastActivity) > static_cast<uint32_t>(m_nTimeout)) {
            Close("Timeout");
        } else if (got < 0 && error == kWsaWouldBlock) {
            // nothing yet
        } else {
            Close("Assume socket is closed");
        }
        return false;
    }

    if (!GrowReceiveBuffer(announced)) {
        return false;
    }
    uint8_t* at = m_pReceive.get() + m_nReceived;
    long got = SockReceive(m_hSocket, at, announced);
    if (got < 0) {
        Close("Bad Receive2");
        return false;
    }
    if (got > 0) {
        m_nLastActivity = GetTickCount32();
    }
    uint32_t done = static_cast<uint32_t>(got);
    // A short read is finished by waiting up to 10 ms at a time; the connection closes once 250 ms
    // have passed since the loop began.
    if (done < announced) {
        const Tick started = GetTickCount32();
        while (done < announced) {
            SockWaitReadable(m_hSocket, 10);
            got = SockReceive(m_hSocket, at + done, announced - done);
            if (got > 0) {
                done += static_cast<uint32_t>(got);
            }
            if (TicksSince(started) > kReadCompletionMs) {
                Close("Bad Receive3");
                return false;
            }
        }
    }
    m_nReceived += done;
    // The new bytes now count as buffered, so a message that arrived whole is delivered on this
    // same call.
    if (TakeBufferedMessage(&failed)) {
        return true;
    }
    return false;
}

bool CSocketKX::ReceiveRaw(uint32_t wanted) {
    if (!m_bOpen) {
        return false;
    }
    uint32_t announced = 0;
    if (!SockPendingBytes(m_hSocket, &announced)) {
        CloseWithSocketError();
        return false;
    }
    // Nothing is read until at least wanted bytes are pending (at least one when wanted is 0), so
    // a raw read is never partial.
    if (announced < std::max<uint32_t>(wanted, 1)) {
        return false;
    }
    const uint32_t count = wanted == 0 ? announced : wanted;
    if (!GrowReceiveBuffer(count)) {
        return false;
    }
    const long got = SockReceive(m_hSocket, m_pReceive.get() + m_nReceived, count);
    if (got <= 0) {
        if (got == 0) {
            // A zero-byte read is the peer closing; it is recorded as a connection reset before
            // closing with the socket's error text.
            SetLastSocketError(kWsaConnReset);
        }
        CloseWithSocketError();
        return false;
    }
    const uint32_t read = static_cast<uint32_t>(got);
    m_nReceived += read;
    m_nLastReceived = read;
    return TakeFront(read);
}

bool CSocketKX::WaitForData(int timeoutMs) const {
    if (!m_bOpen) {
        // A closed socket reports true, so a polling caller stops waiting and finds the close on
        // its next receive.
        return true;
    }
    const uint32_t buffered = GetBufferedCount();
    if (buffered >= CKXMSG::kHeaderSize &&
        buffered >= ReadLE32(m_pReceive.get() + m_nHead + 4) + uint64_t{CKXMSG::kHeaderSize}) {
        return true;
    }
    return SockWaitReadable(m_hSocket, timeoutMs);
}

} // namespace vortiq
