#pragma once

#include <cstdint>
#include <string>

namespace vortiq {

class CPingSocket;

// One System of the Local Systems list, as its last discovery answer described it.
struct SystemEntry {
    std::string name;
    uint32_t address = 0; // where the answer came from, network byte order
    uint16_t port = 0;    // the System's gateway port, host order
    uint8_t type = 0;
    uint8_t subType = 0;
    uint8_t reserved = 0;
    uint32_t lastSeen = 0; // millisecond tick
};

// A discovery answer with the address it came from.
struct DiscoveryAnswer {
    std::string name;
    uint32_t sender = 0; // network byte order
    uint16_t port = 0;
    uint8_t type = 0;
    uint8_t subType = 0;
};

inline constexpr uint32_t kDiscoveryAnswerSize = 40;
inline constexpr uint32_t kSystemNameSize = 28;
// Answers of this type come from devices that are never offered for a login.
inline constexpr uint8_t kUnlistedSystemType = 5;
inline constexpr uint32_t kLoopbackAddress = 0x0100007F; // 127.0.0.1, network byte order

// A gateway program on this computer holds this mutex; it is then listed as below.
inline constexpr const char* kGatewayMutexName = "GatewayMutex";
inline constexpr const char* kLocalMachineName = "Local Machine";
inline constexpr uint16_t kLocalMachinePort = 80;

// The fields of a 40-byte answer. The name stops at its first zero byte or after all 28
// bytes; nothing past the record is read.
DiscoveryAnswer ParseDiscoveryAnswer(const uint8_t answer[kDiscoveryAnswerSize], uint32_t sender);

// The pseudo answer that stands for a gateway program on this computer.
DiscoveryAnswer LocalMachineAnswer();

// Types a window may pick by itself when the user has not named a System.
bool IsAutoSelectType(uint8_t type);

// Results of ReceiveDiscoveryAnswer.
enum class DiscoveryReceive { kNothing, kSkipped, kAnswer };

// Takes one datagram off the socket: kAnswer with the parsed answer for a 40-byte one,
// kSkipped for any other length, kNothing when nothing is pending.
DiscoveryReceive ReceiveDiscoveryAnswer(CPingSocket& socket, DiscoveryAnswer* answer);

} // namespace vortiq
