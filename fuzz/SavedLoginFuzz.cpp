// LOGIN.DAT as an earlier or another version of the launcher may have left it.

#include "app/SavedLogin.h"
#include "platform/MemoryCredentialStore.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace vortiq;

namespace {

// The login file's path inside a fresh temporary folder; it is set once at start, and the file is
// rewritten by every input.
std::string g_strPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/vortiq-fuzz-XXXXXX";
    // mkdtemp replaces the XXXXXX in folder in place, so folder then names the created folder.
    if (!::mkdtemp(folder.data())) {
        std::abort();
    }
    g_strPath = LoginFilePath(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Truncates the file and writes the whole input to it each time; an empty input leaves an
    // empty file.
    FILE* file = std::fopen(g_strPath.c_str(), "wb");
    if (!file) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        std::abort();
    }
    std::fclose(file);
    // Each input gets a new in-memory store with one password already stored, so no store state
    // carries over between inputs.
    CMemoryCredentialStore store;
    store.StorePassword("Pool", "secret");
    SavedLogin login;
    ReadLoginFile(g_strPath, store, &login);
    return 0;
}
