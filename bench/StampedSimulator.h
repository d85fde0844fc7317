#pragma once

// The System simulator for a benchmark that times the launcher by what the System saw:
// its log comes over a pipe and a reader thread stamps every line with the moment it
// arrived, so the benchmark learns when a request reached the System without polling a
// file (a poll would add its own interval to every figure).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace vortiq::bench {

class CStampedSimulator {
public:
    using Clock = std::chrono::steady_clock;
    struct Line {
        Clock::time_point at;
        std::string text;
    };

    // Starts program with the options; the log goes to its standard output.
    CStampedSimulator(const std::string& program, const std::vector<std::string>& options);
    ~CStampedSimulator();
    CStampedSimulator(const CStampedSimulator&) = delete;
    CStampedSimulator& operator=(const CStampedSimulator&) = delete;

    // True once the READY line came; GatewayPort() then holds the gateway's port.
    bool IsReady() const { return m_bReady; }
    uint16_t GatewayPort() const { return m_nGatewayPort; }

    // How many lines have come so far: a mark for FindFrom.
    size_t LineCount();
    // The first line at index from or later that match accepts, waiting for it at most
    // budgetMs.
    std::optional<Line> FindFrom(size_t from, const std::function<bool(const std::string&)>& match,
                                 int budgetMs);
    // The n-th (1-based) such line.
    std::optional<Line> FindNthFrom(size_t from, int n,
                                    const std::function<bool(const std::string&)>& match,
                                    int budgetMs);

private:
    void ReadLines();

    pid_t m_pid = -1;
    int m_hStdout = -1;
    bool m_bReady = false;
    uint16_t m_nGatewayPort = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Line> m_lines;
    bool m_bEnded = false;
    std::thread m_reader;
};

// The value of `key=` in a log line, "" when absent.
std::string SimLogField(const std::string& line, const std::string& key);

} // namespace vortiq::bench
