#pragma once

#include "platform/Sockets.h"

#include <cstdint>

namespace vortiq {

// The launcher's end of the Systems' datagram service: one UDP socket bound to one local
// IPv4 address on port 444, allowed to broadcast. Receives never wait: each one is
// preceded by a look at what is pending.
class CPingSocket {
public:
    static constexpr uint16_t kPort = 444;
    static constexpr uint32_t kAnswerSize = 40;
    static constexpr uint32_t kConfigAnswerSize = 100;
    static constexpr uint32_t kRequestSize = 8;

    // Results of the receives.
    enum : int { kNothing = 0, kSkipped = 1, kAnswer = 2 };

    // A socket that cannot be created or allowed to broadcast stays invalid: its receives
    // find nothing and its sends fail.
    explicit CPingSocket(uint32_t localAddress);
    virtual ~CPingSocket();

    CPingSocket(const CPingSocket&) = delete;
    CPingSocket& operator=(const CPingSocket&) = delete;

    // Takes in one datagram: kAnswer when it was exactly kAnswerSize bytes (copied to
    // answer), kSkipped for any other datagram (dropped), kNothing when nothing is
    // pending or the socket is invalid; then both outputs are left untouched.
    int ReceiveAnswer(uint8_t answer[kAnswerSize], SocketAddressIn* from);
    int ReceiveConfigAnswer(uint8_t answer[kConfigAnswerSize], SocketAddressIn* from);

    // The 8-byte discovery request to 255.255.255.255, port 444; true when all went out.
    bool SendDiscoveryRequest();
    // The 8-byte configuration query to 255.255.255.255, port 444. Answers are looked
    // for on this socket afterwards whatever the send did, so this reports true.
    bool SendConfigQuery();
    // True when exactly length bytes were sent.
    bool SendTo(const SocketAddressIn& to, const void* data, uint32_t length);

    SocketHandle GetHandle() const { return m_hSocket; }
    uint32_t GetBindAddress() const { return m_nLocalAddress; }

private:
    int Receive(uint8_t* answer, uint32_t answerSize, uint32_t bufferSize, SocketAddressIn* from);
    bool SendRequest(uint32_t kind);

    SocketHandle m_hSocket = kInvalidSocket;
    uint32_t m_nLocalAddress = 0;
};

} // namespace vortiq
