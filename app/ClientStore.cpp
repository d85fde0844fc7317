/*
 * Turns a System's version text into a comparable number and into a folder name, and moves the
 * installation's clients into their version folder. NormalizeVersion feeds both VersionValue,
 * which VersionAtLeast compares against the threshold constants, and VersionFolderName, whose
 * result CreateVersionFolder joins to the program folder. MigrateInstalledClients moves nothing
 * when its folder cannot be created.
 */
#include "app/ClientStore.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <climits>

namespace vortiq {
namespace {

// A run of digits read the way atoi reads it: the value saturates at the largest signed
// 32-bit number rather than wrapping.
int32_t ParsePart(const std::string& digits) {
    // Checking after every digit keeps the 64-bit value from overflowing on a long run; the parts
    // come from VersionValue and hold only digits.
    int64_t value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) {
            return INT32_MAX;
        }
    }
    return static_cast<int32_t>(value);
}

} // namespace

std::string NormalizeVersion(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    std::string replaced;
    // Matching on the upper-cased copy catches "Build" in any case, and a match consumes all five
    // letters so none of them reaches the filter below.
    for (size_t i = 0; i < upper.size();) {
        if (upper.compare(i, 5, "BUILD") == 0) {
            replaced += '.';
            i += 5;
        } else {
            replaced += upper[i++];
        }
    }
    std::string normalized;
    for (const char c : replaced) {
        if ((c >= '0' && c <= '9') || c == '.') {
            normalized += c;
        }
    }
    return normalized;
}

uint64_t VersionValue(const std::string& text) {
    std::string s = NormalizeVersion(text);
    uint64_t value = 0;
    for (const int shift : {48, 32, 16, 0}) {
        std::string part = s;
        const size_t dot = s.find('.');
        if (dot != std::string::npos) {
            part = s.substr(0, dot);
            s = s.substr(dot + 1);
        }
        // Parts are never negative, so widening the signed number keeps its bits.
        value |= static_cast<uint64_t>(static_cast<int64_t>(ParsePart(part))) << shift;
    }
    return value;
}

bool VersionAtLeast(const std::string& text, const char* threshold) {
    return VersionValue(text) >= VersionValue(threshold);
}

std::string VersionFolderName(const std::string& text) {
    std::string name = NormalizeVersion(text);
    for (char& c : name) {
        if (c == '.') {
            c = '_';
        }
    }
    return name;
}

bool CreateVersionFolder(const std::string& folderName, const std::string& programFolder) {
    return CreateFolder(JoinPath(programFolder, folderName));
}

// Any kind other than 1 gets a viewer.
const char* ClientExecutableName(int kind, bool altViewer) {
    if (kind == 1) {
        return kConfiguratorExe;
    }
    return altViewer ? kAltViewerExe : kViewerExe;
}

void MigrateInstalledClients(const std::string& programFolder) {
    if (!CreateVersionFolder(kInstalledClientsFolder, programFolder)) {
        return;
    }
    const std::string target = JoinPath(programFolder, kInstalledClientsFolder);
    // Each move is tried on its own; one that cannot happen leaves the others to go ahead.
    for (const char* name : {kViewerExe, kAquaConfigExe, kConfiguratorExe, kPostcodeFile}) {
        MoveFileNoReplace(JoinPath(programFolder, name), JoinPath(target, name));
    }
}

void MigrateInstalledClients() {
    MigrateInstalledClients(GetProgramFolder());
}

} // namespace vortiq
