/*
 * Writes log lines to a file or to stdout, flushing after each line, and formats bytes for them.
 * Hex shows data as lowercase hex up to kHexCap bytes, and Token escapes text so it fits in one
 * space-separated field.
 */
#include "tools/sim/SimLog.h"

namespace vortiq::sim {

CSimLog::~CSimLog() {
    if (m_pFile) {
        std::fclose(m_pFile);
    }
}

bool CSimLog::OpenFile(const std::string& path) {
    // The earlier file is replaced only after the new one has opened, so a failed open leaves
    // logging where it was.
    FILE* file = std::fopen(path.c_str(), "we");
    if (!file) {
        return false;
    }
    if (m_pFile) {
        std::fclose(m_pFile);
    }
    m_pFile = file;
    return true;
}

void CSimLog::Line(const std::string& text) {
    FILE* out = m_pFile ? m_pFile : stdout;
    std::fputs(text.c_str(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

std::string CSimLog::Hex(const uint8_t* data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    const size_t shown = length < kHexCap ? length : kHexCap;
    std::string text;
    text.reserve(shown * 2 + 3);
    for (size_t i = 0; i < shown; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    // The trailing "..." shows that bytes beyond kHexCap were left out.
    if (shown < length) {
        text += "...";
    }
    return text;
}

std::string CSimLog::Token(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        // Spaces, control bytes, backslashes and bytes from 0x7F up become \xNN, so "a b" becomes
        // "a\x20b" and the token never splits a line.
        if (byte > ' ' && byte < 0x7F && byte != '\\') {
            token += c;
        } else {
            token += "\\x";
            token += kDigits[byte >> 4];
            token += kDigits[byte & 15];
        }
    }
    return token;
}

} // namespace vortiq::sim
