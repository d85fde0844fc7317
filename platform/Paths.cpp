/*
 * Finds the program's own folder: an environment override first, else the folder of the executable
 * read through /proc/self/exe.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <unistd.h>

namespace vortiq {

std::string GetModuleFileName() {
    char path[4096];
    // readlink writes no terminator, so the length it returns sets the string's size.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return {};
    }
    return std::string(path, static_cast<size_t>(n));
}

std::string GetProgramFolder() {
    const char* home = std::getenv("VORTIQ_HOME");
    if (home && *home) {
        std::string folder = home;
        // Trailing slashes are trimmed, but a lone "/" is kept, so "/opt/v//" gives "/opt/v".
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        return folder;
    }
    const std::string module = GetModuleFileName();
    const size_t slash = module.rfind('/');
    return slash == std::string::npos ? std::string() : module.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // Separators are not collapsed, so a folder that already ends in "/" gives "//".
    return folder + "/" + name;
}

} // namespace vortiq
