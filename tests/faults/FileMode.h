#pragma once

#include <string>
#include <sys/stat.h>

namespace vortiq::test {

// The permission bits of a file; 0 when it is missing.
inline mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

} // namespace vortiq::test
