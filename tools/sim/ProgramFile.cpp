/*
 * Produces the program file's bytes, either generated in the PatternBytes pattern at a given size
 * or read from disk, and stores them in the config as one shared, read-only vector.
 */
#include "tools/sim/ProgramFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vortiq::sim {

std::vector<uint8_t> PatternBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        // Example: bytes 0 to 250 hold 0 to 250, byte 251 is 0 again, and byte 300 is 49.
        bytes[i] = static_cast<uint8_t>(i % 251);
    }
    return bytes;
}

bool LoadProgramFile(SimConfig* config, std::string* error) {
    // --file-size wins and skips the disk; ParseSimArgs already refuses both options together.
    if (config->fileSize) {
        config->fileData =
            std::make_shared<const std::vector<uint8_t>>(PatternBytes(*config->fileSize));
        return true;
    }
    if (!config->filePath) {
        return true;
    }
    // The e in the mode is the glibc flag that opens the file close-on-exec.
    FILE* file = std::fopen(config->filePath->c_str(), "rbe");
    if (!file) {
        *error = std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t count;
    // One byte past the limit is enough to know the file is too large.
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0 &&
           bytes.size() <= SimConfig::kMaxFileSize) {
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
    // A read error is reported ahead of the size check, even when the bytes read so far are
    // already too many.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = "read error";
        return false;
    }
    if (bytes.size() > SimConfig::kMaxFileSize) {
        *error = "larger than " + std::to_string(SimConfig::kMaxFileSize) + " bytes";
        return false;
    }
    config->fileData = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return true;
}

} // namespace vortiq::sim
