/*
 * Parses the command line after the program name into a simulator configuration and runs the
 * simulator; Run's result becomes the exit status, and an argument error exits with 2.
 */
#include "tools/sim/SimApp.h"
#include "tools/sim/SimConfig.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace vortiq::sim;
    SimConfig config;
    std::string error;
    switch (ParseSimArgs(std::vector<std::string>(argv + 1, argv + argc), &config, &error)) {
    case ParseResult::Help:
        std::fputs(SimUsage(), stdout);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "vortiq-sim: %s (see --help)\n", error.c_str());
        return 2;
    case ParseResult::Run:
        break;
    }
    return CSimApp(std::move(config)).Run();
}
