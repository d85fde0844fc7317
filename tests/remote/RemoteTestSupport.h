#pragma once

// Shared pieces of the remote-access tests: a sink that keeps its lines, a clock that
// runs ahead on every read, the endpoints restored after each test, and the System's
// side of the login exchange.

#include "core/Endpoints.h"
#include "core/StatusSink.h"
#include "platform/Tick.h"
#include "tests/support/ScriptedPeer.h"

#include <atomic>
#include <string>
#include <vector>

namespace vortiq::test {

class RecordingSink : public CStatusSink {
public:
    void OnStatus(std::string text) override { lines.push_back(std::move(text)); }
    std::vector<std::string> lines;
};

// Each read moves the clock on by `step` ms until `budget` ms are used up; then it
// stands still. A budget lets one long wait run out without also expiring the
// connections made after it.
struct SteppingClock {
    static inline std::atomic<uint32_t> now{0};
    static inline std::atomic<uint32_t> step{0};
    static inline std::atomic<uint32_t> budget{0};

    static uint32_t Tick() {
        const uint32_t s = step.load();
        if (budget.load() >= s) {
            budget -= s;
            now += s;
        }
        return now.load();
    }
    // Starts just below the counter's wrap-around, so every wait also proves it
    // measures across it.
    static void Install(uint32_t stepMs, uint32_t budgetMs) {
        now = 0xFFFFFFFFu - 9999u;
        step = stepMs;
        budget = budgetMs;
        SetTickSource(&Tick);
    }
};

// Restores the endpoints and the clock when a test ends.
class EndpointsGuard {
public:
    EndpointsGuard() : m_saved(GetEndpoints()) {}
    ~EndpointsGuard() {
        SetEndpoints(m_saved);
        SetTickSource(nullptr);
    }

private:
    Endpoints m_saved;
};

// A loopback port where nothing listens: connects to it are refused.
inline uint16_t UnusedPort() {
    LoopbackPeer probe;
    return probe.Port();
}

const std::string kOpening = "CONNECTSERVERHOST\r\n\r\n";

// What the System answers. An empty answer makes it hang up instead; silence keeps the
// connection but answers nothing after the challenge request. A script that ends early
// because the launcher gave up sees the launcher close its connection (Dispose(true))
// before the test joins it.
struct SystemScript {
    std::vector<std::vector<uint8_t>> straysBeforeChallenge;
    std::vector<uint8_t> challenge = MakeFrame(15, TextField("Zq81pLw"));
    std::vector<std::vector<uint8_t>> straysBeforeLoginAnswer;
    std::vector<uint8_t> loginAnswer = MakeFrame(28, {});
    std::vector<uint8_t> versionAnswer =
        MakeFrame(8121, Concat({TextField("4.0.1100.0"), Le32(1100)}));
    bool silentAfterChallengeRequest = false;
};

struct SystemRecord {
    std::string opening;
    Frame challengeRequest;
    Frame login;
    Frame versionQuery;
};

inline void WriteAll(LoopbackPeer& peer, const std::vector<std::vector<uint8_t>>& frames) {
    for (const auto& frame : frames) {
        peer.Write(frame);
    }
}

// Plays the System from the opening line to the version answer.
inline void ServeSystem(LoopbackPeer& peer, const SystemScript& script, SystemRecord* record) {
    const std::vector<uint8_t> opening = peer.Read(kOpening.size());
    record->opening.assign(opening.begin(), opening.end());
    record->challengeRequest = ReadFrame(peer);
    if (script.silentAfterChallengeRequest) {
        return;
    }
    WriteAll(peer, script.straysBeforeChallenge);
    if (script.challenge.empty()) {
        peer.CloseConnection();
        return;
    }
    peer.Write(script.challenge);
    record->login = ReadFrame(peer);
    WriteAll(peer, script.straysBeforeLoginAnswer);
    if (script.loginAnswer.empty()) {
        peer.CloseConnection();
        return;
    }
    peer.Write(script.loginAnswer);
    if (script.loginAnswer[2] != 28) {
        return;
    }
    record->versionQuery = ReadFrame(peer);
    if (script.versionAnswer.empty()) {
        peer.CloseConnection();
        return;
    }
    peer.Write(script.versionAnswer);
}

} // namespace vortiq::test
