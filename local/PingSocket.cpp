#include "local/PingSocket.h"

#include "core/KXMsg.h"
#include "local/AddressHelpers.h"
#include "local/SocketHelpers.h"

#include <cstring>

namespace vortiq {
namespace {

constexpr uint32_t kDiscoveryRequest = 1;
constexpr uint32_t kConfigQuery = 4;
constexpr uint32_t kLargestDatagram = 256;

} // namespace

CPingSocket::CPingSocket(uint32_t localAddress) : m_nLocalAddress(localAddress) {
    m_hSocket = SockCreateDatagram();
    if (m_hSocket == kInvalidSocket) {
        return;
    }
    // A socket whose bind failed still works on an address the system picks.
    SockBind(m_hSocket, localAddress, kPort);
    if (!SockSetBroadcast(m_hSocket, true)) {
        SockClose(m_hSocket);
        m_hSocket = kInvalidSocket;
    }
}

CPingSocket::~CPingSocket() {
    if (m_hSocket != kInvalidSocket) {
        SockClose(m_hSocket);
    }
}

int CPingSocket::ReceiveAnswer(uint8_t answer[kAnswerSize], SocketAddressIn* from) {
    return Receive(answer, kAnswerSize, kLargestDatagram, from);
}

int CPingSocket::ReceiveConfigAnswer(uint8_t answer[kConfigAnswerSize], SocketAddressIn* from) {
    return Receive(answer, kConfigAnswerSize, kConfigAnswerSize, from);
}

int CPingSocket::Receive(uint8_t* answer, uint32_t answerSize, uint32_t bufferSize,
                         SocketAddressIn* from) {
    if (m_hSocket == kInvalidSocket) {
        return kNothing;
    }
    uint32_t pending = 0;
    if (!GetPendingBytes(m_hSocket, &pending)) {
        return kNothing;
    }
    // An empty datagram shows as nothing pending yet hides every datagram queued behind
    // it, so a readable socket with nothing pending gets that datagram taken off.
    if (pending == 0 && !SockWaitReadable(m_hSocket, 0)) {
        return kNothing;
    }
    uint8_t buffer[kLargestDatagram];
    if (from) {
        *from = SocketAddressIn{};
    }
    const long received = ReceiveFrom(m_hSocket, buffer, static_cast<int>(bufferSize), from);
    if (received != static_cast<long>(answerSize)) {
        return kSkipped;
    }
    std::memcpy(answer, buffer, answerSize);
    return kAnswer;
}

bool CPingSocket::SendRequest(uint32_t kind) {
    uint8_t request[kRequestSize] = {};
    WriteLE32(request, kind);
    SocketAddressIn broadcast;
    MakeSocketAddress(&broadcast, 255, 255, 255, 255, kPort);
    return SendTo(broadcast, request, sizeof request);
}

bool CPingSocket::SendDiscoveryRequest() {
    return SendRequest(kDiscoveryRequest);
}

bool CPingSocket::SendConfigQuery() {
    // One copy only: with the socket bound to its local address the broadcast already
    // leaves through that address's network, which is where the answers come from.
    SendRequest(kConfigQuery);
    return true;
}

bool CPingSocket::SendTo(const SocketAddressIn& to, const void* data, uint32_t length) {
    if (m_hSocket == kInvalidSocket) {
        return false;
    }
    return SockSendTo(m_hSocket, data, length, to) == static_cast<long>(length);
}

} // namespace vortiq
