// A System on the local network whose side of the session is the input: the challenge
// and login of the local session, then the version query over the router, its answer read
// as the launch reads it (text, then number).

#include "core/KXMsg.h"
#include "fuzz/FuzzServer.h"
#include "fuzz/FuzzSupport.h"
#include "local/KXQuery.h"
#include "local/KXServer.h"

#include <arpa/inet.h>
#include <cstdint>
#include <memory>
#include <string>

using namespace vortiq;

namespace {

fuzz::FeedingPeer* g_pPeer = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::RequirePrivateNetwork();
    fuzz::FuzzClock::Install([] {
        return g_pPeer && g_pPeer->Written() ? fuzz::SessionState() : fuzz::FuzzClock::kBusy;
    });
    g_pPeer = new fuzz::FeedingPeer(); // one for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxStreamInput) {
        return -1;
    }
    CKXServer& server = fuzz::FreshServer();
    server.SetPassword("secret");
    server.SetAdapterAddressText("00-11-22-33-44-55");
    g_pPeer->Arm(data, size);
    server.ConnectLocal(htonl(INADDR_LOOPBACK), g_pPeer->Port(), 0);
    if (server.IsSessionConnected()) {
        CKXMSG request(0, kMsgVersionQuery);
        CKXQuery query;
        query.SetTimeout(5000);
        CKXMSG* answer = nullptr;
        std::string version;
        if (query.Ask(&answer, request) && answer->ReadString(&version)) {
            int32_t number = 2;
            answer->ReadLong(&number);
        }
    }
    server.DisconnectSession();
    g_pPeer->Finish();
    return 0;
}
