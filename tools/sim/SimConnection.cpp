/*
 * Drives one non-blocking TCP connection for the event loop: poll readiness feeds ReadInput, which
 * appends received bytes to an input buffer and hands them to the current session, and session
 * output queued through Send is written out by Flush. Produce sits between them and asks a
 * streaming session for more output whenever the queue drops below kLowWater. Input and output are
 * vectors with head offsets, so taken or sent bytes are skipped rather than erased at once. The
 * socket value doubles as the liveness flag: Finish sets it to -1, and every path checks it after
 * calling into the session, since a session may close the connection.
 */
#include "tools/sim/SimConnection.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vortiq::sim {

namespace {

// Ids start at 1 and grow by one per connection, so log lines of different connections can be told
// apart.
int NextConnectionId() {
    static int s_nNext = 0;
    return ++s_nNext;
}

} // namespace

CSimConnection::CSimConnection(int fd, CSimLog& log, std::unique_ptr<CSimSession> session)
    : m_hSocket(fd), m_nId(NextConnectionId()), m_log(log), m_pSession(std::move(session)) {}

// Closes the socket only if Finish has not already done so.
CSimConnection::~CSimConnection() {
    if (m_hSocket >= 0) {
        ::close(m_hSocket);
    }
}

void CSimConnection::Start() {
    m_pSession->OnStart(*this);
    Produce();
}

short CSimConnection::WantedEvents() const {
    // While closing, input is no longer polled; POLLOUT is asked for while bytes are queued or the
    // session still has output to make.
    short events = m_bClosing ? 0 : POLLIN;
    if (m_nOutputHead < m_output.size() || (!m_bClosing && m_pSession->WantsToWrite())) {
        events |= POLLOUT;
    }
    return events;
}

std::optional<uint64_t> CSimConnection::Deadline() const {
    // A finished connection reports no deadline, so the loop stops timing it.
    return m_hSocket >= 0 ? m_wakeAt : std::nullopt;
}

void CSimConnection::OnDeadline() {
    m_wakeAt.reset();
    m_pSession->OnTimer(*this);
    if (m_hSocket >= 0) {
        Produce();
    }
}

void CSimConnection::OnEvents(short revents) {
    if ((revents & POLLIN) && !m_bClosing) {
        ReadInput();
    } else if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        // With POLLOUT also set, the error is left to the send in Flush, which reports its errno.
        if (!(revents & POLLOUT)) {
            Finish("peer-gone");
            return;
        }
    }
    if (m_hSocket >= 0) {
        Produce();
    }
}

void CSimConnection::Produce() {
    while (m_hSocket >= 0 && !m_bClosing && QueuedOutput() < kLowWater &&
           m_pSession->WantsToWrite()) {
        // The queue size before and after the call shows whether the session made progress.
        const size_t before = QueuedOutput();
        m_pSession->OnWritable(*this);
        // A session that made nothing this turn waits for the next event instead of
        // being asked again at once.
        if (QueuedOutput() == before) {
            break;
        }
    }
    if (m_hSocket >= 0) {
        Flush();
    }
}

void CSimConnection::ReadInput() {
    uint8_t chunk[kReadChunk];
    const ssize_t count = ::recv(m_hSocket, chunk, sizeof chunk, 0);
    if (count == 0) {
        Finish("peer-closed");
        return;
    }
    if (count < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Finish(std::string("receive-error:") + std::strerror(errno));
        }
        return;
    }
    uint64_t usable = static_cast<uint64_t>(count);
    // Bytes beyond the receive limit are dropped. For example, limit 80, received 75 and a 10-byte
    // read keeps only 5.
    if (m_nReceived + usable > m_nReceiveLimit) {
        usable = m_nReceiveLimit - m_nReceived;
    }
    m_input.insert(m_input.end(), chunk, chunk + usable);
    m_nReceived += usable;
    // Sessions take whole messages only, so the buffer holds at most one capped message
    // and a read's worth more; anything larger means a session failed to take its input.
    if (InputSize() > kMaxPayload + kHeaderSize + kReadChunk) {
        Close("input-overflow");
        return;
    }
    DeliverInput();
    // Reaching the limit exactly also ends the connection, but only after queued output has gone
    // out.
    if (m_hSocket >= 0 && !m_bClosing && m_nReceived >= m_nReceiveLimit) {
        CloseAfterSending("receive-limit");
    }
}

void CSimConnection::DeliverInput() {
    // Loops so that a session switched in during OnInput starts and sees the leftover input at
    // once, not on the next read.
    for (;;) {
        m_pSession->OnInput(*this);
        if (!m_pNextSession || m_hSocket < 0) {
            break;
        }
        m_pSession = std::move(m_pNextSession);
        m_pSession->OnStart(*this);
    }
    // Resets the buffer once every byte has been taken, which avoids any copying.
    if (m_nInputHead > 0 && m_nInputHead == m_input.size()) {
        m_input.clear();
        m_nInputHead = 0;
    }
}

void CSimConnection::Consume(size_t count) {
    // The count is clamped to what is buffered, so the head never passes the end.
    m_nInputHead += count < InputSize() ? count : InputSize();
    // Keep the buffer from creeping forward forever on a long-lived connection.
    if (m_nInputHead > kReadChunk && m_nInputHead * 2 > m_input.size()) {
        m_input.erase(m_input.begin(), m_input.begin() + static_cast<ptrdiff_t>(m_nInputHead));
        m_nInputHead = 0;
    }
}

// The base is the number of bytes the sessions have already taken. For example, received 100 with
// 30 untaken and more=10 gives base 70: the input is cut to 10 untaken bytes, received becomes 80,
// and the limit becomes 80.
void CSimConnection::LimitReceived(uint64_t more) {
    const uint64_t untaken = InputSize();
    const uint64_t base = m_nReceived - untaken;
    if (untaken > more) {
        m_input.resize(m_nInputHead + static_cast<size_t>(more));
        m_nReceived = base + more;
    }
    m_nReceiveLimit = base + more;
}

const uint8_t* CSimConnection::NextFrame(WireHeader* header) {
    if (IsFinished() || InputSize() < kHeaderSize) {
        return nullptr;
    }
    *header = ReadHeader(InputData());
    // The length is checked before waiting for the payload, so an oversized announcement never
    // makes the buffer grow.
    if (header->length > kMaxPayload) {
        LogEvent("oversize", "len=" + std::to_string(header->length));
        Close("oversize");
        return nullptr;
    }
    return InputSize() >= kHeaderSize + header->length ? InputData() : nullptr;
}

void CSimConnection::Send(const std::vector<uint8_t>& bytes) {
    if (m_hSocket < 0 || m_bClosing) {
        return;
    }
    uint64_t count = bytes.size();
    // Using >= means reaching the limit exactly also closes. For example, sent 4, limit 10 and 8
    // bytes queue 6, bringing sent to 10.
    const bool cut = m_nSent + count >= m_nSendLimit;
    if (cut) {
        count = m_nSendLimit - m_nSent;
    }
    m_output.insert(m_output.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(count));
    m_nSent += count;
    if (m_output.size() - m_nOutputHead > kMaxOutput) {
        Close("output-overflow");
        return;
    }
    if (cut) {
        CloseAfterSending("send-limit");
    }
}

void CSimConnection::SendFrame(const std::vector<uint8_t>& frame) {
    LogFrame("send", frame.data(), frame.size());
    Send(frame);
}

void CSimConnection::LogFrame(const char* verb, const uint8_t* frame, size_t size) {
    const WireHeader header = ReadHeader(frame);
    m_log.Line(std::string(Role()) + " " + verb + " code=" + std::to_string(header.code) +
               " qid=" + std::to_string(header.queryId) + " len=" + std::to_string(header.length) +
               " conn=" + std::to_string(m_nId) + " hex=" + CSimLog::Hex(frame, size));
}

void CSimConnection::LogRaw(const char* verb, const uint8_t* data, size_t size) {
    m_log.Line(std::string(Role()) + " " + verb + " len=" + std::to_string(size) +
               " conn=" + std::to_string(m_nId) + " hex=" + CSimLog::Hex(data, size));
}

void CSimConnection::LogEvent(const char* event, const std::string& fields) {
    std::string line = std::string(Role()) + " " + event + " conn=" + std::to_string(m_nId);
    if (!fields.empty()) {
        line += " " + fields;
    }
    m_log.Line(line);
}

void CSimConnection::Flush() {
    while (m_nOutputHead < m_output.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        // A partial send advances the head, and the loop retries.
        const ssize_t count = ::send(m_hSocket, m_output.data() + m_nOutputHead,
                                     m_output.size() - m_nOutputHead, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                return;
            }
            Finish(std::string("send-error:") + std::strerror(errno));
            return;
        }
        m_nOutputHead += static_cast<size_t>(count);
    }
    m_output.clear();
    m_nOutputHead = 0;
    // A pending close completes only once the queue has fully drained.
    if (m_bClosing) {
        Finish(m_strClosingReason);
    }
}

void CSimConnection::Close(const std::string& reason) {
    // Does nothing on an already finished connection, so a second close neither logs again nor
    // touches the socket.
    if (m_hSocket >= 0) {
        Finish(reason);
    }
}

void CSimConnection::CloseAfterSending(const std::string& reason) {
    // The first reason is kept when several limits trigger.
    if (!m_bClosing) {
        m_bClosing = true;
        m_strClosingReason = reason;
    }
}

void CSimConnection::SwitchSession(std::unique_ptr<CSimSession> next) {
    m_pNextSession = std::move(next);
}

void CSimConnection::Finish(const std::string& reason) {
    LogEvent("close", "reason=" + reason);
    ::close(m_hSocket);
    // Setting -1 is what makes IsFinished true and stops every later send, read and produce.
    m_hSocket = -1;
}

} // namespace vortiq::sim
