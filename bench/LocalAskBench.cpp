// Round trip of one query over the local session on loopback, and what a wait that gets
// no answer costs the processor; then the same round trip and a whole local login against
// the simulator in its own process. Run it in a private network (scripts/in-private-net).

#include "core/KXMsg.h"
#include "local/AddressHelpers.h"
#include "local/KXQuery.h"
#include "local/KXServer.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/Simulator.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <netinet/tcp.h>
#include <thread>
#include <vector>

namespace vortiq {
namespace {

// A System on its own thread that answers every request at once (code + 1, same query
// ID, no payload), or never; it stops when the session closes.
class EchoSystem {
public:
    // m_thread is declared after m_peer, so the peer is built and listening before the thread
    // starts Run on it.
    explicit EchoSystem(bool answers) : m_thread([this, answers] { Run(answers); }) {}
    // Joins the thread, which ends only when a read fails, so each benchmark disconnects its
    // session before this object goes out of scope.
    ~EchoSystem() { m_thread.join(); }
    uint16_t Port() const { return m_peer.Port(); }

private:
    void Run(bool answers) {
        if (!m_peer.Accept()) {
            return;
        }
        // Without TCP_NODELAY the small answers could wait in the kernel for more data, adding
        // delay to every measured round trip.
        const int on = 1;
        ::setsockopt(m_peer.Connection(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // The client's opening line is read and thrown away; only the messages after it are
        // answered.
        m_peer.Read(CKXSocket::kOpeningLineSize);
        for (;;) {
            std::vector<uint8_t> header = m_peer.Read(8, 60000);
            // A short header means the session closed or 60000 went by with nothing, and the
            // thread ends.
            if (header.size() < 8) {
                return;
            }
            // The payload length sits in bytes 4 to 7 of the header; the payload is read only to
            // skip it.
            const uint32_t length = ReadLE32(header.data() + 4);
            if (length > 0 && m_peer.Read(length, 60000).size() < length) {
                return;
            }
            if (answers) {
                // The answer is the request header with the code in bytes 2 and 3 raised by one
                // and the length set to 0, every other byte left as it was. A request with code
                // 0x0010 gets 0x0011 back.
                WriteLE16(header.data() + 2,
                          static_cast<uint16_t>(ReadLE16(header.data() + 2) + 1));
                WriteLE32(header.data() + 4, 0);
                m_peer.Write(header);
            }
        }
    }

    test::LoopbackPeer m_peer;
    std::thread m_thread;
};

bool ConnectSession(CKXServer& server, uint16_t port) {
    SocketAddressIn address;
    MakeSocketAddress(&address, 127, 0, 0, 1, port);
    return server.GetSessionSocket()->Connect(address, kInvalidSocket, nullptr);
}

// Processor time of the calling thread only, in milliseconds, so the echo thread's work is not
// counted.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Sorts in place and takes the sample at size/2 and size*99/100: with 1000 samples, indices 500
// and 990. With no samples neither counter is set.
void AddPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    }
}

// One query object serves every pass; only the Ask call is timed, and each pass's microseconds are
// kept for the percentiles.
void BM_AskRoundTrip(benchmark::State& state) {
    std::unique_ptr<CKXServer> server = CKXServer::Create();
    EchoSystem system(true);
    if (!server || !ConnectSession(*server, system.Port())) {
        state.SkipWithError("no session");
        return;
    }
    CKXQuery query;
    std::vector<double> micros;
    for (auto _ : state) {
        CKXMSG request(0, kMsgVersionQuery);
        CKXMSG* answer = nullptr;
        const auto start = std::chrono::steady_clock::now();
        const bool answered = query.Ask(&answer, request);
        const auto took = std::chrono::steady_clock::now() - start;
        if (!answered) {
            state.SkipWithError("no answer");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    }
    server->GetSessionSocket()->Disconnect();
    AddPercentiles(state, micros);
}
BENCHMARK(BM_AskRoundTrip)->Unit(benchmark::kMicrosecond);

// The echo thread never answers, so each Ask lasts until the 5000 timeout. cpu_percent shows how
// much of that wait used the processor: 10 ms of CPU over 5000 ms of wall time gives 0.2.
void BM_UnansweredWaitCpu(benchmark::State& state) {
    std::unique_ptr<CKXServer> server = CKXServer::Create();
    EchoSystem system(false);
    if (!server || !ConnectSession(*server, system.Port())) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) {
        CKXQuery query;
        query.SetTimeout(5000);
        CKXMSG request(0, kMsgVersionQuery);
        CKXMSG* answer = nullptr;
        const double cpuStart = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        const bool answered = query.Ask(&answer, request);
        const double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        const double cpuMs = ThreadCpuMs() - cpuStart;
        benchmark::DoNotOptimize(answered);
        state.counters["wall_ms"] = wallMs;
        state.counters["cpu_ms"] = cpuMs;
        state.counters["cpu_percent"] = 100.0 * cpuMs / wallMs;
    }
    server->GetSessionSocket()->Disconnect();
}
// A single pass on real time, since one pass already takes the whole timeout.
BENCHMARK(BM_UnansweredWaitCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

uint32_t LoopbackAddress() {
    SocketAddressIn address;
    MakeSocketAddress(&address, 127, 0, 0, 1, 0);
    return address.address;
}

// The simulator runs as its own process; the password given to it has to match the one set on the
// server before ConnectLocal.
void BM_AskRoundTripSimulator(benchmark::State& state) {
    std::unique_ptr<CKXServer> server = CKXServer::Create();
    test::Simulator simulator({"--gateway=0", "--password=pw"});
    if (!server || !simulator.IsReady()) {
        state.SkipWithError("no simulator");
        return;
    }
    server->SetPassword("pw");
    // The login happens once, before the loop, so the passes time only the queries.
    if (!server->ConnectLocal(LoopbackAddress(), simulator.GatewayPort(), 0)) {
        state.SkipWithError("no login");
        return;
    }
    CKXQuery query;
    std::vector<double> micros;
    for (auto _ : state) {
        CKXMSG request(0, kMsgVersionQuery);
        CKXMSG* answer = nullptr;
        const auto start = std::chrono::steady_clock::now();
        const bool answered = query.Ask(&answer, request);
        const auto took = std::chrono::steady_clock::now() - start;
        if (!answered) {
            state.SkipWithError("no answer");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    }
    server->DisconnectSession();
    AddPercentiles(state, micros);
}
BENCHMARK(BM_AskRoundTripSimulator)->Unit(benchmark::kMicrosecond);

// Connect, opening line, challenge and login: what a local launch waits before its first
// own exchange.
void BM_ConnectLocalSimulator(benchmark::State& state) {
    std::unique_ptr<CKXServer> server = CKXServer::Create();
    test::Simulator simulator({"--gateway=0", "--password=pw"});
    if (!server || !simulator.IsReady()) {
        state.SkipWithError("no simulator");
        return;
    }
    server->SetPassword("pw");
    server->SetAdapterAddressText("00-1A-2B-3C-4D-5E");
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Each pass runs a whole local login against the same simulator and times it from connect
        // to logged in.
        const bool loggedIn = server->ConnectLocal(LoopbackAddress(), simulator.GatewayPort(), 0);
        const auto took = std::chrono::steady_clock::now() - start;
        if (!loggedIn) {
            state.SkipWithError("login failed");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(took).count());
    }
    // The session is closed once, after the last pass.
    server->DisconnectSession();
    AddPercentiles(state, micros);
}
BENCHMARK(BM_ConnectLocalSimulator)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vortiq
