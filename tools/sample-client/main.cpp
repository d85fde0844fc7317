// vortiq-sample-client: stands in for the viewer and the configurator. It takes the
// connection the launcher hands over, in either form, asks the System for its version on
// it, reports what it saw, and keeps the connection for a while before it ends.
// Its own switches (/OUT:, /DELAY:, /STAY:, /QUERIES:, /FDS) may also come from the environment
// variable VORTIQ_SAMPLE_CLIENT_OPTIONS, blank-separated.

#include "tools/sample-client/ClientOptions.h"
#include "tools/sample-client/TakeConnection.h"
#include "tools/sample-client/VersionQuery.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vortiq::sample;

// The descriptors open right now, without the one used to list them.
std::vector<int> OpenDescriptors() {
    std::vector<int> fds;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) {
        return fds;
    }
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const int fd = std::atoi(entry->d_name);
        if (fd != own) {
            fds.push_back(fd);
        }
    }
    ::closedir(folder);
    std::sort(fds.begin(), fds.end());
    return fds;
}

// The arguments as received, one a line; a password shows as stars only.
void ReportArguments(std::FILE* out, int argc, char** argv) {
    const std::string pass = "/PASS:";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.compare(0, pass.size(), pass) == 0) {
            arg = pass + std::string(arg.size() - pass.size(), '*');
        }
        std::fprintf(out, "ARG %s\n", arg.c_str());
    }
}

void Stay(uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int Fail(std::FILE* out, const std::string& reason) {
    std::fprintf(stderr, "vortiq-sample-client: %s\n", reason.c_str());
    if (out != stdout) {
        std::fprintf(out, "ERROR %s\n", reason.c_str());
    }
    std::fclose(out);
    return 1;
}

// The launcher writes the client's command line; tests and the demo add the sample
// client's own switches through the environment, which the launcher passes on.
std::vector<std::string> SwitchesFromEnvironment() {
    std::vector<std::string> switches;
    const char* text = std::getenv("VORTIQ_SAMPLE_CLIENT_OPTIONS");
    std::string word;
    for (const char* c = text ? text : "";; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) {
                switches.push_back(word);
                word.clear();
            }
            if (*c == '\0') {
                break;
            }
        } else {
            word += *c;
        }
    }
    return switches;
}

} // namespace

int main(int argc, char** argv) {
    // Looked at first, before this program opens anything of its own.
    const std::vector<int> startDescriptors = OpenDescriptors();

    const std::vector<std::string> extra = SwitchesFromEnvironment();
    std::vector<const char*> args(argv, argv + argc);
    for (const std::string& item : extra) {
        args.push_back(item.c_str());
    }
    ClientOptions options;
    std::string error;
    if (!ParseClientOptions(static_cast<int>(args.size()), args.data(), &options, &error)) {
        std::fprintf(stderr, "vortiq-sample-client: %s\n%s", error.c_str(), kClientUsage);
        return 2;
    }
    std::FILE* out = stdout;
    if (!options.outPath.empty()) {
        out = std::fopen(options.outPath.c_str(), "we");
        if (!out) {
            std::fprintf(stderr, "vortiq-sample-client: cannot write %s\n",
                         options.outPath.c_str());
            return 1;
        }
    }
    if (options.listDescriptors) {
        std::fprintf(out, "FDS");
        for (int fd : startDescriptors) {
            std::fprintf(out, " %d", fd);
        }
        std::fprintf(out, "\n");
    }
    ReportArguments(out, argc, argv);
    std::fflush(out);

    const int connection = TakeConnection(options, out, &error);
    if (connection < 0) {
        return Fail(out, error);
    }
    // The launcher leaves the socket non-blocking; this client reads it blocking.
    const int flags = ::fcntl(connection, F_GETFL);
    if (flags < 0 || ::fcntl(connection, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(connection);
        return Fail(out, "Cannot make the connection blocking");
    }
    Stay(options.delayMs);
    for (uint32_t i = 0; i < options.queries; ++i) {
        VersionAnswer answer;
        if (!AskVersion(connection, &answer, &error)) {
            ::close(connection);
            return Fail(out, error);
        }
        std::fprintf(out, "VERSION %s %d\n", answer.text.c_str(), answer.number);
        std::fflush(out);
    }
    Stay(options.stayMs);
    ::close(connection);
    std::fclose(out);
    return 0;
}
