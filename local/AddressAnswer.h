#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vortiq {

// Reading the address server's HTTP answer. The answer line holds eight fields separated
// by '|': a number, the System name, unused, the address, the port, two unused, and the
// challenge (the rest of the line).
constexpr size_t kAnswerFieldCount = 8;
using AnswerFields = std::array<std::string, kAnswerFieldCount>;

// True once the headers have ended and as many body bytes as their Content-Length names
// have arrived. Without a readable Content-Length only the server's close ends the
// answer, so this stays false.
bool IsAddressAnswerComplete(std::string_view data);

// The line after the carriage return and line feed nearest the end of the data, looking
// back from ten bytes before the end to the second byte, up to the next line end; line
// feeds at either end are dropped. False when no line break lies in that range (always
// for ten bytes or less).
bool FindAnswerLine(std::string_view data, std::string* line);

// Splits at '|'; the last field is the rest of the line. Once a '|' is missing, every
// remaining field is the whole remaining text.
AnswerFields SplitAnswerFields(std::string_view line);

} // namespace vortiq
