#pragma once

// Runs the built System simulator (tools/sim, `vortiq-sim`) as a child process for a test:
// starts it with the given options, waits for its READY line, exposes the ports it bound
// and reads back its log. The destructor stops it (SIGTERM, then waitpid) and removes the
// log file, so no process, zombie or descriptor outlives the object.
//
// A test program gets it with `vortiq_use_simulator(<target>)` in its CMakeLists.txt
// (defined in tools/CMakeLists.txt), which builds the simulator first, compiles
// Simulator.cpp into the target and defines VORTIQ_SIM_PATH.
//
// Run the test under scripts/in-private-net like every networked test.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vortiq::test {

class Simulator {
public:
    static constexpr int kReadyBudgetMs = 5000;
    static constexpr int kStopBudgetMs = 5000;

    // Starts VORTIQ_SIM_PATH with the options, e.g. {"--gateway=0", "--password=pw"}.
    // The helper adds --log and --control itself; do not pass --log. IsReady() tells
    // whether it came up.
    explicit Simulator(std::vector<std::string> options);
    Simulator(const std::string& program, std::vector<std::string> options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // True once the READY line was read (within kReadyBudgetMs of starting).
    bool IsReady() const { return m_bReady; }
    // Why it did not come up; empty when it did.
    const std::string& ErrorText() const { return m_strError; }
    // The READY line as printed.
    const std::string& ReadyLine() const { return m_strReadyLine; }

    // Ports from the READY line; 0 for a role that was not started.
    uint16_t GatewayPort() const { return m_nGatewayPort; }
    uint16_t RelayPort() const { return m_nRelayPort; }
    uint16_t DiscoveryPort() const { return m_nDiscoveryPort; }
    uint16_t AddressPort() const { return m_nAddressPort; }
    uint16_t UdpPort() const { return m_nUdpPort; }
    pid_t Pid() const { return m_pid; }

    // Sends one control line (e.g. "rename Pool2", "silent", "answer #2"; see the
    // simulator's --help) and waits at most budgetMs until the simulator has carried it
    // out. True when it did; false when it refused the line or did not answer in time.
    bool Command(const std::string& line, int budgetMs = 5000);

    // Every complete log line written so far, READY line included.
    std::vector<std::string> Log();
    // The first log line (earlier ones included) that matches, waiting for it at most
    // budgetMs; nullopt when none came in time.
    std::optional<std::string> WaitForLog(const std::function<bool(const std::string&)>& match,
                                          int budgetMs = 5000);
    // The same for the first line containing `fragment`.
    std::optional<std::string> WaitForLog(const std::string& fragment, int budgetMs = 5000);

    // Sends SIGTERM and reaps the process (SIGKILL after kStopBudgetMs). Returns its exit
    // status (128 + signal when a signal ended it); later calls return the same value.
    // The log stays readable afterwards.
    int Stop();

private:
    void Start(const std::string& program, std::vector<std::string> options);
    bool ReadReadyLine();
    void ReadLog();
    void Reap(int options);

    pid_t m_pid = -1;
    int m_nExitStatus = -1;
    int m_hStdout = -1;
    int m_hControl = -1;
    int m_hLog = -1;
    std::string m_strLogPath;
    bool m_bReady = false;
    std::string m_strError;
    std::string m_strReadyLine;
    uint16_t m_nGatewayPort = 0;
    uint16_t m_nRelayPort = 0;
    uint16_t m_nDiscoveryPort = 0;
    uint16_t m_nAddressPort = 0;
    uint16_t m_nUdpPort = 0;
    std::vector<std::string> m_lines;
    std::string m_strPartial;
};

// The value of `key=` in a log line ("" when absent), e.g. LogField(line, "hex").
std::string LogField(const std::string& line, const std::string& key);
// Bytes of a hex text as the log writes it (a trailing "..." of a capped dump is ignored).
std::vector<uint8_t> HexBytes(const std::string& hex);
// The program file the simulator generates for --file-size=N: byte i is i mod 251.
std::vector<uint8_t> SimFileBytes(size_t size);

} // namespace vortiq::test
