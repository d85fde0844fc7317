#pragma once

#include <string>
#include <vector>

namespace vortiq {

// What a client program is told about the login it continues.
struct ClientLogin {
    std::string systemName;
    std::string password;
    bool smallScreen = false;
};

// The switches after the executable's path, each one argument with its value whole.
// Pipe form: window size, "/R", "/USER:", "/PASS:" and "/SOCKFILE:" with the pipe's path.
std::vector<std::string> PipeFormSwitches(const ClientLogin& login, const std::string& pipePath);
// Inherited-handle form: "/R", "/USER:" and "/PASS:"; the start adds "/SOCKET:<n>".
std::vector<std::string> InheritedFormSwitches(const ClientLogin& login);

} // namespace vortiq
