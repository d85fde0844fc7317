/*
 * Finds where a named System can be reached through one HTTP/1.0 POST to the address server.
 * LookupAddress connects through ConnectToAddressHost and lets QueryAddressServer send the header
 * and the USERNAME body. QueryAddressServer gathers the reply in a fixed buffer until
 * IsAddressAnswerComplete accepts it, the server closes or the wait runs out. LookupAddress then
 * closes the socket whatever the result, and turns the answer line's address and port texts into a
 * socket address. Every step reports a status line to the sink, whose CanContinue can end the
 * wait.
 */
#include "local/AddressServer.h"

#include "core/Endpoints.h"
#include "local/AddressAnswer.h"
#include "local/AddressHelpers.h"
#include "local/SocketHelpers.h"
#include "platform/SocketError.h"
#include "platform/Tick.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vortiq {
namespace {

constexpr std::string_view kSuccessMark = "200 OK";
constexpr size_t kShownBytes = 40;
constexpr int32_t kNoChallengeAbove = 1000;

// The length is the body's byte count, so the body must be built first: "USERNAME=abc" gives 12.
std::string BuildRequestHeader(size_t bodyLength) {
    return std::string("POST ") + kAddressServerPath + " HTTP/1.0\r\n" + "User-Agent: Korvex\r\n" +
           "Host: " + GetEndpoints().addressServerHost + "\r\n" +
           "Content-Length: " + std::to_string(bodyLength) + "\r\n" +
           "Cache-Control: no-cache\r\n" + "\r\n";
}

} // namespace

SocketHandle ConnectToHost(const std::string& hostName, uint16_t port) {
    uint32_t address = 0;
    if (!SockResolveHost(hostName, &address)) {
        return kInvalidSocket;
    }
    const SocketHandle s = SockCreateStream();
    if (s == kInvalidSocket) {
        return kInvalidSocket;
    }
    if (!SockConnect(s, address, port)) {
        // Keeps the connect's error for the caller rather than the close's.
        const int error = GetLastSocketError();
        SockClose(s);
        SetLastSocketError(error);
        return kInvalidSocket;
    }
    return s;
}

SocketHandle ConnectToAddressHost(uint16_t port) {
    return ConnectToHost(GetEndpoints().addressServerHost, port);
}

bool SendText(SocketHandle s, const std::string& text) {
    // A partial send counts as failure, and nothing resends the rest.
    return SockSend(s, text.data(), text.size()) == static_cast<long>(text.size());
}

bool QueryAddressServer(SocketHandle s, const std::string& systemName, std::string* address,
                        std::string* port, std::string* challenge, CStatusSink& sink) {
    // The name goes out as typed: the address server compares it byte for byte.
    const std::string body = "USERNAME=" + systemName;
    if (!SendText(s, BuildRequestHeader(body.size())) || !SendText(s, body)) {
        return false;
    }
    sink.OnStatus("Waiting from response from Address Server...");
    // Non-blocking from here, so the loop can check CanContinue and the time-out between reads
    // instead of waiting inside a receive.
    SetNonBlocking(s);
    // One spare byte beyond the answer keeps a full buffer a terminated text.
    std::array<char, kAddressResponseSize + 1> buffer{};
    uint32_t received = 0;
    bool finished = false;
    const Tick start = GetTickCount32();
    while (!finished && TicksSince(start) < kAddressServerWaitMs) {
        if (!sink.CanContinue()) {
            return false;
        }
        uint32_t pending = 0;
        if (!GetPendingBytes(s, &pending)) {
            return false;
        }
        // Nothing pending means either an idle connection or a closed one. Peeking one byte tells
        // them apart: 0 is a close, and would-block is an open but quiet socket.
        if (pending == 0) {
            char peeked = 0;
            const long seen = SockPeek(s, &peeked, 1);
            if (seen == 0) {
                finished = true; // the server closed: the answer is whole
            } else if (seen < 0 && GetLastSocketError() == kWsaWouldBlock) {
                SockWaitReadable(s, kAddressPollMs);
            } else {
                // A failed socket stays readable; sleeping keeps this loop off the core.
                SleepMs(kAddressPollMs);
            }
            continue;
        }
        // The check compares pending with the room left, so the sum cannot wrap. With 1900 bytes
        // received and 150 pending, 150 exceeds 100 and the reply is refused.
        if (pending > kAddressResponseSize - received) {
            sink.OnStatus("Error: Overflow");
            return false;
        }
        const long got = SockReceive(s, buffer.data() + received, pending);
        if (got < 1) {
            sink.OnStatus("Error: while recv()");
            return false;
        }
        received += static_cast<uint32_t>(got);
        // The blank line after the headers is not the end when the body is still on its
        // way: the answer line may come in a later segment.
        finished = IsAddressAnswerComplete(std::string_view(buffer.data(), received));
        if (!finished) {
            SockWaitReadable(s, kAddressPollMs);
        }
    }
    // Even after a time-out, the bytes that did arrive are still examined below.
    if (!finished) {
        sink.OnStatus("TimeOut Got " + std::to_string(received) + " Bytes");
    }
    const std::string_view data(buffer.data(), received);
    if (data.find(kSuccessMark) == std::string_view::npos) {
        sink.OnStatus("Error, Returned:");
        sink.OnStatus(std::string(data.substr(0, std::min(kShownBytes, data.size()))));
        return false;
    }
    std::string line;
    if (!FindAnswerLine(data, &line)) {
        sink.OnStatus("Error: Cant find data");
        return false;
    }
    const AnswerFields fields = SplitAnswerFields(line);
    // The second field must echo the requested name; any other answer is reported as a closed
    // public port.
    if (fields[1] != systemName) {
        sink.OnStatus("Public Port Closed");
        return false;
    }
    *address = fields[3];
    *port = fields[4];
    *challenge = ReadDecimal(fields[0]) > kNoChallengeAbove ? std::string() : fields[7];
    return true;
}

bool LookupAddress(CStatusSink& sink, const std::string& systemName, SocketAddressIn* systemAddress,
                   std::string* challenge) {
    sink.OnStatus("Connecting to Address Server...");
    const SocketHandle s = ConnectToAddressHost(GetEndpoints().addressServerPort);
    if (s == kInvalidSocket) {
        sink.OnStatus("ERROR: Cannot connect to Address Server");
        return false;
    }
    sink.OnStatus("Connected to Address Server OK");
    std::string addressText;
    std::string portText;
    if (!QueryAddressServer(s, systemName, &addressText, &portText, challenge, sink)) {
        sink.OnStatus("Done");
        CloseSocket(s);
        return false;
    }
    CloseSocket(s);
    sink.OnStatus("Found system at: " + addressText + ":" + portText + " Challenge: " + *challenge);
    uint8_t octets[4] = {};
    std::string_view rest = addressText;
    for (uint8_t& octet : octets) {
        const size_t dot = rest.find('.');
        octet = static_cast<uint8_t>(ReadDecimal(rest.substr(0, dot)));
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    const uint16_t port = static_cast<uint16_t>(ReadDecimal(portText));
    MakeSocketAddress(systemAddress, octets[0], octets[1], octets[2], octets[3], port);
    sink.OnStatus("Found system OK");
    return true;
}

} // namespace vortiq
