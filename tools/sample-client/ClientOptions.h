#pragma once

#include <cstdint>
#include <string>

namespace vortiq::sample {

// The command line of a client program as the launcher writes it, plus the sample
// client's own switches for tests and the demo.
struct ClientOptions {
    // The two hand-over forms; exactly one is given.
    int socketHandle = -1;  // "/SOCKET:<n>": an inherited descriptor
    std::string socketFile; // "/SOCKFILE:<path>": where the launcher waits to pass it
    // Taken as a real client would take them; the sample client only shows them.
    bool remote = false;  // "/R"
    std::string user;     // "/USER:"
    std::string password; // "/PASS:"
    int windowWidth = 0;  // "/WNDDX:"
    int windowHeight = 0; // "/WNDDY:"
    // Own switches.
    std::string outPath;          // "/OUT:<path>": where the report goes; stdout without it
    uint32_t delayMs = 0;         // "/DELAY:<ms>": how long to wait before the first query
    uint32_t stayMs = 0;          // "/STAY:<ms>": how long to keep the connection afterwards
    uint32_t queries = 1;         // "/QUERIES:<n>": version queries to ask, one after another
    bool listDescriptors = false; // "/FDS": report the descriptors the client started with
};

// Reads argv[1] on. False with the reason in error for an unknown switch, a bad number,
// or not exactly one of the two hand-over forms.
bool ParseClientOptions(int argc, const char* const* argv, ClientOptions* options,
                        std::string* error);

// The switches, for a usage message.
extern const char* const kClientUsage;

} // namespace vortiq::sample
