// Datagrams that arrive on port 444: discovery answers and adapter configuration answers
// of any length, taken off a real datagram socket and read by their parsers.

#include "fuzz/FuzzSupport.h"
#include "local/AdapterConfig.h"
#include "local/LocalDiscovery.h"
#include "local/PingSocket.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace vortiq;

namespace {

constexpr int kMaxDatagrams = 64;
constexpr size_t kMaxDatagramBytes = 511;

CPingSocket* g_pSocket = nullptr;
int g_sender = -1;
sockaddr_in g_target{};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::RequirePrivateNetwork();
    fuzz::FuzzClock::Install();
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    g_pSocket = new CPingSocket(loopback); // port 444 where the namespace allows it
    const int handle = g_pSocket->GetHandle();
    socklen_t length = sizeof g_target;
    if (handle < 0 || ::getsockname(handle, reinterpret_cast<sockaddr*>(&g_target), &length) != 0) {
        std::abort();
    }
    if (g_target.sin_port == 0) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = loopback;
        ::bind(handle, reinterpret_cast<sockaddr*>(&any), sizeof any);
        length = sizeof g_target;
        ::getsockname(handle, reinterpret_cast<sockaddr*>(&g_target), &length);
    }
    g_target.sin_addr.s_addr = loopback;
    g_sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks, datagram by datagram, which answer the receiver expects; then
    // datagrams follow, each a 2-byte length (below 512) and its bytes.
    if (size < 1) {
        return 0;
    }
    if (size >= 1 + kDiscoveryAnswerSize) {
        ParseDiscoveryAnswer(data + 1, 0x0100007F);
    }
    if (size >= 1 + kConfigRecordSize) {
        ReadAdapterAddresses(data + 1);
        BuildConfigSet(data + 1);
    }
    const uint8_t kinds = data[0];
    size_t at = 1;
    for (int i = 0; i < kMaxDatagrams && at + 2 <= size; ++i) {
        size_t length = (data[at] | data[at + 1] << 8) % (kMaxDatagramBytes + 1);
        at += 2;
        if (length > size - at) {
            length = size - at;
        }
        ::sendto(g_sender, data + at, length, 0, reinterpret_cast<const sockaddr*>(&g_target),
                 sizeof g_target);
        at += length;
        if (kinds >> (i % 8) & 1) {
            uint8_t record[kConfigRecordSize];
            SocketAddressIn from;
            if (g_pSocket->ReceiveConfigAnswer(record, &from) == CPingSocket::kAnswer) {
                AdapterAddresses addresses = ReadAdapterAddresses(record);
                WriteAdapterAddresses(record, addresses);
                BuildConfigSet(record);
            }
        } else {
            DiscoveryAnswer answer;
            if (ReceiveDiscoveryAnswer(*g_pSocket, &answer) == DiscoveryReceive::kAnswer &&
                answer.name.size() > kSystemNameSize) {
                std::abort();
            }
        }
    }
    // Nothing may stay behind for the next input.
    DiscoveryAnswer answer;
    while (ReceiveDiscoveryAnswer(*g_pSocket, &answer) != DiscoveryReceive::kNothing) {
    }
    return 0;
}
