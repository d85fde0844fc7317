// A System Name typed by the user, read as a network address. Names are looked up, so
// this runs only inside a private network namespace.

#include "app/SystemAddress.h"
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <string>

using namespace vortiq;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::RequirePrivateNetwork();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Longer texts are no System Names and only slow the look-ups.
    if (size > 256) {
        return -1;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t address = 0;
    uint16_t port = 0;
    ParseSystemAddress(text, &address, &port);
    return 0;
}
