#pragma once

// A loopback peer that plays its side of an exchange on its own thread, for code under
// test that blocks the test's thread until the whole exchange is over. The script gets
// the accepted connection; what it saw is read by the test after Join().

#include "tests/support/LoopbackPeer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vortiq::test {

class ScriptedPeer {
public:
    using Script = std::function<void(LoopbackPeer&)>;

    explicit ScriptedPeer(Script script)
        : m_thread([this, script = std::move(script)] {
              if (m_peer.Accept()) {
                  script(m_peer);
              }
          }) {}
    ~ScriptedPeer() { Join(); }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    uint16_t Port() const { return m_peer.Port(); }
    void Join() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    // The connection, for the test's own use once the script has ended.
    LoopbackPeer& Peer() { return m_peer; }

private:
    LoopbackPeer m_peer;
    std::thread m_thread;
};

// Wire bytes of the System protocol, written out by hand so that the tests check the
// format itself rather than the message class's idea of it.
inline std::vector<uint8_t> Le16(uint16_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}
inline std::vector<uint8_t> Le32(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}
// An 8-bit text field: length word, bytes, zero padding to a multiple of 4.
inline std::vector<uint8_t> TextField(const std::string& text) {
    std::vector<uint8_t> bytes(4 + text.size() + (4 - text.size() % 4) % 4, 0);
    const std::vector<uint8_t> length = Le32(static_cast<uint32_t>(text.size()));
    std::copy(length.begin(), length.end(), bytes.begin());
    std::copy(text.begin(), text.end(), bytes.begin() + 4);
    return bytes;
}
inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}
inline std::vector<uint8_t> MakeFrame(uint16_t code, const std::vector<uint8_t>& payload,
                                      uint16_t queryId = 0) {
    return Concat(
        {Le16(queryId), Le16(code), Le32(static_cast<uint32_t>(payload.size())), payload});
}

struct Frame {
    bool complete = false;
    uint16_t queryId = 0;
    uint16_t code = 0;
    std::vector<uint8_t> payload;
};

// Reads one framed message; `complete` stays false when the stream ends or stalls first.
inline Frame ReadFrame(LoopbackPeer& peer, int timeoutMs = 5000) {
    Frame frame;
    const std::vector<uint8_t> header = peer.Read(8, timeoutMs);
    if (header.size() < 8) {
        return frame;
    }
    frame.queryId = static_cast<uint16_t>(header[0] | header[1] << 8);
    frame.code = static_cast<uint16_t>(header[2] | header[3] << 8);
    const uint32_t length = static_cast<uint32_t>(header[4]) | header[5] << 8 | header[6] << 16 |
                            static_cast<uint32_t>(header[7]) << 24;
    frame.payload = peer.Read(length, timeoutMs);
    frame.complete = frame.payload.size() == length;
    return frame;
}

// True once the other side has closed the connection (end of stream).
inline bool SawEndOfStream(LoopbackPeer& peer, int timeoutMs = 5000) {
    pollfd entry{peer.Connection(), POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) {
        return false;
    }
    uint8_t byte = 0;
    return ::recv(peer.Connection(), &byte, 1, 0) == 0;
}

} // namespace vortiq::test
