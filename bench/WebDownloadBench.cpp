// The web download of a client program against `curl -o` of the same file, from the same
// nginx on loopback, side by side in one run. Reports both throughputs and their ratio
// (target: the download reaches at least 0.8 of curl's throughput). Run it in a private
// network namespace (scripts/in-private-net).

#include "clients/WebDownload.h"
#include "core/Endpoints.h"
#include "tests/clients/NginxServer.h"
#include "tests/clients/TempFolder.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace vortiq {
namespace {

// A 20 MiB file that both our download and curl fetch in every iteration.
constexpr size_t kProgramBytes = 20u * 1024u * 1024u;
// Forms the URL path and is passed to DownloadClientFromWeb, so it must match the path the file
// was added under.
constexpr const char* kVersion = "5_2_562_0";

struct Site {
    test::NginxServer server;
    test::TempFolder output;
    bool ready = false;
};

// The static site outlives the iterations; if setup failed, the next call tries again, and the
// folder check comes before the file is added and the server started.
Site& BenchSite() {
    static Site site;
    if (!site.ready) {
        site.ready = site.output.Ok() &&
                     site.server.AddFile(std::string("downloads/") + kVersion + "/LUMIPANEL.EXE",
                                         test::PatternBytes(kProgramBytes)) &&
                     site.server.Start();
    }
    return site;
}

// Runs curl on the URL and returns the transfer time it reports itself (so its process
// start-up is not held against it), or a negative value when it failed.
double CurlSeconds(const std::string& url, const std::string& outputPath) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // curl's standard output becomes the pipe, while -o writes the body to the file, so the pipe
    // carries only the time_total figure from -w.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    const char* argv[] = {
        "curl",          "-s",        "--noproxy", "*", "-o", outputPath.c_str(), "-w",
        "%{time_total}", url.c_str(), nullptr};
    pid_t pid = -1;
    const int rc =
        ::posix_spawnp(&pid, "curl", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string reported;
    char chunk[64];
    ssize_t n;
    while (rc == 0 && (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
        reported.append(chunk, static_cast<size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // A failed spawn, a failed wait, a signal or a non-zero exit all give -1.
    if (rc != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    // Empty output parses as 0, which the caller also treats as a failure.
    return std::strtod(reported.c_str(), nullptr);
}

void BM_WebDownloadAgainstCurl(benchmark::State& state) {
    Site& site = BenchSite();
    if (!site.ready) {
        state.SkipWithError(("no web server: " + site.server.Error()).c_str());
        return;
    }
    const Endpoints saved = GetEndpoints();
    Endpoints endpoints = saved;
    endpoints.downloadHost = "127.0.0.1";
    endpoints.downloadPort = site.server.Port();
    // The download host is redirected to nginx and restored after the loop, even when the loop
    // breaks on a failure.
    SetEndpoints(endpoints);

    const std::string ours = site.output / "LUMIPANEL.EXE";
    const std::string theirs = site.output / "curl.bin";
    const std::string url =
        "http://" + site.server.HostAndPort() + "/downloads/" + kVersion + "/LUMIPANEL.EXE";
    double oursSeconds = 0;
    double curlSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool downloaded = DownloadClientFromWeb(kClientViewer, kVersion, ours, false);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double curl = CurlSeconds(url, theirs);
        if (!downloaded || curl <= 0) {
            state.SkipWithError(downloaded ? "curl failed" : "web download failed");
            break;
        }
        // With manual time, only our download's wall time is reported per iteration; curl's figure
        // goes only into the ratio.
        state.SetIterationTime(elapsed);
        oursSeconds += elapsed;
        curlSeconds += curl;
    }
    SetEndpoints(saved);
    // Leaves the counters unset when no iteration completed, avoiding division by zero.
    if (oursSeconds <= 0 || curlSeconds <= 0) {
        return;
    }
    // 20 iterations of 20,971,520 bytes make 419.4 MB; in 2.0 s that is 209.7 MB/s, and the ratio
    // reduces to curlSeconds over oursSeconds.
    const double megabytes = static_cast<double>(kProgramBytes) * state.iterations() / 1e6;
    const double oursRate = megabytes / oursSeconds;
    const double curlRate = megabytes / curlSeconds;
    state.SetBytesProcessed(static_cast<int64_t>(kProgramBytes) * state.iterations());
    state.counters["web_MBps"] = oursRate;
    state.counters["curl_MBps"] = curlRate;
    state.counters["ratio"] = oursRate / curlRate;
    std::printf("web download %.0f MB/s, curl -o %.0f MB/s, ratio %.2f (target >= 0.80)\n",
                oursRate, curlRate, oursRate / curlRate);
}
BENCHMARK(BM_WebDownloadAgainstCurl)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace
} // namespace vortiq
