// Version texts as a System reports them: their values and the folder names made of them.

#include "app/ClientStore.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace vortiq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string normalized = NormalizeVersion(text);
    const uint64_t value = VersionValue(text);
    // Normalising is idempotent, so the value of the normal form is the same.
    if (VersionValue(normalized) != value) {
        std::abort();
    }
    VersionAtLeast(text, kOldestSupportedVersion);
    VersionAtLeast(text, kPipeHandOverVersion);
    // The folder name becomes a path below the client store: only digits and '_'.
    const std::string folder = VersionFolderName(text);
    if (folder.find_first_not_of("0123456789_") != std::string::npos) {
        std::abort();
    }
    return 0;
}
