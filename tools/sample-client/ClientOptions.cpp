/*
 * Parses the client's slash switches into ClientOptions. Each argument is matched in turn against
 * exact switches and then prefixes, and numeric values go through ReadSwitchNumber, which bounds
 * them by the type of the target field. The first failure stops parsing and leaves its message in
 * error. A repeated switch overwrites the earlier value, but every hand-over form is counted, so
 * the final check rejects none, both, or the same form given twice.
 */
#include "tools/sample-client/ClientOptions.h"

#include <cstring>
#include <limits>

namespace vortiq::sample {
namespace {

// On a match, rest points just past the prefix inside text, so a switch with nothing after it
// gives an empty rest; on a mismatch rest is left untouched.
bool StartsWith(const char* text, const char* prefix, const char** rest) {
    const size_t length = std::strlen(prefix);
    if (std::strncmp(text, prefix, length) != 0) {
        return false;
    }
    *rest = text + length;
    return true;
}

// Decimal digits only, no sign, no blanks, at most max.
bool ReadNumber(const char* text, uint64_t max, uint64_t* value) {
    if (*text == '\0') {
        return false;
    }
    uint64_t number = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(*text - '0');
        // Checked after every digit, so a value stops at the first step past max: with max 255,
        // "256" passes 2 and 25, then fails at 256. Leading zeros are allowed, so "007" reads as
        // 7.
        if (number > max) {
            return false;
        }
    }
    *value = number;
    return true;
}

template <typename T>
bool ReadSwitchNumber(const char* name, const char* text, T* value, std::string* error) {
    uint64_t number = 0;
    // The bound is the largest value of T, so for an int field such as socketHandle a minus sign
    // or anything above the int maximum is rejected, and the cast below cannot change the value.
    if (!ReadNumber(text, static_cast<uint64_t>(std::numeric_limits<T>::max()), &number)) {
        *error = std::string("Not a number for ") + name + ": \"" + text + "\"";
        return false;
    }
    *value = static_cast<T>(number);
    return true;
}

} // namespace

const char* const kClientUsage =
    "usage: vortiq-sample-client (/SOCKET:<n> | /SOCKFILE:<path>) [/R] [/USER:<name>]\n"
    "       [/PASS:<password>] [/WNDDX:<n>] [/WNDDY:<n>] [/OUT:<path>] [/DELAY:<ms>]\n"
    "       [/STAY:<ms>] [/QUERIES:<n>] [/FDS]\n";

bool ParseClientOptions(int argc, const char* const* argv, ClientOptions* options,
                        std::string* error) {
    // Counts every /SOCKET: and /SOCKFILE: argument, repeats included, for the exactly-one check
    // after the loop.
    int forms = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* rest = nullptr;
        bool ok = true;
        // Flag switches must match exactly; a longer argument such as "/R1" falls through to the
        // unknown-switch error.
        if (std::strcmp(arg, "/R") == 0) {
            options->remote = true;
        } else if (std::strcmp(arg, "/FDS") == 0) {
            options->listDescriptors = true;
        } else if (StartsWith(arg, "/SOCKET:", &rest)) {
            ++forms;
            ok = ReadSwitchNumber("/SOCKET:", rest, &options->socketHandle, error);
        } else if (StartsWith(arg, "/SOCKFILE:", &rest)) {
            ++forms;
            options->socketFile = rest;
            // An empty path would make TakeConnection fall back to socketHandle, so it is refused
            // here.
            if (options->socketFile.empty()) {
                *error = "No path for /SOCKFILE:";
                ok = false;
            }
        } else if (StartsWith(arg, "/USER:", &rest)) {
            // Text switches take the rest verbatim, including an empty value, with no further
            // checks.
            options->user = rest;
        } else if (StartsWith(arg, "/PASS:", &rest)) {
            options->password = rest;
        } else if (StartsWith(arg, "/WNDDX:", &rest)) {
            ok = ReadSwitchNumber("/WNDDX:", rest, &options->windowWidth, error);
        } else if (StartsWith(arg, "/WNDDY:", &rest)) {
            ok = ReadSwitchNumber("/WNDDY:", rest, &options->windowHeight, error);
        } else if (StartsWith(arg, "/OUT:", &rest)) {
            options->outPath = rest;
        } else if (StartsWith(arg, "/DELAY:", &rest)) {
            ok = ReadSwitchNumber("/DELAY:", rest, &options->delayMs, error);
        } else if (StartsWith(arg, "/STAY:", &rest)) {
            ok = ReadSwitchNumber("/STAY:", rest, &options->stayMs, error);
        } else if (StartsWith(arg, "/QUERIES:", &rest)) {
            ok = ReadSwitchNumber("/QUERIES:", rest, &options->queries, error);
        } else {
            *error = std::string("Unknown switch \"") + arg + "\"";
            ok = false;
        }
        // Stops at the first bad argument, leaving options filled only by the switches before it.
        if (!ok) {
            return false;
        }
    }
    if (forms != 1) {
        *error = "Give exactly one of /SOCKET: and /SOCKFILE:";
        return false;
    }
    return true;
}

} // namespace vortiq::sample
