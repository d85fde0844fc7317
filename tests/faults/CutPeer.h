#pragma once

// A peer that plays its side of an exchange turn by turn (read what the launcher sends,
// answer it) but gives only the first `budget` bytes of all its answers: at the cut it
// hangs up or falls silent. Run once per byte offset, it shows what the launcher does
// when the other side fails at any point of the exchange.

#include "tests/faults/CutClock.h"
#include "tests/support/ScriptedPeer.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

namespace vortiq::test {

enum class CutMode {
    kHangUp, // closes the connection at the cut
    kStall,  // keeps the connection but says nothing more, until the launcher closes
};

inline const char* CutModeName(CutMode mode) {
    return mode == CutMode::kHangUp ? "HangUp" : "Stall";
}

// One turn: the launcher's bytes to read (a raw block of rawSize bytes, or one framed
// message when rawSize is 0), then the answer to them.
struct Turn {
    size_t rawSize = 0;
    uint16_t code = 0; // the request's code, for counting the answer's bytes beforehand
    std::function<std::vector<uint8_t>(const Frame&)> answer;
};

inline Turn RawTurn(size_t size, std::vector<uint8_t> answer = {}) {
    return Turn{size, 0, [answer](const Frame&) { return answer; }};
}
inline Turn FrameTurn(uint16_t code, std::function<std::vector<uint8_t>(const Frame&)> answer) {
    return Turn{0, code, std::move(answer)};
}

// All the bytes the peer answers in a complete exchange.
inline size_t AnswerBytes(const std::vector<Turn>& turns) {
    size_t total = 0;
    for (const Turn& turn : turns) {
        Frame request;
        request.complete = true;
        request.code = turn.code;
        request.queryId = 1;
        total += turn.answer(request).size();
    }
    return total;
}

class CutPeer {
public:
    static constexpr size_t kWhole = std::numeric_limits<size_t>::max();

    // startClock: the cut (or, given the whole budget, the end of the last answer) also
    // starts CutClock, for launchers that only a time-out can release (a hang-up is
    // invisible to some of their waits).
    CutPeer(std::vector<Turn> turns, size_t budget, CutMode mode, bool startClock)
        : m_turns(std::move(turns)), m_nBudget(budget), m_mode(mode), m_bStartClock(startClock),
          m_peer([this](LoopbackPeer& peer) { Serve(peer); }) {}

    uint16_t Port() const { return m_peer.Port(); }
    void Join() { m_peer.Join(); }
    // Valid after Join.
    bool WasCut() const { return m_bCut; }
    bool AnsweredAll() const { return m_bAnsweredAll; }

private:
    void Serve(LoopbackPeer& peer) {
        size_t left = m_nBudget;
        for (const Turn& turn : m_turns) {
            Frame request;
            if (turn.rawSize > 0) {
                if (peer.Read(turn.rawSize, 10000).size() != turn.rawSize) {
                    return;
                }
            } else {
                request = ReadFrame(peer, 10000);
                if (!request.complete) {
                    return;
                }
            }
            const std::vector<uint8_t> answer = turn.answer(request);
            if (answer.size() <= left) {
                peer.Write(answer);
                left -= answer.size();
                continue;
            }
            peer.Write(answer.data(), left);
            Cut(peer);
            return;
        }
        m_bAnsweredAll = true;
        // Everything said: from here on only a time-out can end a wait for more.
        if (m_bStartClock) {
            CutClock::Start();
        }
        DrainUntilClosed(peer);
    }

    // Takes in whatever the launcher still sends, answering nothing, until it closes.
    static void DrainUntilClosed(LoopbackPeer& peer) {
        while (!peer.Read(4096, 20000).empty()) {
        }
    }

    void Cut(LoopbackPeer& peer) {
        m_bCut = true;
        if (m_mode == CutMode::kHangUp) {
            peer.CloseConnection();
        }
        if (m_bStartClock) {
            CutClock::Start();
        }
        if (m_mode == CutMode::kStall) {
            DrainUntilClosed(peer);
        }
    }

    const std::vector<Turn> m_turns;
    const size_t m_nBudget;
    const CutMode m_mode;
    const bool m_bStartClock;
    std::atomic<bool> m_bCut{false};
    std::atomic<bool> m_bAnsweredAll{false};
    ScriptedPeer m_peer; // last: its thread uses the members above
};

} // namespace vortiq::test
