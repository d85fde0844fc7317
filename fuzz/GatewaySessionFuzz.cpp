// The gateway session against a System whose side of the connection is the input: the
// challenge, the login answer and the version answer, read as the session reads them.

#include "core/StatusSink.h"
#include "fuzz/FuzzSupport.h"
#include "remote/ConnectionGatewayMgr.h"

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
    g_pPeer->Arm(data, size);
    CStatusSink sink;
    CConnectionGatewayMgr::ConnectToGateway("Villa Rosa", "secret", "127.0.0.1", g_pPeer->Port(),
                                            false, 0, &sink);
    CConnectionGatewayMgr::GetVersionText();
    CConnectionGatewayMgr::GetVersionNumber();
    CConnectionGatewayMgr::GetErrorText();
    CConnectionGatewayMgr::Dispose(true);
    g_pPeer->Finish();
    return 0;
}
