/*
 * Reads the address server's HTTP answer as raw text. IsAddressAnswerComplete finds the blank line
 * that ends the headers and runs ContentLengthOf on each header line. The last valid
 * Content-Length is then compared with the bytes received after the blank line. FindAnswerLine
 * picks out the answer line near the end of the data. SplitAnswerFields cuts that line into eight
 * '|'-separated fields.
 */
#include "local/AddressAnswer.h"

#include <cstdint>
#include <optional>

namespace vortiq {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kContentLength = "content-length";
// No answer that fits the receive buffer can be longer; anything above reads as endless.
constexpr uint64_t kLengthCap = 1u << 30;

// Lowers ASCII letters only. StartsWithNoCase lowers only text, so the prefix it is given must
// already be lower case.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

// The value of one header line when it is a Content-Length header with a plain decimal
// value; a malformed value counts as none.
std::optional<uint64_t> ContentLengthOf(std::string_view line) {
    // The name must start the line and matches in any case. "Content-Lengthx: 5" then fails at the
    // ':' test below, since 'x' is neither a blank nor ':'.
    if (!StartsWithNoCase(line, kContentLength)) {
        return std::nullopt;
    }
    size_t pos = kContentLength.size();
    while (pos < line.size() && IsSpace(line[pos])) {
        ++pos;
    }
    if (pos >= line.size() || line[pos] != ':') {
        return std::nullopt;
    }
    ++pos;
    while (pos < line.size() && IsSpace(line[pos])) {
        ++pos;
    }
    uint64_t value = 0;
    size_t digits = 0;
    // Clamps to kLengthCap (2^30) after each digit, so a run like 99999999999999999999 never
    // overflows and reads as 2^30.
    for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos, ++digits) {
        value = value * 10 + static_cast<uint64_t>(line[pos] - '0');
        if (value > kLengthCap) {
            value = kLengthCap;
        }
    }
    while (pos < line.size() && IsSpace(line[pos])) {
        ++pos;
    }
    // Text left after the trailing blanks, as in "12abc" or "1 2", or no digits at all, makes the
    // header count as absent.
    if (digits == 0 || pos != line.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

bool IsAddressAnswerComplete(std::string_view data) {
    const size_t headerEnd = data.find(kHeaderEnd);
    if (headerEnd == std::string_view::npos) {
        return false;
    }
    // The status line is no header; every line after it up to the blank line is.
    std::string_view headers = data.substr(0, headerEnd);
    size_t lineEnd = headers.find(kLineEnd);
    std::optional<uint64_t> length;
    while (lineEnd != std::string_view::npos) {
        // Each pass drops the line just read; the first pass drops the status line. The last
        // header line has no line end left, so substr(0, npos) takes the rest and the loop then
        // ends.
        headers.remove_prefix(lineEnd + kLineEnd.size());
        lineEnd = headers.find(kLineEnd);
        if (std::optional<uint64_t> value = ContentLengthOf(headers.substr(0, lineEnd))) {
            // A later valid Content-Length line replaces an earlier one.
            length = value;
        }
    }
    if (!length) {
        return false;
    }
    const size_t bodyStart = headerEnd + kHeaderEnd.size();
    // bodyStart never passes data.size(), since the four-byte terminator lies inside data.
    // Example: the terminator at 40 gives bodyStart 44; with 100 bytes and Content-Length 56, 56
    // >= 56, so the answer is complete.
    return data.size() - bodyStart >= *length;
}

bool FindAnswerLine(std::string_view data, std::string* line) {
    const int64_t size = static_cast<int64_t>(data.size());
    // Starts at size-10 so that at+1 stays in range; for a size of 10 or less the loop never runs.
    // Position 0 is never tested.
    for (int64_t at = size - 10; at >= 1; --at) {
        if (data[static_cast<size_t>(at)] != '\r' || data[static_cast<size_t>(at) + 1] != '\n') {
            continue;
        }
        // The line runs from after the pair to the next CRLF, or to the end.
        std::string_view text = data.substr(static_cast<size_t>(at) + kLineEnd.size());
        text = text.substr(0, text.find(kLineEnd));
        // Trims stray line feeds at either edge; carriage returns are kept.
        while (!text.empty() && text.front() == '\n') {
            text.remove_prefix(1);
        }
        while (!text.empty() && text.back() == '\n') {
            text.remove_suffix(1);
        }
        line->assign(text);
        return true;
    }
    return false;
}

AnswerFields SplitAnswerFields(std::string_view line) {
    AnswerFields fields;
    std::string_view rest = line;
    // Fills the first seven fields. Once a '|' is missing rest stops shrinking, so every later
    // field repeats it: "a|b" gives "a" and then "b" in all seven other fields.
    for (size_t i = 0; i + 1 < kAnswerFieldCount; ++i) {
        const size_t bar = rest.find('|');
        if (bar == std::string_view::npos) {
            fields[i].assign(rest);
            continue;
        }
        fields[i].assign(rest.substr(0, bar));
        rest.remove_prefix(bar + 1);
    }
    // The last field keeps any further '|' characters.
    fields[kAnswerFieldCount - 1].assign(rest);
    return fields;
}

} // namespace vortiq
