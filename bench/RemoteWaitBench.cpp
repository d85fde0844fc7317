// What the gateway waits cost: the CPU they use while a gateway stays silent for 3 s,
// and how soon they return once it answers. Both waits block on the socket between
// polls, so the first figure should stay far below 3% of one core and the second below
// 1 ms on loopback.
//
//   remote_wait_bench [rounds]      (run it in a private network namespace)

#include "core/SocketKX.h"
#include "remote/GatewayWait.h"
#include "tests/support/LoopbackPeer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vortiq {
namespace {

using Clock = std::chrono::steady_clock;
const uint8_t kLoopback[4] = {127, 0, 0, 1};
const uint8_t kChallengeFrame[12] = {0, 0, 15, 0, 4, 0, 0, 0, 0, 0, 0, 0};

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Connection {
    test::LoopbackPeer peer;
    std::unique_ptr<CSocketKX> socket;

    explicit Connection(int32_t silenceTimeoutMs) {
        socket = std::make_unique<CSocketKX>(kLoopback, peer.Port(), silenceTimeoutMs);
        if (!socket->IsConnected() || !peer.Accept()) {
            std::fprintf(stderr, "cannot connect on loopback: %s\n",
                         socket->GetErrorText().c_str());
            std::exit(1);
        }
    }
    ~Connection() { socket->Close("Destructor"); }
};

// CPU used by one wait on a gateway that accepted and never answers, as a share of the
// wait's wall-clock time.
void MeasureSilentWait(const char* name, const std::function<bool(CSocketKX&)>& wait) {
    Connection connection(3000);
    const double cpuBefore = ProcessCpuSeconds();
    const Clock::time_point started = Clock::now();
    const bool answered = wait(*connection.socket);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    std::printf("%-22s silent gateway: waited %.3f s, CPU %.4f s = %.3f%% of one core%s\n", name,
                wall, cpu, 100.0 * cpu / wall, answered ? " (unexpected answer!)" : "");
}

// Time from the gateway's answer leaving the peer to the wait's return, over `rounds`
// answers sent 1-5 ms after the wait began.
void MeasureAnswerLatency(const char* name, const std::function<bool(CSocketKX&)>& wait,
                          int rounds) {
    Connection connection(30000);
    std::vector<double> latencies;
    for (int i = 0; i < rounds; ++i) {
        Clock::time_point sent;
        std::thread answer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + i % 5));
            sent = Clock::now();
            connection.peer.Write(kChallengeFrame, sizeof kChallengeFrame);
        });
        const bool answered = wait(*connection.socket);
        const Clock::time_point returned = Clock::now();
        answer.join();
        if (!answered) {
            std::fprintf(stderr, "%s: the wait ended without the answer\n", name);
            std::exit(1);
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(returned - sent).count());
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("%-22s answer latency over %d answers: median %.1f us, 99th %.1f us, max "
                "%.1f us\n",
                name, rounds, latencies[latencies.size() / 2],
                latencies[latencies.size() * 99 / 100], latencies.back());
}

} // namespace
} // namespace vortiq

int main(int argc, char** argv) {
    using namespace vortiq;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const auto messageWait = [](CSocketKX& socket) { return WaitForMessage(socket, {15}); };
    // The relay wait is given the silent gateway's 3 s directly.
    const auto rawWait = [](CSocketKX& socket) { return WaitForRawReply(socket, 3000); };
    MeasureSilentWait("message wait", messageWait);
    MeasureSilentWait("relay reply wait", rawWait);
    MeasureAnswerLatency("message wait", messageWait, rounds);
    MeasureAnswerLatency("relay reply wait", rawWait, rounds);
    return 0;
}
