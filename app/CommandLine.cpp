/*
 * Reads and blanks switch values in the launcher's command line, treating the whole line as one
 * text in which a value runs to the next "/".
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cstring>

namespace vortiq {

std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            line += ' ';
        }
        line += argv[i];
    }
    return line;
}

bool FindSwitch(const std::string& commandLine, const std::string& switchText, std::string* value) {
    value->clear();
    const size_t found = commandLine.find(switchText);
    if (found == std::string::npos) {
        return false;
    }
    const size_t start = found + switchText.size();
    // A value therefore cannot hold "/": "/USER:ab/c /PASS:x" gives "ab" for "/USER:".
    size_t end = commandLine.find('/', start);
    if (end == std::string::npos) {
        end = commandLine.size();
    }
    *value = commandLine.substr(start, std::min(end - start, kMaxSwitchValue));
    const size_t last = value->find_last_not_of(" \t");
    // A value of only blanks gives npos here, and the value is emptied.
    value->erase(last == std::string::npos ? 0 : last + 1);
    return true;
}

void HideSwitchValue(int argc, char** argv, const std::string& switchText) {
    for (int i = 1; i < argc; ++i) {
        // The search resumes after the blanked value, so every repeat of the switch within one
        // argument is hidden too.
        for (char* found = std::strstr(argv[i], switchText.c_str()); found;
             found = std::strstr(found, switchText.c_str())) {
            found += switchText.size();
            for (; *found && *found != '/'; ++found) {
                *found = ' ';
            }
        }
    }
}

} // namespace vortiq
