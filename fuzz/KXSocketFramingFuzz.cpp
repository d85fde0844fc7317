// The session socket's framing: the bytes a System sends, read and cut into messages the
// way the router takes them off the socket.

#include "core/KXMsg.h"
#include "core/MessageTracker.h"
#include "fuzz/FuzzSupport.h"
#include "local/KXSocket.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace vortiq;

namespace {

// Progress as a download's tracker sees it; the counts must describe the front message.
class CheckingTracker : public CMessageTracker {
public:
    void OnMessageProgress(uint16_t, uint16_t, int32_t received, int32_t) override {
        if (received < 0) {
            std::abort();
        }
    }
};

CKXSocket* g_pSocket = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::FuzzClock::Install();
    g_pSocket = new CKXSocket(); // about 2 MB: one for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxStreamInput) {
        return -1;
    }
    fuzz::PrefilledPair pair(data, size);
    if (!pair.IsValid()) {
        return -1;
    }
    CheckingTracker tracker;
    g_pSocket->AdoptSocket(pair.Own());
    g_pSocket->SetMessageTracker(&tracker);
    for (;;) {
        const int result = g_pSocket->Receive();
        if (result == CKXSocket::kComplete) {
            const uint8_t* front = g_pSocket->TakeMessage();
            const uint32_t total = CKXMSG::kHeaderSize + ReadLE32(front + 4);
            if (total > g_pSocket->GetBufferedCount()) {
                std::abort();
            }
            CKXMSG view(front, total);
            std::string text;
            view.ReadString(&text);
            std::unique_ptr<CKXMSG> copy = view.Clone();
            g_pSocket->DiscardMessage(front, total);
            continue;
        }
        // Everything was there from the start: no progress means no more will come.
        if (result != CKXSocket::kProgress) {
            break;
        }
    }
    g_pSocket->SetMessageTracker(nullptr);
    g_pSocket->Disconnect();
    return 0;
}
