// The download of a client program from the System (the simulator, logged in on the local
// session) against a plain socket copy of the same bytes over loopback into a file, side
// by side in one run: a 20 MB program in 64 KB pieces and a 1.9 MB whole-file answer.
// Reports both throughputs, their ratio (target: at least 0.5) and how far the peak
// resident memory rose during each (the piece buffer is the program's size; nothing
// beyond a copy or two of it should show). Run it in a private network namespace
// (scripts/in-private-net).

#include "clients/SystemDownload.h"
#include "local/AddressHelpers.h"
#include "local/KXServer.h"
#include "tests/clients/TempFolder.h"
#include "tests/support/Simulator.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vortiq {
namespace {

constexpr size_t kPieceProgramBytes = 20u * 1024u * 1024u;
constexpr size_t kPieceBytes = 64u * 1024u;
constexpr size_t kWholeProgramBytes = 1900000;

// Resident set figures of /proc/self/status, in KiB; -1 when unreadable.
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0) {
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
        }
    }
    return -1;
}

// Starts a fresh peak-memory measurement: the kernel's high-water mark is reset to the
// current resident size where it allows that, else the peak so far stands (getrusage).
long PeakBaselineKiB() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return StatusKiB("VmRSS");
}

long PeakRiseKiB(long baseline) {
    const long peak = StatusKiB("VmHWM");
    return peak > baseline ? peak - baseline : 0;
}

// The wire bytes the System sends for the program: pieces or one whole-file answer. Only
// their number matters for the plain copy.
size_t StreamBytes(size_t programBytes, size_t pieceBytes) {
    if (pieceBytes == 0) {
        return 8 + 4 + CKXMSG::Pad4(static_cast<uint32_t>(programBytes));
    }
    const size_t pieces = (programBytes + pieceBytes - 1) / pieceBytes;
    return pieces * (8 + 8) + pieces * pieceBytes;
}

// The plain copy: one thread sends `size` bytes over loopback TCP, the caller receives
// them into a buffer of the program's size and writes that to a file. Seconds taken.
double PlainCopySeconds(size_t size, const std::string& path) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::vector<char> bytes(size, 'x');

    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            size_t sent = 0;
            while (sent < size) {
                const ssize_t n = ::send(s, bytes.data() + sent, size - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<size_t>(n);
            }
        }
        ::close(s);
    });
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::vector<char> received(size);
    size_t got = 0;
    while (conn >= 0 && got < size) {
        const ssize_t n = ::recv(conn, received.data() + got, size - got, 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    const bool written = fd >= 0 && ::write(fd, received.data(), got) == static_cast<ssize_t>(got);
    if (fd >= 0) {
        ::close(fd);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sender.join();
    ::close(conn);
    ::close(listener);
    return got == size && written ? seconds : -1;
}

void RunAgainstPlainCopy(benchmark::State& state, size_t programBytes, size_t pieceBytes,
                         const char* label) {
    std::vector<std::string> options{"--gateway=0", "--login=accept",
                                     "--file-size=" + std::to_string(programBytes)};
    if (pieceBytes > 0) {
        options.push_back("--piece-size=" + std::to_string(pieceBytes));
    }
    test::Simulator simulator(options);
    std::unique_ptr<CKXServer> server = CKXServer::Create();
    test::TempFolder folder;
    SocketAddressIn loopback;
    MakeSocketAddress(&loopback, 127, 0, 0, 1, 0);
    if (!simulator.IsReady() || !server || !folder.Ok() ||
        !server->ConnectLocal(loopback.address, simulator.GatewayPort(), 0)) {
        state.SkipWithError(("no logged-in simulator: " + simulator.ErrorText()).c_str());
        return;
    }
    const std::string ours = folder / "LUMIPANEL.EXE";
    const std::string plain = folder / "plain.bin";
    const size_t streamBytes = StreamBytes(programBytes, pieceBytes);
    double oursSeconds = 0;
    double plainSeconds = 0;
    long oursPeakKiB = 0;
    long plainPeakKiB = 0;
    for (auto _ : state) {
        long baseline = PeakBaselineKiB();
        const auto start = std::chrono::steady_clock::now();
        const bool downloaded = DownloadClient(false, ours, nullptr, false);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        oursPeakKiB = std::max(oursPeakKiB, PeakRiseKiB(baseline));
        baseline = PeakBaselineKiB();
        const double copy = PlainCopySeconds(streamBytes, plain);
        plainPeakKiB = std::max(plainPeakKiB, PeakRiseKiB(baseline));
        if (!downloaded || copy <= 0) {
            state.SkipWithError(downloaded ? "plain copy failed" : "download failed");
            break;
        }
        state.SetIterationTime(elapsed);
        oursSeconds += elapsed;
        plainSeconds += copy;
    }
    if (oursSeconds <= 0 || plainSeconds <= 0) {
        return;
    }
    const double megabytes = static_cast<double>(programBytes) * state.iterations() / 1e6;
    const double oursRate = megabytes / oursSeconds;
    const double plainRate = megabytes / plainSeconds;
    state.SetBytesProcessed(static_cast<int64_t>(programBytes) * state.iterations());
    state.counters["download_MBps"] = oursRate;
    state.counters["plain_MBps"] = plainRate;
    state.counters["ratio"] = oursRate / plainRate;
    state.counters["peak_rise_MiB"] = oursPeakKiB / 1024.0;
    std::printf("%s: download %.0f MB/s, plain copy %.0f MB/s, ratio %.2f (target >= 0.50); "
                "peak memory rise %.1f MiB (plain copy %.1f MiB) for a %.1f MiB program\n",
                label, oursRate, plainRate, oursRate / plainRate, oursPeakKiB / 1024.0,
                plainPeakKiB / 1024.0, programBytes / 1048576.0);
}

void BM_SystemDownloadPieces(benchmark::State& state) {
    RunAgainstPlainCopy(state, kPieceProgramBytes, kPieceBytes, "20 MB in 64 KB pieces");
}
BENCHMARK(BM_SystemDownloadPieces)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SystemDownloadWholeFile(benchmark::State& state) {
    RunAgainstPlainCopy(state, kWholeProgramBytes, 0, "1.9 MB whole-file answer");
}
BENCHMARK(BM_SystemDownloadWholeFile)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace
} // namespace vortiq
