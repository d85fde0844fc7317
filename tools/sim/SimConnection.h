#pragma once

#include "tools/sim/EventLoop.h"
#include "tools/sim/SimLog.h"
#include "tools/sim/SimWire.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vortiq::sim {

class CSimConnection;

// The protocol one role speaks on a connection: a state machine fed with the bytes
// received so far. A session may hand the connection to another (the relay joins it to
// the gateway), which then continues on the same stream.
class CSimSession {
public:
    virtual ~CSimSession() = default;
    // The role's name, which starts every log line of the connection.
    virtual const char* Role() const = 0;
    virtual void OnStart(CSimConnection& connection) { (void)connection; }
    // Consumes every complete unit that stands in the input and leaves the rest.
    virtual void OnInput(CSimConnection& connection) = 0;
    // The time set with CSimConnection::WakeAt has come.
    virtual void OnTimer(CSimConnection& connection) { (void)connection; }
    // True while the session has more output to make now: long answers are made piece by
    // piece as the peer reads, so a large file never sits in memory twice.
    virtual bool WantsToWrite() const { return false; }
    // Called while WantsToWrite() and the connection's queue is below kLowWater; queues
    // some more output.
    virtual void OnWritable(CSimConnection& connection) { (void)connection; }
};

// One accepted TCP connection: non-blocking, buffered both ways, with byte limits that
// let a test cut the stream at a chosen point.
class CSimConnection : public IPollable {
public:
    // Output beyond this means the peer stopped reading; the connection is dropped.
    static constexpr size_t kMaxOutput = 16u << 20;
    static constexpr size_t kReadChunk = 65536;
    // A producing session is asked for more once the queue has drained below this.
    static constexpr size_t kLowWater = 256u << 10;

    CSimConnection(int fd, CSimLog& log, std::unique_ptr<CSimSession> session);
    ~CSimConnection() override;
    CSimConnection(const CSimConnection&) = delete;
    CSimConnection& operator=(const CSimConnection&) = delete;

    void Start();

    int Fd() const override { return m_hSocket; }
    short WantedEvents() const override;
    void OnEvents(short revents) override;
    bool IsFinished() const override { return m_hSocket < 0; }
    std::optional<uint64_t> Deadline() const override;
    void OnDeadline() override;

    int Id() const { return m_nId; }
    CSimLog& Log() { return m_log; }
    const char* Role() const { return m_pSession->Role(); }

    const uint8_t* InputData() const { return m_input.data() + m_nInputHead; }
    size_t InputSize() const { return m_input.size() - m_nInputHead; }
    void Consume(size_t count);
    // The next framed message if it has fully arrived (its header in *header), else
    // nullptr. A header announcing more than kMaxPayload closes the connection at once,
    // before any of that payload is buffered.
    const uint8_t* NextFrame(WireHeader* header);

    // Calls the session's OnTimer once at this time (NowMs base); replaces an earlier wake.
    void WakeAt(uint64_t timeMs) { m_wakeAt = timeMs; }
    size_t QueuedOutput() const { return m_output.size() - m_nOutputHead; }

    // Queues bytes; they go out when the current event has been handled.
    void Send(const std::vector<uint8_t>& bytes);
    // Logs a framed message as "<role> send code= qid= len= conn= hex=" and queues it.
    void SendFrame(const std::vector<uint8_t>& frame);
    void LogFrame(const char* verb, const uint8_t* frame, size_t size);
    // Logs a raw block as "<role> <verb> len= conn= hex=".
    void LogRaw(const char* verb, const uint8_t* data, size_t size);
    // Logs "<role> <event> conn=<id> <fields>".
    void LogEvent(const char* event, const std::string& fields = {});

    // Ends the connection at once; queued output is dropped.
    void Close(const std::string& reason);
    // Stops reading and ends the connection once the queued output is out.
    void CloseAfterSending(const std::string& reason);
    // The next session takes over after the current one returns, and sees the input left.
    void SwitchSession(std::unique_ptr<CSimSession> next);

    // From now on, at most this many more bytes are sent (the connection then closes) or
    // handed to the session (the rest is dropped and the connection closes). Received
    // bytes count from the first one the session has not yet taken.
    void LimitSent(uint64_t more) { m_nSendLimit = m_nSent + more; }
    void LimitReceived(uint64_t more);

private:
    void ReadInput();
    void DeliverInput();
    // Lets a producing session fill the queue up to kLowWater, then sends what it can.
    void Produce();
    void Flush();
    void Finish(const std::string& reason);

    int m_hSocket;
    int m_nId;
    CSimLog& m_log;
    std::unique_ptr<CSimSession> m_pSession;
    std::unique_ptr<CSimSession> m_pNextSession;
    std::vector<uint8_t> m_input;
    size_t m_nInputHead = 0;
    std::vector<uint8_t> m_output;
    size_t m_nOutputHead = 0;
    uint64_t m_nSent = 0;     // bytes queued for sending so far
    uint64_t m_nReceived = 0; // bytes handed to the sessions
    uint64_t m_nSendLimit = UINT64_MAX;
    uint64_t m_nReceiveLimit = UINT64_MAX;
    bool m_bClosing = false;
    std::string m_strClosingReason;
    std::optional<uint64_t> m_wakeAt;
};

} // namespace vortiq::sim
