#pragma once

#include <array>
#include <cstdint>

namespace vortiq {

class CStatusSink;

// The IP configuration of a System's network adapter, read and written with datagrams on
// port 444. The record is kept exactly as the System sends it: four addresses, then 84
// bytes of adapter data that travel back untouched.
inline constexpr uint32_t kConfigRecordSize = 100;
inline constexpr uint32_t kConfigAddressBytes = 16;
inline constexpr uint32_t kConfigSetSize = 104;
inline constexpr uint32_t kConfigSetKind = 7;

inline constexpr int kConfigAttemptsPerAddress = 10;
inline constexpr uint32_t kConfigAnswerWaitMs = 1000;
inline constexpr uint32_t kConfigPollPauseMs = 25;
inline constexpr uint32_t kConfigSetCopies = 4;
inline constexpr uint32_t kConfigSetPauseMs = 250;

inline constexpr const char* kRetrievingConfigText = "Retrieving IP Configuration...";
inline constexpr const char* kSendingQueryText = "Sending Config Query...";
inline constexpr const char* kResponseFromFormat = "Response From %s";
inline constexpr const char* kNoResponseText = "No Response from Target System. Old Version?";
inline constexpr const char* kConfigSentText = "IP Config Sent...";

// The four addresses of a record (address, mask, gateway, DNS server), each a value whose
// most significant byte is the first number of the dotted form, as an IP address field
// shows it.
using AdapterAddresses = std::array<uint32_t, 4>;
AdapterAddresses ReadAdapterAddresses(const uint8_t* record);
void WriteAdapterAddresses(uint8_t* record, const AdapterAddresses& addresses);

// The set command: kind 7, then the record.
std::array<uint8_t, kConfigSetSize> BuildConfigSet(const uint8_t* record);

// Asks every local address in turn (up to kConfigAttemptsPerAddress queries each, each
// waiting kConfigAnswerWaitMs) until target (network byte order) answers. True when it
// did: record then holds its answer and localAddress the address it answered on. Every
// answer, also from other Systems, is reported as a status line. Needs port 444 of the
// local addresses free.
bool QueryAdapterConfig(uint32_t target, uint8_t* record, uint32_t* localAddress,
                        CStatusSink* status);

// Sends the set command for record from localAddress: twice to target, then twice to
// the broadcast address, with a status line and a pause after each copy. Send failures
// are not reported: the System shows the result by its new address.
void SendAdapterConfig(uint32_t localAddress, uint32_t target, const uint8_t* record,
                       CStatusSink* status);

// Waits ms milliseconds by the tick clock, a few ms of sleep at a time.
void WaitTicks(uint32_t ms);

} // namespace vortiq
