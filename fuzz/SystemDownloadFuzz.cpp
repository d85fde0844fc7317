// A client program sent by the System over the session, whole or in pieces, or as the
// answer to the configurator query: the sizes the answers announce and the pieces.

#include "clients/SystemDownload.h"
#include "core/DownloadTracker.h"
#include "fuzz/FuzzServer.h"
#include "fuzz/FuzzSupport.h"
#include "local/KXServer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

using namespace vortiq;

namespace {

std::string g_strTarget;

class CountingTracker : public CDownloadTracker {
public:
    void OnProgress(int32_t done, int32_t total) override {
        m_nDone = done;
        m_nTotal = total;
    }
    int32_t m_nDone = 0;
    int32_t m_nTotal = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::FuzzClock::Install(fuzz::SessionState);
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/vortiq-fuzz-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        std::abort();
    }
    g_strTarget = folder + "/CLIENT.EXE";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the request: viewer, configurator, alternate viewer, or the
    // configurator by query.
    if (size < 1 || size > fuzz::kMaxStreamInput) {
        return -1;
    }
    const uint8_t mode = data[0] % 4;
    fuzz::PrefilledPair pair(data + 1, size - 1);
    if (!pair.IsValid()) {
        return -1;
    }
    CKXServer& server = fuzz::FreshServer();
    server.GetSessionSocket()->AdoptSocket(pair.Own());
    CountingTracker tracker;
    if (mode == 3) {
        DownloadByQuery(g_strTarget, nullptr);
    } else {
        DownloadClient(mode == 1, g_strTarget, &tracker, mode == 2);
    }
    server.DisconnectSession();
    ::unlink(g_strTarget.c_str());
    return 0;
}
