#pragma once

#include <cstdint>
#include <string>

namespace vortiq::sample {

// The System's version as answer 8121 gives it.
struct VersionAnswer {
    std::string text;
    int32_t number = 2; // stays 2 when the answer carries no number
};

// Sends the version query 8120 (query ID 0, no payload) on a blocking connection and
// reads until the answer 8121 arrives; other messages before it are skipped. Each read
// waits at most kAnswerWaitMs. False with the reason in error when the connection fails,
// ends or stays silent, or the answer carries no text.
constexpr int kAnswerWaitMs = 10000;
bool AskVersion(int connection, VersionAnswer* answer, std::string* error);

} // namespace vortiq::sample
