// The discovery service's address file "Rozovovuzo.dat" in the program folder.

#include "core/Endpoints.h"
#include "fuzz/FuzzSupport.h"
#include "remote/DiscoveryAddress.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace vortiq;

namespace {

std::string g_strPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Without a usable file the host name is looked up.
    fuzz::RequirePrivateNetwork();
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/vortiq-fuzz-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        std::abort();
    }
    ::setenv("VORTIQ_HOME", folder.c_str(), 1);
    g_strPath = folder + "/" + CDiscoveryAddress::kFileName;
    // A name the hosts file answers, so a file that does not count costs no DNS query.
    Endpoints endpoints = GetEndpoints();
    endpoints.discoveryHost = "localhost";
    SetEndpoints(endpoints);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(g_strPath.c_str(), "wb");
    if (!file) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        std::abort();
    }
    std::fclose(file);
    const CDiscoveryAddress found;
    found.GetAddressText();
    std::string address;
    uint16_t port = 0;
    GetDiscoveryAddress(&address, &port);
    return 0;
}
