#pragma once

#include "core/StatusSink.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace vortiq::test {

// Keeps every status line in order; lets the caller go on for a given number of
// CanContinue calls (all of them by default), then asks it to stop. The call count may
// be watched from a peer's thread.
class RecordingStatusSink : public CStatusSink {
public:
    explicit RecordingStatusSink(int allowed = -1) : m_nAllowed(allowed) {}
    void OnStatus(std::string text) override {
        lines.push_back(text);
        if (onLine) {
            onLine(text);
        }
    }
    bool CanContinue() override {
        const int call = ++calls;
        return m_nAllowed < 0 || call <= m_nAllowed;
    }

    std::vector<std::string> lines;
    std::atomic<int> calls{0};
    // Runs on the caller's thread after each line is kept.
    std::function<void(const std::string&)> onLine;

private:
    int m_nAllowed;
};

} // namespace vortiq::test
