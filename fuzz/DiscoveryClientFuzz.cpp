// The discovery service's answer to a gateway request, the service's side being the
// input.

#include "core/StatusSink.h"
#include "fuzz/FuzzSupport.h"
#include "remote/DiscoveryClient.h"

#include <cstdint>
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
    if (size > fuzz::kMaxStreamInput) {
        return -1;
    }
    static const uint8_t kLoopback[4] = {127, 0, 0, 1};
    g_pPeer->Arm(data, size);
    CStatusSink sink;
    CDiscoveryClient::RequestGateway("Villa Rosa", "Korvex Service", kLoopback, g_pPeer->Port(),
                                     &sink);
    CDiscoveryClient::GetFoundAddress();
    CDiscoveryClient::GetFoundPort();
    CDiscoveryClient::GetRelayMode();
    CDiscoveryClient::Dispose();
    g_pPeer->Finish();
    return 0;
}
