// The message socket of the gateway connections fed by a peer that sends the input: the
// receive calls a caller makes, messages and raw blocks, until the connection ends.

#include "core/KXMsg.h"
#include "core/SocketKX.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace vortiq;

namespace {

fuzz::FeedingPeer* g_pPeer = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::RequirePrivateNetwork();
    fuzz::FuzzClock::Install();
    g_pPeer = new fuzz::FeedingPeer(); // one for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the reads: bit 0 a raw block first, as after a relay request,
    // bits 1-7 the size of that block (0: whatever is there).
    if (size < 1 || size > fuzz::kMaxStreamInput) {
        return -1;
    }
    const uint8_t mode = data[0];
    g_pPeer->Arm(data + 1, size - 1);
    CSocketKX socket("127.0.0.1", g_pPeer->Port(), 30000);
    if (!socket.IsConnected()) {
        std::abort();
    }
    if (mode & 1) {
        // A raw receive never closes on the end of the stream: once the peer is done, the
        // wait ends when too few bytes are left, as a time-out would end it.
        const int wanted = mode >> 1;
        while (socket.IsOpen() && !socket.ReceiveRaw(static_cast<uint32_t>(wanted))) {
            socket.WaitForData(5);
            if (g_pPeer->Written() &&
                fuzz::PendingOn(socket.GetSocket()) < (wanted > 0 ? wanted : 1)) {
                break;
            }
        }
    }
    while (socket.IsOpen()) {
        if (socket.ReceiveMessage()) {
            CKXMSG message = socket.LastMessageView();
            if (message.GetTotalSize() != socket.GetLastMessageSize()) {
                std::abort();
            }
            std::string text;
            message.ReadString(&text);
            continue;
        }
        socket.WaitForData(5);
    }
    socket.Close("done");
    g_pPeer->Finish();
    return 0;
}
