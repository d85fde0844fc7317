/*
 * Builds the arguments passed to a started client program; the pipe form wraps the
 * inherited-handle form between its window size and its pipe path.
 */
#include "app/ClientCommandLine.h"

namespace vortiq {

std::vector<std::string> PipeFormSwitches(const ClientLogin& login, const std::string& pipePath) {
    // The width is always 800; only the height follows the small-screen flag.
    std::vector<std::string> switches = {"/WNDDX:800",
                                         login.smallScreen ? "/WNDDY:480" : "/WNDDY:600"};
    for (std::string& item : InheritedFormSwitches(login)) {
        switches.push_back(std::move(item));
    }
    switches.push_back("/SOCKFILE:" + pipePath);
    return switches;
}

std::vector<std::string> InheritedFormSwitches(const ClientLogin& login) {
    return {"/R", "/USER:" + login.systemName, "/PASS:" + login.password};
}

} // namespace vortiq
