// The download server's response to a client program request: the page fetcher's receive
// loop and completion tests, redirects, and the download's reading of the body.

#include "clients/GetPage.h"
#include "clients/WebDownload.h"
#include "core/Endpoints.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace vortiq;

namespace {

fuzz::FeedingPeer* g_pPeer = nullptr;
std::string g_strTarget;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Redirects name hosts and addresses of the response's choosing.
    fuzz::RequirePrivateNetwork();
    fuzz::FuzzClock::Install();
    g_pPeer = new fuzz::FeedingPeer(); // one for the whole run
    Endpoints endpoints = GetEndpoints();
    endpoints.downloadHost = "127.0.0.1";
    endpoints.downloadPort = g_pPeer->Port();
    SetEndpoints(endpoints);
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/vortiq-fuzz-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        std::abort();
    }
    g_strTarget = folder + "/LUMIPANEL.EXE";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxStreamInput) {
        return -1;
    }
    g_pPeer->Arm(data, size);
    DownloadClientFromWeb(kClientViewer, "5_2_562_0", g_strTarget, false);
    g_pPeer->Finish();
    ::unlink(g_strTarget.c_str());
    return 0;
}
