#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vortiq::sim {

// Milliseconds of the monotonic clock: the time base of every deadline in the loop.
uint64_t NowMs();

// Something the loop watches: a listener, a connection, a datagram socket, the control input.
class IPollable {
public:
    virtual ~IPollable() = default;
    virtual int Fd() const = 0;
    // poll() events wanted now (POLLIN, plus POLLOUT while output waits).
    virtual short WantedEvents() const = 0;
    virtual void OnEvents(short revents) = 0;
    // Once true, the loop destroys the object before its next poll().
    virtual bool IsFinished() const = 0;
    // When OnDeadline is due (NowMs time base); none while nothing is timed. The loop
    // never waits past the earliest deadline of its objects.
    virtual std::optional<uint64_t> Deadline() const { return std::nullopt; }
    virtual void OnDeadline() {}
};

// One thread, one poll(): every peer the simulator plays is a pollable owned here, so no
// role can block another and an idle simulator uses no CPU. SIGTERM and SIGINT are only
// delivered inside the wait, which makes stopping race-free.
class CEventLoop {
public:
    CEventLoop();
    ~CEventLoop();
    CEventLoop(const CEventLoop&) = delete;
    CEventLoop& operator=(const CEventLoop&) = delete;

    // Safe to call from inside OnEvents; the new object is watched from the next round.
    void Add(std::unique_ptr<IPollable> pollable);

    // Runs until a stop signal arrives; returns its number, or -1 when waiting fails.
    int Run();

private:
    void Sweep();
    // The earliest deadline of the watched objects, if any.
    std::optional<uint64_t> NextDeadline() const;
    void RunDueDeadlines();

    std::vector<std::unique_ptr<IPollable>> m_pollables;
    std::vector<std::unique_ptr<IPollable>> m_added;
};

} // namespace vortiq::sim
