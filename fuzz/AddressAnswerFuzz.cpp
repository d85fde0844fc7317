// The address server's HTTP answer: the completion test and the answer line on their own,
// then the whole exchange over a loopback connection whose server sends the input. The
// older relay's 32-byte reply, whose challenge stands in the same place, comes first.

#include "core/Endpoints.h"
#include "core/StatusSink.h"
#include "fuzz/FuzzSupport.h"
#include "local/AddressAnswer.h"
#include "local/AddressHelpers.h"
#include "local/AddressServer.h"
#include "local/LegacyRelay.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

using namespace vortiq;

namespace {

fuzz::FeedingPeer* g_pPeer = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::RequirePrivateNetwork();
    // The answer ends at the server's close, so no wait here runs into its time-out.
    fuzz::FuzzClock::Install();
    g_pPeer = new fuzz::FeedingPeer(); // one for the whole run
    Endpoints endpoints = GetEndpoints();
    endpoints.addressServerHost = "127.0.0.1";
    endpoints.addressServerPort = g_pPeer->Port();
    SetEndpoints(endpoints);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kAddressResponseSize + 100) {
        return -1;
    }
    if (size >= kLegacyRelayReplySize) {
        uint8_t reply[kLegacyRelayReplySize];
        std::memcpy(reply, data, sizeof reply);
        if (LegacyRelayChallenge(reply).size() >= kLegacyRelayReplySize) {
            std::abort();
        }
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IsAddressAnswerComplete(text);
    std::string line;
    if (FindAnswerLine(text, &line)) {
        const AnswerFields fields = SplitAnswerFields(line);
        ReadDecimal(fields[0]);
        ReadDecimal(fields[4]);
    }

    CStatusSink sink;
    SocketAddressIn system;
    std::string challenge;
    g_pPeer->Arm(data, size);
    LookupAddress(sink, "Villa Rosa", &system, &challenge);
    g_pPeer->Finish();
    return 0;
}
