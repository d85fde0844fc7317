/*
 * Turns 40-byte discovery datagrams into DiscoveryAnswer values. ReceiveDiscoveryAnswer takes one
 * datagram off a CPingSocket and passes only a full-size one, with the sender's address, to
 * ParseDiscoveryAnswer. LocalMachineAnswer builds the same structure for a gateway on this
 * computer.
 */
#include "local/LocalDiscovery.h"

#include "core/KXMsg.h"
#include "local/PingSocket.h"

#include <cstring>

namespace vortiq {
namespace {

// Bytes 0 to 7 of an answer are not read here. The port word sits at 8, then one type and one
// subtype byte, and the name fills bytes 12 to 39, exactly kSystemNameSize.
constexpr size_t kPortOffset = 8;
constexpr size_t kTypeOffset = 10;
constexpr size_t kSubTypeOffset = 11;
constexpr size_t kNameOffset = 12;

} // namespace

DiscoveryAnswer ParseDiscoveryAnswer(const uint8_t answer[kDiscoveryAnswerSize], uint32_t sender) {
    DiscoveryAnswer parsed;
    parsed.sender = sender;
    parsed.port = ReadLE16(answer + kPortOffset);
    parsed.type = answer[kTypeOffset];
    parsed.subType = answer[kSubTypeOffset];
    const char* name = reinterpret_cast<const char*>(answer + kNameOffset);
    // A System may fill the field to the last byte without a terminator.
    parsed.name.assign(name, strnlen(name, kSystemNameSize));
    return parsed;
}

DiscoveryAnswer LocalMachineAnswer() {
    DiscoveryAnswer answer;
    answer.name = kLocalMachineName;
    answer.sender = kLoopbackAddress;
    answer.port = kLocalMachinePort;
    answer.type = 1;
    answer.subType = 0;
    return answer;
}

bool IsAutoSelectType(uint8_t type) {
    return type == 1 || type == 6 || type == 7 || type == 100;
}

DiscoveryReceive ReceiveDiscoveryAnswer(CPingSocket& socket, DiscoveryAnswer* answer) {
    uint8_t block[kDiscoveryAnswerSize];
    SocketAddressIn from;
    switch (socket.ReceiveAnswer(block, &from)) {
    case CPingSocket::kAnswer:
        *answer = ParseDiscoveryAnswer(block, from.address);
        return DiscoveryReceive::kAnswer;
    case CPingSocket::kSkipped:
        return DiscoveryReceive::kSkipped;
    default:
        return DiscoveryReceive::kNothing;
    }
}

} // namespace vortiq
