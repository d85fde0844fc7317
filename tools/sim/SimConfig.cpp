/*
 * Turns the command line into a SimConfig. Each option is a row in one table giving its name, the
 * value used when it stands bare, and a function that parses and stores the value; the small
 * parsers beneath check ranges and formats and report failure with false. ParseSimArgs applies the
 * arguments in order, so a later option overrides an earlier one, except the options that append
 * to a list. Only after all are applied does it check the rules that span options.
 * DefaultConfigRecord builds the default datagram configuration record.
 */
#include "tools/sim/SimConfig.h"

#include <algorithm>
#include <arpa/inet.h>
#include <charconv>
#include <functional>
#include <string_view>

namespace vortiq::sim {

namespace {

// Reads the text as a decimal long long with std::from_chars. It stores the value only if the
// whole text was consumed and the value lies in [low, high]; otherwise *out is untouched. Example:
// with bounds 0 and 65535, 443 passes, while 44x, -1, 70000, +5, a leading space and an empty text
// all fail.
template <typename T>
bool ParseNumber(std::string_view text, long long low, long long high, T* out) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc() || stop != end || value < low || value > high) {
        return false;
    }
    *out = static_cast<T>(value);
    return true;
}

bool ParseCode(std::string_view text, uint16_t* code) {
    return ParseNumber(text, 0, 0xFFFF, code);
}

bool ParseByte(std::string_view text, uint8_t* value) {
    return ParseNumber(text, 0, 0xFF, value);
}

// emplace engages the optional before parsing, so the given port, 0 included, replaces any earlier
// one; 0 asks the listener for a free port.
bool ParsePort(std::string_view text, std::optional<uint16_t>* port) {
    return ParseNumber(text, 0, 0xFFFF, &port->emplace());
}

bool ParseOnOff(std::string_view text, bool* value) {
    if (text == "on" || text == "off") {
        *value = text == "on";
        return true;
    }
    return false;
}

// A 32-bit field as it goes on the wire: negative values wrap as the System would send
// them (-1 is ffffffff).
bool ParseWireLong(std::string_view text, std::optional<uint32_t>* value) {
    // Accepts the signed and unsigned 32-bit ranges together, so -2 and 4294967294 both store
    // fffffffe.
    long long number = 0;
    if (!ParseNumber(text, INT32_MIN, UINT32_MAX, &number)) {
        return false;
    }
    *value = static_cast<uint32_t>(number);
    return true;
}

// Network order.
bool ParseDotted(std::string_view text, uint32_t* address) {
    // inet_pton needs a NUL-terminated string, hence the copy; only the four-part dotted decimal
    // form is accepted.
    in_addr parsed{};
    if (inet_pton(AF_INET, std::string(text).c_str(), &parsed) != 1) {
        return false;
    }
    *address = parsed.s_addr;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// \r \n \t \\ and \xNN, so that one shell argument can carry line ends and any byte.
bool Unescape(std::string_view text, std::string* out) {
    // Clearing first makes a repeated option replace the earlier text rather than add to it. A
    // lone trailing backslash or an unknown escape such as \q fails.
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return false;
        }
        switch (text[i]) {
        case 'r':
            *out += '\r';
            break;
        case 'n':
            *out += '\n';
            break;
        case 't':
            *out += '\t';
            break;
        case '\\':
            *out += '\\';
            break;
        case 'x': {
            // Two hex digits must follow the x: \x7f adds byte 127, while \x7 at the end of the
            // text fails, and so does \xg1.
            if (i + 2 >= text.size()) {
                return false;
            }
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0) {
                return false;
            }
            *out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

// all sets a flag and leaves the code set as is. Otherwise each comma-separated code from 0 to
// 65535 joins the set, so duplicates collapse: 3,3,5 stores 3 and 5. An empty piece, as in 3,,5,
// fails, but a trailing comma just ends the list.
bool ParseSilent(std::string_view text, SimConfig* config) {
    if (text == "all") {
        config->silentAll = true;
        return true;
    }
    while (!text.empty()) {
        const size_t comma = text.find(',');
        uint16_t code = 0;
        if (!ParseCode(text.substr(0, comma), &code)) {
            return false;
        }
        config->silentCodes.insert(code);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    // False only when no code has been stored yet, as for an empty value on the first --silent.
    return !config->silentCodes.empty();
}

// REQUEST:STRAY, two codes from 0 to 65535; each --stray adds a rule, so several can apply to the
// same request code.
bool ParseStray(std::string_view text, SimConfig* config) {
    const size_t colon = text.find(':');
    StrayRule rule;
    if (colon == std::string_view::npos || !ParseCode(text.substr(0, colon), &rule.requestCode) ||
        !ParseCode(text.substr(colon + 1), &rule.strayCode)) {
        return false;
    }
    config->strays.push_back(rule);
    return true;
}

// error: keeps the rest of the text verbatim, even when empty. code: sets the mode before its
// number is checked, but a bad number still fails the whole parse.
bool ParseDiscoveryAnswer(std::string_view text, SimConfig* config) {
    if (text == "found") {
        config->discoveryAnswer = DiscoveryAnswer::Found;
    } else if (text == "notfound") {
        config->discoveryAnswer = DiscoveryAnswer::NotFound;
    } else if (text == "silent") {
        config->discoveryAnswer = DiscoveryAnswer::Silent;
    } else if (text.starts_with("error:")) {
        config->discoveryAnswer = DiscoveryAnswer::Error;
        config->discoveryErrorText = std::string(text.substr(6));
    } else if (text.starts_with("code:")) {
        config->discoveryAnswer = DiscoveryAnswer::OtherCode;
        return ParseCode(text.substr(5), &config->discoveryOtherCode);
    } else {
        return false;
    }
    return true;
}

// Splits at ':' into at most `count` fields; the last keeps any further colons.
std::vector<std::string_view> SplitFields(std::string_view text, size_t count) {
    // Always returns at least one field. Example: a:b:c with count 2 gives a and b:c; with count 5
    // it gives a, b and c.
    std::vector<std::string_view> fields;
    while (fields.size() + 1 < count) {
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            break;
        }
        fields.push_back(text.substr(0, colon));
        text = text.substr(colon + 1);
    }
    fields.push_back(text);
    return fields;
}

// NAME[:PORT[:TYPE[:SUBTYPE[:FROM]]]]; an empty PORT keeps the default.
bool ParseUdpSystem(std::string_view text, SimConfig* config) {
    const auto fields = SplitFields(text, 5);
    UdpSystem system;
    system.name = std::string(fields[0]);
    if (system.name.size() > UdpSystem::kNameField || system.name.find(':') != std::string::npos) {
        return false;
    }
    if (fields.size() > 1 && !fields[1].empty() && !ParsePort(fields[1], &system.port)) {
        return false;
    }
    if (fields.size() > 2 && !ParseByte(fields[2], &system.type)) {
        return false;
    }
    if (fields.size() > 3 && !ParseByte(fields[3], &system.subType)) {
        return false;
    }
    if (fields.size() > 4 && !ParseDotted(fields[4], &system.from.emplace())) {
        return false;
    }
    config->udpSystems.push_back(system);
    return true;
}

// N:NAME with N at least 1. The name is everything after the first colon, may be empty, and is
// limited to kNameField bytes.
bool ParseRenameAfter(std::string_view text, SimConfig* config) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos ||
        !ParseNumber(text.substr(0, colon), 1, INT64_MAX, &config->udpRenameAfter.emplace())) {
        return false;
    }
    config->udpRenameTo = std::string(text.substr(colon + 1));
    return config->udpRenameTo.size() <= UdpSystem::kNameField;
}

// IP,MASK,GATEWAY,DNS: each travels as a little-endian integer whose most significant
// byte is the first number of the dotted form, i.e. the network-order bytes reversed.
bool ParseConfigAddresses(std::string_view text, SimConfig* config) {
    for (size_t field = 0; field < 4; ++field) {
        const size_t comma = text.find(',');
        // Exactly four fields: there must be a comma after each of the first three and none after
        // the fourth, so three or five addresses fail.
        if ((comma == std::string_view::npos) != (field == 3)) {
            return false;
        }
        uint32_t address = 0;
        if (!ParseDotted(text.substr(0, comma), &address)) {
            return false;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
        std::reverse_copy(bytes, bytes + 4, config->udpConfig.begin() + 4 * field);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}

// Takes an even number of hex digits, at most kAdapterDataSize bytes, written from offset 16,
// right after the four addresses. The area is zeroed first, so ab gives one byte ab followed by
// zeros, and an empty value clears it.
bool ParseAdapterData(std::string_view text, SimConfig* config) {
    if (text.size() % 2 != 0 || text.size() / 2 > SimConfig::kAdapterDataSize) {
        return false;
    }
    auto* data = config->udpConfig.data() + 16;
    std::fill(data, data + SimConfig::kAdapterDataSize, 0);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        data[i / 2] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

// on and off switch the header and drop any fixed value. Any other value must be a number from 0
// to 4294967295; it turns the header on with that exact value.
bool ParseContentLength(std::string_view text, SimConfig* config) {
    if (ParseOnOff(text, &config->addressContentLength)) {
        config->addressContentLengthValue.reset();
        return true;
    }
    config->addressContentLength = true;
    return ParseNumber(text, 0, UINT32_MAX, &config->addressContentLengthValue.emplace());
}

// Exact, case-sensitive match against the listed names; with no match *out is left unchanged and
// the parse fails.
template <typename E>
bool ParseChoice(std::string_view text, std::initializer_list<std::pair<std::string_view, E>> map,
                 E* out) {
    for (const auto& [name, value] : map) {
        if (text == name) {
            *out = value;
            return true;
        }
    }
    return false;
}

// One row of the option table; name is matched against the text between -- and the = sign, or the
// end of the argument.
struct Option {
    std::string_view name;
    // Value used when the option is given bare; nullptr when a value is required.
    const char* bareValue;
    std::function<bool(std::string_view, SimConfig*)> apply;
};

// Built once on first use and shared by every ParseSimArgs call. A bare --relay means
// --relay=7576, and a bare --gateway means port 0, so the kernel picks one.
const std::vector<Option>& Options() {
    using V = std::string_view;
    using C = SimConfig*;
    static const std::vector<Option> options = {
        // Roles and process.
        {"gateway", "0", [](V v, C c) { return ParsePort(v, &c->gatewayPort); }},
        {"relay", "7576", [](V v, C c) { return ParsePort(v, &c->relayPort); }},
        {"discovery", "500", [](V v, C c) { return ParsePort(v, &c->discoveryPort); }},
        {"address-server", "80", [](V v, C c) { return ParsePort(v, &c->addressPort); }},
        {"udp", "444", [](V v, C c) { return ParsePort(v, &c->udpPort); }},
        {"bind", nullptr,
         [](V v, C c) {
             // The text is stored even when it is not a valid address, since a false return ends
             // parsing with an error; the parsed number serves only as a check.
             uint32_t address = 0;
             c->bindAddress = std::string(v);
             return ParseDotted(v, &address);
         }},
        {"log", nullptr,
         [](V v, C c) {
             c->logPath = std::string(v);
             return !v.empty();
         }},
        {"control", "on", [](V v, C c) { return ParseOnOff(v, &c->control); }},
        // Gateway.
        {"password", nullptr,
         [](V v, C c) {
             c->password = std::string(v);
             return true;
         }},
        {"login", nullptr,
         [](V v, C c) {
             return ParseChoice<LoginMode>(v,
                                           {{"check", LoginMode::Check},
                                            {"accept", LoginMode::Accept},
                                            {"reject", LoginMode::Reject},
                                            {"silent", LoginMode::Silent}},
                                           &c->loginMode);
         }},
        {"challenge-length", nullptr,
         [](V v, C c) {
             return ParseNumber(v, 0, SimConfig::kMaxChallengeLength, &c->challengeLength);
         }},
        {"challenge", nullptr,
         [](V v, C c) {
             c->fixedChallenge = std::string(v);
             return v.size() <= SimConfig::kMaxChallengeLength;
         }},
        {"version", nullptr,
         [](V v, C c) {
             c->versionText = std::string(v);
             return true;
         }},
        {"version-number", nullptr,
         [](V v, C c) {
             // none removes the number; any other value must be a signed 32-bit number.
             if (v == "none") {
                 c->versionNumber.reset();
                 return true;
             }
             return ParseNumber(v, INT32_MIN, INT32_MAX, &c->versionNumber.emplace());
         }},
        {"stray", nullptr, ParseStray},
        {"silent", nullptr, ParseSilent},
        {"close-after-sent", nullptr,
         [](V v, C c) { return ParseNumber(v, 0, INT64_MAX, &c->closeAfterSent.emplace()); }},
        {"close-after-received", nullptr,
         [](V v, C c) { return ParseNumber(v, 0, INT64_MAX, &c->closeAfterReceived.emplace()); }},
        // Program files.
        {"file", nullptr,
         [](V v, C c) {
             c->filePath = std::string(v);
             return !v.empty();
         }},
        {"file-size", nullptr,
         [](V v, C c) {
             return ParseNumber(v, 0, SimConfig::kMaxFileSize, &c->fileSize.emplace());
         }},
        {"file-answer-code", nullptr,
         [](V v, C c) { return ParseCode(v, &c->fileAnswerCode.emplace()); }},
        {"piece-size", nullptr,
         [](V v, C c) {
             return ParseNumber(v, 1, SimConfig::kMaxPieceSize, &c->pieceSize.emplace());
         }},
        {"piece-interval", nullptr,
         [](V v, C c) { return ParseNumber(v, 0, 3600000, &c->pieceIntervalMs); }},
        {"file-stall-after", nullptr,
         [](V v, C c) { return ParseNumber(v, 0, INT64_MAX, &c->fileStallAfter.emplace()); }},
        {"file-cut-after", nullptr,
         [](V v, C c) { return ParseNumber(v, 0, INT64_MAX, &c->fileCutAfter.emplace()); }},
        {"file-announce", nullptr, [](V v, C c) { return ParseWireLong(v, &c->fileAnnounce); }},
        {"piece-announce", nullptr, [](V v, C c) { return ParseWireLong(v, &c->pieceAnnounce); }},
        // Relay.
        {"relay-mode", nullptr,
         [](V v, C c) {
             return ParseChoice<RelayMode>(v,
                                           {{"answer", RelayMode::Answer},
                                            {"silent", RelayMode::Silent},
                                            {"close", RelayMode::Close}},
                                           &c->relayMode);
         }},
        {"relay-form", nullptr,
         [](V v, C c) {
             return ParseChoice<RelayForm>(
                 v, {{"gateway", RelayForm::Gateway}, {"legacy", RelayForm::Legacy}},
                 &c->relayForm);
         }},
        {"relay-reply-bytes", nullptr,
         [](V v, C c) {
             return ParseNumber(v, 0, SimConfig::kMaxRelayReply, &c->relayReplyBytes.emplace());
         }},
        {"relay-challenge", nullptr,
         [](V v, C c) {
             c->relayChallenge = std::string(v);
             return v.size() <= SimConfig::kLegacyRelayReply;
         }},
        // Discovery service.
        {"discovery-answer", nullptr, ParseDiscoveryAnswer},
        {"found-address", nullptr,
         [](V v, C c) {
             c->foundAddress = std::string(v);
             return true;
         }},
        {"found-port", nullptr, [](V v, C c) { return ParsePort(v, &c->foundPort); }},
        {"port-open", nullptr, [](V v, C c) { return ParseByte(v, &c->portOpen); }},
        {"relay-flag", nullptr, [](V v, C c) { return ParseByte(v, &c->relayFlag); }},
        {"unused-flag", nullptr, [](V v, C c) { return ParseByte(v, &c->unusedFlag); }},
        // Address server.
        {"address-mode", nullptr,
         [](V v, C c) {
             return ParseChoice<AddressMode>(v,
                                             {{"answer", AddressMode::Answer},
                                              {"silent", AddressMode::Silent},
                                              {"close", AddressMode::Close}},
                                             &c->addressMode);
         }},
        {"address-status", nullptr, [](V v, C c) { return Unescape(v, &c->addressStatus); }},
        {"address-header", nullptr,
         [](V v, C c) { return Unescape(v, &c->addressHeaders.emplace_back()); }},
        {"address-content-length", nullptr, ParseContentLength},
        {"address-body", nullptr, [](V v, C c) { return Unescape(v, &c->addressBody); }},
        {"address-pad", nullptr,
         [](V v, C c) { return ParseNumber(v, 0, SimConfig::kMaxAddressPad, &c->addressPad); }},
        {"address-delay", nullptr,
         [](V v, C c) { return ParseNumber(v, 0, 3600000, &c->addressBodyDelayMs.emplace()); }},
        // Datagram service.
        {"udp-bind", nullptr,
         [](V v, C c) {
             uint32_t address = 0;
             c->udpBind = std::string(v);
             return ParseDotted(v, &address);
         }},
        {"udp-system", nullptr, ParseUdpSystem},
        {"udp-rename-after", nullptr, ParseRenameAfter},
        {"udp-silent-after", nullptr,
         [](V v, C c) { return ParseNumber(v, 0, INT64_MAX, &c->udpSilentAfter.emplace()); }},
        {"udp-config", nullptr, ParseConfigAddresses},
        {"udp-adapter-data", nullptr, ParseAdapterData},
        {"udp-config-answer", nullptr, [](V v, C c) { return ParseOnOff(v, &c->udpConfigAnswer); }},
    };
    return options;
}

} // namespace

// Sixteen bytes of four addresses in the reversed layout ParseConfigAddresses writes, then adapter
// bytes where byte 16+i holds i+1.
std::array<uint8_t, SimConfig::kConfigRecordSize> SimConfig::DefaultConfigRecord() {
    std::array<uint8_t, kConfigRecordSize> record{};
    const uint8_t addresses[16] = {20, 1, 168, 192, 0, 255, 255, 255,
                                   1,  1, 168, 192, 1, 1,   168, 192};
    std::copy(addresses, addresses + 16, record.begin());
    for (size_t i = 0; i < kAdapterDataSize; ++i) {
        record[16 + i] = static_cast<uint8_t>(i + 1);
    }
    return record;
}

ParseResult ParseSimArgs(const std::vector<std::string>& args, SimConfig* config,
                         std::string* error) {
    // Arguments are applied in order. --help or -h ends parsing at once, even with no role given,
    // but an error in an earlier argument is reported first.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            return ParseResult::Help;
        }
        const std::string_view text(arg);
        if (!text.starts_with("--")) {
            *error = "unexpected argument: " + arg;
            return ParseResult::Error;
        }
        const size_t equals = text.find('=');
        // Example: --relay=9000 gives name relay and value 9000; --relay alone gives name relay
        // and the bare value 7576; --relay= gives an empty value, which fails as a port.
        const std::string_view name =
            text.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
        const Option* option = nullptr;
        for (const Option& candidate : Options()) {
            if (candidate.name == name) {
                option = &candidate;
            }
        }
        if (!option) {
            *error = "unknown option: " + arg;
            return ParseResult::Error;
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = text.substr(equals + 1);
        } else if (option->bareValue) {
            value = option->bareValue;
        } else {
            *error = "option needs a value: " + arg;
            return ParseResult::Error;
        }
        if (!option->apply(value, config)) {
            *error = "bad value: " + arg;
            return ParseResult::Error;
        }
    }
    // These rules are checked only after every argument has been applied, so where the options
    // stand on the command line does not matter.
    if (!config->gatewayPort && !config->relayPort && !config->discoveryPort &&
        !config->addressPort && !config->udpPort) {
        *error = "no role given: use --gateway, --relay, --discovery, --address-server and/or "
                 "--udp";
        return ParseResult::Error;
    }
    if (config->filePath && config->fileSize) {
        *error = "--file and --file-size exclude each other";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

} // namespace vortiq::sim
