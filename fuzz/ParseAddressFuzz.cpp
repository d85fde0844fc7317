// Typed and received address texts read by the shared address helpers.

#include "local/AddressHelpers.h"

#include <cstdint>
#include <string_view>

using namespace vortiq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte splits the input into a prefix and the text it is looked for in.
    if (size < 1) {
        return 0;
    }
    const size_t prefixLength = data[0] % 16 < size - 1 ? data[0] % 16 : size - 1;
    const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view prefix = all.substr(0, prefixLength);
    const std::string_view text = all.substr(prefixLength);
    uint8_t a = 0, b = 0, c = 0, d = 0;
    int32_t port = 0;
    ParseAddress(text, prefix, &a, &b, &c, &d, &port);
    ParseAddress(text, "", &a, &b, &c, &d, nullptr);
    ParseAddress(all, "", nullptr, nullptr, nullptr, nullptr, &port);
    IsNumericAddress(all);
    ReadDecimal(all);
    return 0;
}
