#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vortiq::sim {

enum class LoginMode { Check, Accept, Reject, Silent };
enum class RelayMode { Answer, Silent, Close };
enum class RelayForm { Gateway, Legacy };
enum class DiscoveryAnswer { Found, NotFound, Error, OtherCode, Silent };
enum class AddressMode { Answer, Silent, Close };

// Sends a message of `strayCode` (empty payload) just before the answer to `requestCode`.
struct StrayRule {
    uint16_t requestCode = 0;
    uint16_t strayCode = 0;
};

// One System that answers the discovery datagram.
struct UdpSystem {
    static constexpr size_t kNameField = 28;
    std::string name;
    std::optional<uint16_t> port; // default: the simulator's gateway port, else 80
    uint8_t type = 1;
    uint8_t subType = 0;
    // Source address of its answers (network order); default: the address the request
    // came to. Also the answer's address field.
    std::optional<uint32_t> from;
};

// Everything the command line decides. Ports left empty mean the role is not played.
struct SimConfig {
    static constexpr uint16_t kDefaultRelayPort = 7576;
    static constexpr uint16_t kDefaultDiscoveryPort = 500;
    static constexpr uint16_t kDefaultAddressPort = 80;
    static constexpr uint16_t kDefaultUdpPort = 444;
    static constexpr size_t kMaxChallengeLength = 100000;
    static constexpr size_t kMaxRelayReply = 65536;
    static constexpr size_t kLegacyRelayReply = 32;
    static constexpr size_t kMaxFileSize = 64u << 20;
    static constexpr size_t kMaxPieceSize = 4u << 20;
    static constexpr size_t kMaxAddressPad = 1u << 20;
    static constexpr size_t kConfigRecordSize = 100;
    static constexpr size_t kAdapterDataSize = 84;

    std::string bindAddress = "127.0.0.1";
    std::string logPath; // empty: stdout
    std::optional<uint16_t> gatewayPort;
    std::optional<uint16_t> relayPort;
    std::optional<uint16_t> discoveryPort;
    std::optional<uint16_t> addressPort;
    std::optional<uint16_t> udpPort;
    // Commands on stdin, one per line.
    bool control = false;

    // Gateway.
    std::string password;
    LoginMode loginMode = LoginMode::Check;
    size_t challengeLength = 16;
    std::optional<std::string> fixedChallenge;
    std::string versionText = "5.2.562.0";
    std::optional<int32_t> versionNumber = 1;
    std::vector<StrayRule> strays;
    std::set<uint16_t> silentCodes;
    bool silentAll = false;
    std::optional<uint64_t> closeAfterSent;
    std::optional<uint64_t> closeAfterReceived;

    // Program files served by the gateway.
    std::optional<std::string> filePath;
    std::optional<size_t> fileSize;
    std::optional<uint16_t> fileAnswerCode;
    std::optional<size_t> pieceSize;
    uint32_t pieceIntervalMs = 0;
    std::optional<uint64_t> fileStallAfter; // file bytes
    std::optional<uint64_t> fileCutAfter;   // file bytes
    std::optional<uint32_t> fileAnnounce;   // size word / total field as sent
    std::optional<uint32_t> pieceAnnounce;  // piece length field as sent
    // Filled at start-up from filePath or fileSize; empty when neither was given.
    std::shared_ptr<const std::vector<uint8_t>> fileData;

    // Relay.
    RelayMode relayMode = RelayMode::Answer;
    RelayForm relayForm = RelayForm::Gateway;
    std::optional<size_t> relayReplyBytes; // default 8, or 32 for the legacy form
    std::optional<std::string> relayChallenge;

    // Discovery service.
    DiscoveryAnswer discoveryAnswer = DiscoveryAnswer::Found;
    std::string discoveryErrorText;
    uint16_t discoveryOtherCode = 0;
    std::optional<std::string> foundAddress; // default: the bind address, or 127.0.0.1
    std::optional<uint16_t> foundPort;       // default: the gateway's port, or 0
    uint8_t portOpen = 1;
    uint8_t relayFlag = 0;
    uint8_t unusedFlag = 0;

    // Address server.
    AddressMode addressMode = AddressMode::Answer;
    std::string addressStatus = "HTTP/1.0 200 OK";
    std::vector<std::string> addressHeaders;
    bool addressContentLength = true;
    std::optional<uint32_t> addressContentLengthValue;
    std::string addressBody = "1|{name}|0|{address}|{port}|0|0|{challenge}\r\n";
    size_t addressPad = 0;
    std::optional<uint32_t> addressBodyDelayMs;

    // Datagram service (discovery answers and adapter IP configuration).
    std::optional<std::string> udpBind; // default: bindAddress
    std::vector<UdpSystem> udpSystems;  // default: one System "SimSystem"
    std::optional<uint64_t> udpRenameAfter;
    std::string udpRenameTo;
    std::optional<uint64_t> udpSilentAfter;
    bool udpConfigAnswer = true;
    std::array<uint8_t, kConfigRecordSize> udpConfig = DefaultConfigRecord();

    bool IsSilent(uint16_t requestCode) const {
        return silentAll || silentCodes.count(requestCode) != 0;
    }

    // 192.168.1.20, 255.255.255.0, 192.168.1.1, 192.168.1.1, adapter data bytes 1 to 84.
    static std::array<uint8_t, kConfigRecordSize> DefaultConfigRecord();
};

enum class ParseResult { Run, Help, Error };

// Reads the arguments after the program name. On Error, *error names the bad argument.
ParseResult ParseSimArgs(const std::vector<std::string>& args, SimConfig* config,
                         std::string* error);

// The --help text.
const char* SimUsage();

} // namespace vortiq::sim
