#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vortiq::sim {

// The simulator's record of what crossed the wire: one line per event, flushed at once so
// a test reading the file or the pipe sees each line as soon as it happened.
class CSimLog {
public:
    // Hex dumps of longer blocks stop here and end with "..."; the line's len= field still
    // tells the full size.
    static constexpr size_t kHexCap = 4096;

    CSimLog() = default;
    ~CSimLog();
    CSimLog(const CSimLog&) = delete;
    CSimLog& operator=(const CSimLog&) = delete;

    // Writes to the file (truncated) instead of stdout; false when it cannot be opened.
    bool OpenFile(const std::string& path);
    void Line(const std::string& text);

    // Lower-case hex without separators, capped at kHexCap bytes.
    static std::string Hex(const uint8_t* data, size_t length);
    // A peer's text as one log token: bytes outside '!'..'~' and the backslash become
    // \xNN, so names with spaces or control bytes cannot break the key=value layout.
    static std::string Token(const std::string& text);

private:
    FILE* m_pFile = nullptr;
};

} // namespace vortiq::sim
