// The launcher's command line, as the program that starts it may write it.

#include "app/CommandLine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vortiq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"/USER:", "/PASS:", "/DEMO"}) {
        std::string value = "untouched";
        const bool found = FindSwitch(line, name, &value);
        if (value.size() > kMaxSwitchValue || value.find('/') != std::string::npos ||
            (!found && !value.empty())) {
            std::abort();
        }
    }
    // The same text as the process's own arguments, split at zero bytes, then hidden.
    std::vector<std::vector<char>> storage(1, std::vector<char>{'v', '\0'});
    std::vector<char> current;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            current.push_back('\0');
            storage.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    std::vector<char*> argv;
    for (std::vector<char>& argument : storage) {
        argv.push_back(argument.data());
    }
    const int argc = static_cast<int>(argv.size());
    std::string value;
    FindSwitch(JoinCommandLine(argc, argv.data()), "/PASS:", &value);
    HideSwitchValue(argc, argv.data(), "/PASS:");
    // No character of a password value may be left in any argument.
    for (int i = 1; i < argc; ++i) {
        for (const char* at = std::strstr(argv[i], "/PASS:"); at; at = std::strstr(at, "/PASS:")) {
            at += 6;
            for (; *at && *at != '/'; ++at) {
                if (*at != ' ') {
                    std::abort();
                }
            }
        }
    }
    return 0;
}
