/*
 * Runs every pollable in a single ppoll() loop. Each round, Sweep moves newly added objects in and
 * destroys finished ones, a pollfd list is built in the same order as m_pollables, and the wait
 * lasts until input arrives or the earliest deadline passes; then events and due deadlines are
 * dispatched. Stop signals only set a flag that the loop condition reads, and the constructor's
 * blocking together with ppoll's mask lets them arrive only during the wait.
 */
#include "tools/sim/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>

namespace vortiq::sim {

namespace {

// Set only by the handler: the number of the last stop signal, 0 while running.
volatile sig_atomic_t g_nStopSignal = 0;

void OnStopSignal(int signal) {
    g_nStopSignal = signal;
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

uint64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: tv_sec 5 and tv_nsec 250000000 give 5250 ms.
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

CEventLoop::CEventLoop() {
    // Blocked everywhere but in ppoll(), so a signal can never slip in between the check of
    // the flag and the wait.
    const sigset_t stop = StopSignals();
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A peer that goes away while we write must end its connection, not the simulator.
    std::signal(SIGPIPE, SIG_IGN);
}

CEventLoop::~CEventLoop() = default;

void CEventLoop::Add(std::unique_ptr<IPollable> pollable) {
    m_added.push_back(std::move(pollable));
}

void CEventLoop::Sweep() {
    for (auto& added : m_added) {
        m_pollables.push_back(std::move(added));
    }
    m_added.clear();
    // Finished objects are destroyed here, between rounds, never while a handler runs.
    std::erase_if(m_pollables, [](const auto& pollable) { return pollable->IsFinished(); });
}

std::optional<uint64_t> CEventLoop::NextDeadline() const {
    std::optional<uint64_t> earliest;
    for (const auto& pollable : m_pollables) {
        const auto deadline = pollable->Deadline();
        if (deadline && (!earliest || *deadline < *earliest)) {
            earliest = deadline;
        }
    }
    return earliest;
}

void CEventLoop::RunDueDeadlines() {
    const uint64_t now = NowMs();
    for (size_t i = 0; i < m_pollables.size(); ++i) {
        const auto deadline = m_pollables[i]->Deadline();
        // Objects finished by an earlier handler in this pass are skipped; a deadline that has
        // passed runs again every round until the object moves or clears it.
        if (deadline && *deadline <= now && !m_pollables[i]->IsFinished()) {
            m_pollables[i]->OnDeadline();
        }
    }
}

int CEventLoop::Run() {
    sigset_t waitMask;
    // The wait mask is the current mask minus the stop signals, so they are unblocked only while
    // ppoll waits.
    sigprocmask(SIG_SETMASK, nullptr, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);

    std::vector<pollfd> fds;
    while (g_nStopSignal == 0) {
        Sweep();
        fds.clear();
        for (const auto& pollable : m_pollables) {
            fds.push_back(pollfd{pollable->Fd(), pollable->WantedEvents(), 0});
        }
        timespec timeout{};
        const auto deadline = NextDeadline();
        if (deadline) {
            const uint64_t now = NowMs();
            // A deadline already passed gives a zero timeout, so ppoll only polls; a deadline of
            // 1200 with now at 1000 waits 200 ms, as tv_sec 0 and tv_nsec 200000000.
            const uint64_t wait = *deadline > now ? *deadline - now : 0;
            timeout.tv_sec = static_cast<time_t>(wait / 1000);
            timeout.tv_nsec = static_cast<long>(wait % 1000) * 1000000L;
        }
        const int ready = ppoll(fds.data(), fds.size(), deadline ? &timeout : nullptr, &waitMask);
        if (ready < 0) {
            // EINTR is how a stop signal ends the wait; the loop condition then sees the flag and
            // returns it.
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        // Objects added meanwhile wait in m_added, so the indexes stay valid.
        for (size_t i = 0; i < fds.size(); ++i) {
            // fds[i] matches m_pollables[i] because fds was built from m_pollables in order and
            // Sweep does not run before this dispatch.
            if (fds[i].revents != 0 && !m_pollables[i]->IsFinished()) {
                m_pollables[i]->OnEvents(fds[i].revents);
            }
        }
        RunDueDeadlines();
    }
    return g_nStopSignal;
}

} // namespace vortiq::sim
