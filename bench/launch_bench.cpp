// How long a local launch takes, from pressing Start Viewer to the client asking the
// System on the connection it was handed, and how that compares with the least any
// program could do for the same result: connect, challenge, login, version query, then
// start the client with the connection inherited.
//
// The real main window (offscreen platform) is clicked; the System is the simulator on
// loopback, the client the sample client. Both hand-over forms are timed: the pipe form
// ("4.0 Build 1059") and the inherited form ("4.0 Build 1058"). The end of a run is the
// simulator's log line of the client's version query on the handed connection (the
// second 8120 on that connection; the first is the launcher's own), stamped when it
// arrives on the simulator's log pipe, so the figures carry no polling interval.
//
//   scripts/in-private-net build/release/bench/launch_bench [runs]     (default 50)

#include "app/ClientCommandLine.h"
#include "app/ClientStore.h"
#include "app/DemoMode.h"
#include "app/KXStartDlg.h"
#include "bench/StampedSimulator.h"
#include "core/KXMsg.h"
#include "local/KXQuery.h"
#include "local/KXServer.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/Process.h"
#include "platform/SocketHandOver.h"
#include "platform/SocketStartup.h"
#include "res/ResourceIds.h"
#include "tests/support/Isolation.h"
#include "ui/EventPump.h"
#include "ui/MessageBoxScript.h"

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef VORTIQ_SIM_PATH
#error "VORTIQ_SIM_PATH must name the simulator"
#endif
#ifndef VORTIQ_SAMPLE_CLIENT_PATH
#error "VORTIQ_SAMPLE_CLIENT_PATH must name the sample client"
#endif

namespace vortiq::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 50;
// The first runs fill caches (the client's pages, the window's fonts) and are not counted.
constexpr int kWarmUpRuns = 3;
constexpr int kWaitBudgetMs = 10000;
constexpr const char* kPassword = "pw 1";

// The main window with the watched client in reach, so a run can wait for the client's end
// and let the window come back without waiting for the next timer tick.
class BenchWindow : public CKXSTARTDlg {
public:
    using CKXSTARTDlg::CKXSTARTDlg;
    using CKXSTARTDlg::m_procInfo;
};

struct Form {
    const char* name;
    const char* version;
};

// Milliseconds from the start of a run to the client's query reaching the System, and to
// the System's answer going out.
struct Sample {
    double askedMs = 0;
    double answeredMs = 0;
    // The floor's steps, for where its time goes.
    double loggedInMs = 0;
    double versionMs = 0;
    double startedMs = 0;
};

bool IsVersionQuery(const std::string& line) {
    return line.rfind("gateway recv code=8120 ", 0) == 0;
}
bool IsVersionAnswer(const std::string& line) {
    return line.rfind("gateway send code=8121 ", 0) == 0;
}

double MsSince(Clock::time_point start, Clock::time_point at) {
    return std::chrono::duration<double, std::milli>(at - start).count();
}

// The client's query is the second version query on the connection of the first one after
// mark; the launcher (or the floor) asked the first.
std::optional<Sample> WaitForClientQuery(CStampedSimulator& sim, size_t mark,
                                         Clock::time_point start, std::string* error) {
    const auto first = sim.FindFrom(mark, IsVersionQuery, kWaitBudgetMs);
    if (!first) {
        *error = "the System saw no version query";
        return std::nullopt;
    }
    const std::string conn = SimLogField(first->text, "conn");
    const auto onConn = [&conn](bool (*kind)(const std::string&)) {
        return [&conn, kind](const std::string& line) {
            return kind(line) && SimLogField(line, "conn") == conn;
        };
    };
    const auto asked = sim.FindNthFrom(mark, 2, onConn(IsVersionQuery), kWaitBudgetMs);
    const auto answered =
        asked ? sim.FindNthFrom(mark, 2, onConn(IsVersionAnswer), kWaitBudgetMs) : std::nullopt;
    if (!asked || !answered) {
        *error = "the client asked nothing on the handed connection";
        return std::nullopt;
    }
    return Sample{MsSince(start, asked->at), MsSince(start, answered->at)};
}

bool ReportHasVersion(const std::string& reportPath, const std::string& version) {
    std::ifstream in(reportPath);
    const std::string wanted = "VERSION " + version + " ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(wanted, 0) == 0) {
            return true;
        }
    }
    return false;
}

// One press of Start Viewer on a window that shows the System's address and password.
std::optional<Sample> WindowRun(BenchWindow& window, CStampedSimulator& sim, const Form& form,
                                const std::string& reportPath, std::string* error) {
    std::filesystem::remove(reportPath);
    const size_t mark = sim.LineCount();
    const Clock::time_point start = Clock::now();
    window.GetButton(IDC_START_VIEWER)->click();
    if (window.isVisible()) {
        *error = "no client was started";
        return std::nullopt;
    }
    std::optional<Sample> sample = WaitForClientQuery(sim, mark, start, error);
    if (!window.m_procInfo.Wait(kWaitBudgetMs)) {
        *error = "the client did not end";
        return std::nullopt;
    }
    window.OnMonitorTimer();
    PumpMessage();
    if (!window.isVisible()) {
        *error = "the window did not come back";
        return std::nullopt;
    }
    if (sample && !ReportHasVersion(reportPath, form.version)) {
        *error = "the client's report has no VERSION line";
        return std::nullopt;
    }
    return sample;
}

// The same result with nothing but the four exchanges and the start of the client with the
// connection inherited.
std::optional<Sample> FloorRun(CKXServer& server, CStampedSimulator& sim, const Form& form,
                               const std::string& exePath, const std::string& reportPath,
                               std::string* error) {
    std::filesystem::remove(reportPath);
    const size_t mark = sim.LineCount();
    const Clock::time_point start = Clock::now();
    server.SetPassword(kPassword);
    if (!server.ConnectLocal(htonl(INADDR_LOOPBACK), sim.GatewayPort(), 0)) {
        *error = "cannot log in";
        server.DisconnectSession();
        return std::nullopt;
    }
    const Clock::time_point loggedIn = Clock::now();
    CKXMSG request(0, kMsgVersionQuery);
    CKXQuery query;
    CKXMSG* answer = nullptr;
    std::string versionText;
    if (!query.Ask(&answer, request) || !answer->ReadString(&versionText)) {
        *error = "no version answer";
        server.DisconnectSession();
        return std::nullopt;
    }
    const Clock::time_point versionRead = Clock::now();
    CProcess client;
    std::string reason;
    const ClientLogin login{"127.0.0.1:" + std::to_string(sim.GatewayPort()), kPassword, false};
    if (!StartWithInheritedSocket(exePath, InheritedFormSwitches(login),
                                  server.GetSessionSocket()->GetHandle(), &client, &reason)) {
        *error = "cannot start the client: " + reason;
        server.DisconnectSession();
        return std::nullopt;
    }
    const Clock::time_point started = Clock::now();
    std::optional<Sample> sample = WaitForClientQuery(sim, mark, start, error);
    if (sample) {
        sample->loggedInMs = MsSince(start, loggedIn);
        sample->versionMs = MsSince(start, versionRead);
        sample->startedMs = MsSince(start, started);
    }
    const bool ended = client.Wait(kWaitBudgetMs);
    server.GetSessionSocket()->CloseAfterHandOver();
    server.DisconnectSession();
    if (!ended) {
        *error = "the client did not end";
        return std::nullopt;
    }
    if (sample && !ReportHasVersion(reportPath, form.version)) {
        *error = "the client's report has no VERSION line";
        return std::nullopt;
    }
    return sample;
}

struct Figures {
    double median = 0;
    double p90 = 0;
};

// Nearest-rank percentiles.
Figures Summarize(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto rank = [&values](double share) {
        const auto index =
            static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
        return values[std::clamp<size_t>(index, 1, values.size()) - 1];
    };
    return {rank(0.5), rank(0.9)};
}

void PrintFigures(const char* what, const std::vector<Sample>& window,
                  const std::vector<Sample>& floor, double Sample::*field) {
    std::vector<double> windowValues;
    std::vector<double> floorValues;
    for (const Sample& s : window) {
        windowValues.push_back(s.*field);
    }
    for (const Sample& s : floor) {
        floorValues.push_back(s.*field);
    }
    const Figures w = Summarize(windowValues);
    const Figures f = Summarize(floorValues);
    std::printf("  %-26s window median %7.3f ms  p90 %7.3f ms | floor median %7.3f ms  p90 "
                "%7.3f ms | ratio median %.2fx  p90 %.2fx\n",
                what, w.median, w.p90, f.median, f.p90, w.median / f.median, w.p90 / f.p90);
}

bool BenchForm(const Form& form, int runs, CKXServer& server, CCredentialStore& store,
               const std::string& home) {
    CStampedSimulator sim(VORTIQ_SIM_PATH, {"--gateway=0", std::string("--version=") + form.version,
                                            std::string("--password=") + kPassword});
    if (!sim.IsReady()) {
        std::fprintf(stderr, "launch_bench: the simulator did not start\n");
        return false;
    }
    const std::string exePath = home + "/" + VersionFolderName(form.version) + "/" + kViewerExe;
    std::filesystem::create_directories(std::filesystem::path(exePath).parent_path());
    std::filesystem::copy_file(VORTIQ_SAMPLE_CLIENT_PATH, exePath,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string reportPath = home + "/client.out";
    ::setenv("VORTIQ_SAMPLE_CLIENT_OPTIONS", ("/OUT:" + reportPath).c_str(), 1);

    BenchWindow window("127.0.0.1:" + std::to_string(sim.GatewayPort()), kPassword, store, nullptr,
                       false);
    window.Create();
    window.show();
    PumpMessagesFor(50);

    std::vector<Sample> windowSamples;
    std::vector<Sample> floorSamples;
    // Window and floor take turns, so a drift of the machine's load weighs on both alike.
    for (int i = 0; i < kWarmUpRuns + runs; ++i) {
        std::string error;
        const std::optional<Sample> w = WindowRun(window, sim, form, reportPath, &error);
        if (!w) {
            std::fprintf(stderr, "launch_bench: %s, window run %d: %s\n", form.name, i,
                         error.c_str());
            return false;
        }
        const std::optional<Sample> f = FloorRun(server, sim, form, exePath, reportPath, &error);
        if (!f) {
            std::fprintf(stderr, "launch_bench: %s, floor run %d: %s\n", form.name, i,
                         error.c_str());
            return false;
        }
        if (i >= kWarmUpRuns) {
            windowSamples.push_back(*w);
            floorSamples.push_back(*f);
        }
        // The window idles a little between presses, as it would for a user.
        PumpMessagesFor(20);
    }
    std::printf("%s (\"%s\"), %d runs each, after %d warm-up runs:\n", form.name, form.version,
                runs, kWarmUpRuns);
    PrintFigures("client's query reached:", windowSamples, floorSamples, &Sample::askedMs);
    PrintFigures("answer sent to client:", windowSamples, floorSamples, &Sample::answeredMs);
    std::vector<double> steps[3];
    for (const Sample& s : floorSamples) {
        steps[0].push_back(s.loggedInMs);
        steps[1].push_back(s.versionMs);
        steps[2].push_back(s.startedMs);
    }
    std::printf("  floor steps (median from its start): logged in %.3f ms, version read %.3f ms, "
                "client started %.3f ms\n",
                Summarize(steps[0]).median, Summarize(steps[1]).median, Summarize(steps[2]).median);
    std::fflush(stdout);
    return true;
}

std::string MakeFolder(const char* pattern) {
    std::string folder = pattern;
    return ::mkdtemp(folder.data()) ? folder : std::string();
}

} // namespace
} // namespace vortiq::bench

int main(int argc, char** argv) {
    using namespace vortiq;
    using namespace vortiq::bench;
    // The launch window also broadcasts discovery requests on every local address.
    if (!test::InPrivateNetwork()) {
        std::fprintf(stderr,
                     "launch_bench: this process sees a network beyond loopback; run it "
                     "as scripts/in-private-net %s\n",
                     argv[0]);
        return 2;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;

    const std::string home = MakeFolder("/tmp/vortiq-bench-home-XXXXXX");
    const std::string runtime = MakeFolder("/tmp/vortiq-bench-run-XXXXXX");
    if (home.empty() || runtime.empty()) {
        std::fprintf(stderr, "launch_bench: cannot create temporary folders\n");
        return 1;
    }
    ::setenv("VORTIQ_HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    int status = 0;
    {
        QApplication application(argc, argv);
        if (!SockStartup()) {
            std::fprintf(stderr, "launch_bench: no sockets\n");
            return 1;
        }
        SetDemoMode(false);
        CMessageBoxScript boxes;
        CMemoryCredentialStore store;
        std::unique_ptr<CKXServer> server = CKXServer::Create();
        const Form forms[] = {{"pipe form", "4.0 Build 1059"},
                              {"inherited form", "4.0 Build 1058"}};
        for (const Form& form : forms) {
            if (!BenchForm(form, runs, *server, store, home)) {
                status = 1;
                break;
            }
        }
        for (const MessageBoxRequest& box : boxes.Requests()) {
            std::fprintf(stderr, "launch_bench: unexpected message box: %s\n", box.text.c_str());
            status = 1;
        }
    }
    std::filesystem::remove_all(home);
    std::filesystem::remove_all(runtime);
    return status;
}
