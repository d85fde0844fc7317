/*
 * Queries and sets a System's adapter configuration with datagrams on port 444. QueryAdapterConfig
 * walks the local address table and repeats AskOnce for each address. AskOnce makes a CPingSocket
 * on that address, sends one query and polls for answers until the wait runs out, reporting each
 * sender. SendAdapterConfig wraps the record with BuildConfigSet and sends the copies with
 * WaitTicks pauses between them. ReadAdapterAddresses and WriteAdapterAddresses convert the
 * record's first 16 bytes to and from four 32-bit values.
 */
#include "local/AdapterConfig.h"

#include "core/KXMsg.h"
#include "core/StatusSink.h"
#include "local/AddressHelpers.h"
#include "local/PingSocket.h"
#include "platform/Tick.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vortiq {
namespace {

void Report(CStatusSink* status, const std::string& text) {
    if (status) {
        status->OnStatus(text);
    }
}

// Builds the port-444 socket address of a network-byte-order value; the lowest byte becomes the
// first octet, so 0x0100007F gives 127.0.0.1.
SocketAddressIn Port444Of(uint32_t address) {
    SocketAddressIn destination;
    MakeSocketAddress(&destination, static_cast<uint8_t>(address),
                      static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address >> 16),
                      static_cast<uint8_t>(address >> 24), CPingSocket::kPort);
    return destination;
}

// One query from one local address; true when target answered within the wait.
bool AskOnce(uint32_t localAddress, uint32_t target, uint8_t* record, CStatusSink* status) {
    Report(status, kSendingQueryText);
    // Each attempt makes a new socket from localAddress.
    CPingSocket socket(localAddress);
    socket.SendConfigQuery();
    const Tick start = GetTickCount32();
    // Polls until kConfigAnswerWaitMs (1000 ms) have passed since the query, so one attempt lasts
    // about a second however many answers from other Systems arrive.
    while (TicksSince(start) < kConfigAnswerWaitMs) {
        SocketAddressIn from;
        const int received = socket.ReceiveConfigAnswer(record, &from);
        if (received == CPingSocket::kNothing) {
            // Woken early by a datagram; a socket that could not be made just waits.
            if (socket.GetHandle() == kInvalidSocket) {
                SleepMs(kConfigPollPauseMs);
            } else {
                // Waits at most kConfigPollPauseMs (25 ms) for a datagram, then checks the clock
                // again.
                SockWaitReadable(socket.GetHandle(), static_cast<int>(kConfigPollPauseMs));
            }
            continue;
        }
        // Results other than an answer or nothing loop again at once, without pausing.
        if (received != CPingSocket::kAnswer) {
            continue;
        }
        char line[64];
        // Every answer is reported, also one from another System; only an answer whose sender
        // equals target ends the wait with true.
        std::snprintf(line, sizeof line, kResponseFromFormat, FormatAddress(from.address).c_str());
        Report(status, line);
        if (from.address == target) {
            return true;
        }
    }
    return false;
}

} // namespace

// Reads the values at record offsets 0, 4, 8 and 12, the first kConfigAddressBytes bytes; the
// other 84 bytes are not read.
AdapterAddresses ReadAdapterAddresses(const uint8_t* record) {
    AdapterAddresses addresses{};
    for (size_t i = 0; i < addresses.size(); ++i) {
        addresses[i] = ReadLE32(record + 4 * i);
    }
    return addresses;
}

void WriteAdapterAddresses(uint8_t* record, const AdapterAddresses& addresses) {
    for (size_t i = 0; i < addresses.size(); ++i) {
        WriteLE32(record + 4 * i, addresses[i]);
    }
}

// Kind 7 fills the first 4 bytes and the 100-byte record follows, giving the 104 bytes of
// kConfigSetSize.
std::array<uint8_t, kConfigSetSize> BuildConfigSet(const uint8_t* record) {
    std::array<uint8_t, kConfigSetSize> command{};
    WriteLE32(command.data(), kConfigSetKind);
    std::memcpy(command.data() + 4, record, kConfigRecordSize);
    return command;
}

bool QueryAdapterConfig(uint32_t target, uint8_t* record, uint32_t* localAddress,
                        CStatusSink* status) {
    // The row count is read once, while GetLocalAddress rereads the table for each row. A row that
    // has vanished in between fails that call and is skipped, not read out of range.
    const int rows = GetLocalAddressCount();
    for (int row = 0; row < rows; ++row) {
        uint32_t address = 0;
        if (!GetLocalAddress(row, nullptr, &address)) {
            continue;
        }
        // Up to 10 attempts of about a second each, so a silent target costs about ten seconds per
        // local address before false.
        for (int attempt = 0; attempt < kConfigAttemptsPerAddress; ++attempt) {
            if (AskOnce(address, target, record, status)) {
                if (localAddress) {
                    *localAddress = address;
                }
                return true;
            }
        }
    }
    return false;
}

void SendAdapterConfig(uint32_t localAddress, uint32_t target, const uint8_t* record,
                       CStatusSink* status) {
    const std::array<uint8_t, kConfigSetSize> command = BuildConfigSet(record);
    CPingSocket socket(localAddress);
    const SocketAddressIn destinations[kConfigSetCopies] = {
        Port444Of(target), Port444Of(target), Port444Of(0xFFFFFFFF), Port444Of(0xFFFFFFFF)};
    for (const SocketAddressIn& destination : destinations) {
        socket.SendTo(destination, command.data(), kConfigSetSize);
        Report(status, kConfigSentText);
        WaitTicks(kConfigSetPauseMs);
    }
}

// Sleeps in steps of at most 25 ms, capped at the time left, and rechecks the tick clock after
// each step; ms 0 returns at once. With exact sleeps, 60 ms sleeps 25, 25, then 10.
void WaitTicks(uint32_t ms) {
    const Tick start = GetTickCount32();
    for (uint32_t waited; (waited = TicksSince(start)) < ms;) {
        SleepMs(std::min(ms - waited, kConfigPollPauseMs));
    }
}

} // namespace vortiq
