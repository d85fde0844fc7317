// The whole launch: the main window's start buttons, the simulator as the System (and the
// maker's services), and the sample client taking the connection it was handed. The
// program runs in a network namespace of its own (scripts/with-test-lan), so the System
// may sit on port 80 of the loopback address and on the test LAN.

#include "local/AddressHelpers.h"
#include "platform/RuntimeDir.h"
#include "tests/app/LaunchFixture.h"
#include "tests/app/LocalSystemsListFixture.h"
#include "tests/support/TestClock.h"

#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <arpa/inet.h>

namespace vortiq::test {
namespace {

// The password every simulator in this file requires and every window is opened with; after typing
// another System Name the test must type it again, as the CutLaunch test shows.
constexpr const char* kPassword = "pw 1";

std::vector<std::string> Gateway(const std::string& version, std::vector<std::string> more = {}) {
    std::vector<std::string> options = {"--gateway=0", "--version=" + version,
                                        std::string("--password=") + kPassword};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

std::string TypedAddress(const Simulator& sim) {
    return "127.0.0.1:" + std::to_string(sim.GatewayPort());
}

// True when any entry below folder, at any depth, has a file name starting with "pipe-";
// rfind(prefix, 0) == 0 matches only at the start. With the error_code overload, a folder that
// cannot be opened yields false instead of throwing.
bool AnyPipeFileIn(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.path().filename().string().rfind("pipe-", 0) == 0) {
            return true;
        }
    }
    return false;
}

// ---- the hand-over forms and what the launcher keeps

struct HandOverCase {
    // Suffix of the generated test name, taken by the naming lambda of INSTANTIATE_TEST_SUITE_P,
    // so it must be a valid identifier.
    const char* name;
    const char* version;
    // Whether the client must be handed /SOCKFILE: and /WNDDX:800 rather than /SOCKET:.
    bool pipeForm;
    // Whether m_server still holds its session right after the click, while the client is running.
    bool launcherKeepsConnection;
};

class HandOver : public LaunchTest, public testing::WithParamInterface<HandOverCase> {};

TEST_P(HandOver, ClientTalksOnTheHandedConnectionInTheFormTheVersionAsksFor) {
    const HandOverCase& c = GetParam();
    Simulator sim(Gateway(c.version));
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    InstallClient(c.version, kViewerExe);
    // The client asks once the launcher is done with the launch, so when the launcher
    // does not keep its copy the client talks after that copy is closed.
    SetClientOptions("/DELAY:300 /QUERIES:2");
    TestMainWindow& window = OpenWindow(TypedAddress(sim), kPassword);

    // Clicks directly rather than through Launch, so the state while the client runs can be
    // checked before the window returns.
    window.GetButton(IDC_START_VIEWER)->click();
    // A hidden window is the sign that a client process was started; Launch relies on the same
    // signal.
    ASSERT_FALSE(window.isVisible()) << "no client was started";
    EXPECT_EQ(m_server->IsSessionConnected(), c.launcherKeepsConnection);
    EXPECT_FALSE(window.GetButton(IDC_START_VIEWER)->isEnabled());
    // Waits up to 10000 ms for the client to exit, then calls the monitor timer handler by hand,
    // so the window is restored without pumping events.
    ASSERT_TRUE(window.m_procInfo.Wait(10000));
    window.OnMonitorTimer();

    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.GetButton(IDC_START_VIEWER)->isEnabled());
    EXPECT_TRUE(window.GetButton(IDC_START_CONFIGURATOR)->isEnabled());
    EXPECT_FALSE(m_server->IsSessionConnected());
    EXPECT_EQ(window.m_bLaunching, 0);
    // With /QUERIES:2 the client reports the version line once per query, so a count of 2 means
    // both queries were answered on the handed connection.
    EXPECT_EQ(CountReportLines(std::string("VERSION ") + c.version + " 1"), 2)
        << ReadFile(m_strClientOut);
    // Exactly one of /SOCKFILE: and /SOCKET: is passed, chosen by version; /WNDDX:800 comes only
    // with the pipe form.
    EXPECT_EQ(ClientSaw("ARG /SOCKFILE:"), c.pipeForm);
    EXPECT_EQ(ClientSaw("ARG /SOCKET:"), !c.pipeForm);
    EXPECT_EQ(ClientSaw("ARG /WNDDX:800"), c.pipeForm);
    EXPECT_TRUE(ClientSaw("ARG /USER:127.0.0.1:"));
    EXPECT_TRUE(ClientSaw("ARG /R"));
    EXPECT_FALSE(SimLogHas(sim, "file-request")) << "an installed client needs no download";
    // No "pipe-" file may remain in the runtime folder once the client has ended, in either form.
    EXPECT_FALSE(AnyPipeFileIn(GetRuntimeDir()));
    EXPECT_FALSE(std::filesystem::exists(m_strHome + "/" + CConnectDlg::kLogFileName))
        << "a local launch has no status window and no log";
}

INSTANTIATE_TEST_SUITE_P(
    Versions, HandOver,
    testing::Values(HandOverCase{"Build1059Pipe", "4.0 Build 1059", true, true},
                    HandOverCase{"Build1058Inherited", "4.0 Build 1058", false, true},
                    HandOverCase{"Below623ClosesAtOnce", "4.0.622.0", false, false},
                    HandOverCase{"From623Keeps", "4.0.623.0", false, true}),
    [](const testing::TestParamInfo<HandOverCase>& info) { return info.param.name; });

// ---- fetching a missing client

TEST_F(LaunchTest, MissingViewerIsFetchedFromTheSystemMadeExecutableAndStarted) {
    // Nothing is installed, and --file makes the simulator serve the sample client, so the
    // launcher must fetch the viewer before starting it.
    Simulator sim(Gateway("5.2 Build 562.0", {std::string("--file=") + VORTIQ_SAMPLE_CLIENT_PATH}));
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    TestMainWindow& window = OpenWindow(TypedAddress(sim), kPassword);

    ASSERT_TRUE(Launch(window, IDC_START_VIEWER));
    const std::string path = ClientPath("5.2 Build 562.0", kViewerExe);
    // Only the permission bits are compared (masked with 0777); the fetched file must be 0755 to
    // be executable.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(SimLogHas(sim, "file-request conn=")) << "fetched by the file downloader";
    EXPECT_TRUE(ClientSaw("VERSION 5.2 Build 562.0 1"));
}

// With --version-number=2, the launcher must neither ask the System for the file nor find a local
// copy, so it reports the version in the box as "5_2_562_0".
TEST_F(LaunchTest, VersionNumberTwoSkipsTheSystemAndWithoutAnySourceSaysSo) {
    Simulator sim(Gateway("5.2 Build 562.0", {"--version-number=2",
                                              std::string("--file=") + VORTIQ_SAMPLE_CLIENT_PATH}));
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    TestMainWindow& window = OpenWindow(TypedAddress(sim), kPassword);
    // The box this launch raises is read from this script; any box left in the fixture's own
    // script fails the test in TearDown.
    CMessageBoxScript boxes;

    EXPECT_FALSE(Launch(window, IDC_START_VIEWER));
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "ERROR: Cannot Download or Find EXE for 5_2_562_0");
    EXPECT_FALSE(SimLogHas(sim, "file-request"));
    EXPECT_FALSE(std::filesystem::exists(ClientPath("5.2 Build 562.0", kViewerExe)));
    EXPECT_TRUE(window.GetButton(IDC_START_VIEWER)->isEnabled());
    EXPECT_FALSE(m_server->IsSessionConnected());
    EXPECT_EQ(window.m_bLaunching, 0);
}

// The simulator log must show a file request with code=8246 and none with code=8130.
TEST_F(LaunchTest, OlderSystemsConfiguratorComesByQueryNeverByTheFileDownloader) {
    Simulator sim(Gateway("4.0.589.0", {std::string("--file=") + VORTIQ_SAMPLE_CLIENT_PATH}));
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    TestMainWindow& window = OpenWindow(TypedAddress(sim), kPassword);

    ASSERT_TRUE(Launch(window, IDC_START_CONFIGURATOR));
    EXPECT_TRUE(SimLogHas(sim, "file-request", "code=8246"));
    EXPECT_FALSE(SimLogHas(sim, "file-request", "code=8130"));
    EXPECT_TRUE(std::filesystem::exists(ClientPath("4.0.589.0", kConfiguratorExe)));
    EXPECT_TRUE(ClientSaw("VERSION 4.0.589.0 1"));
}

// ---- refusals

TEST_F(LaunchTest, TooOldSystemIsRefusedWithTheVersionsNamed) {
    Simulator sim(Gateway("4.0.487.0"));
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    InstallClient("4.0.487.0", kViewerExe);
    TestMainWindow& window = OpenWindow(TypedAddress(sim), kPassword);
    CMessageBoxScript boxes;

    EXPECT_FALSE(Launch(window, IDC_START_VIEWER));
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text,
              "ERROR: Cannot continue, the host system is running version 4.0.487.0\nPlease "
              "upgrade to 4.0.488.0 or higher and try again.");
    // The refusal comes before any process is started and leaves no session open on the server.
    EXPECT_FALSE(window.m_procInfo.IsStarted());
    EXPECT_FALSE(m_server->IsSessionConnected());
}

// The inner block starts a simulator only to learn a free port; its destructor at the closing
// brace leaves that port with nobody listening.
TEST_F(LaunchTest, UnreachableTypedAddressSaysConnectionFailedAndRestoresTheWindow) {
    // A port nobody listens on: the simulator is started and stopped to find one.
    uint16_t port = 0;
    {
        Simulator sim(Gateway("5.2.562.0"));
        ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
        port = sim.GatewayPort();
    }
    TestMainWindow& window = OpenWindow("127.0.0.1:" + std::to_string(port), kPassword);
    CMessageBoxScript boxes;

    EXPECT_FALSE(Launch(window, IDC_START_VIEWER));
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Connection Failed");
    EXPECT_TRUE(window.GetButton(IDC_START_VIEWER)->isEnabled());
    EXPECT_TRUE(window.GetButton(IDC_START_CONFIGURATOR)->isEnabled());
    // After the failure, the Local Systems list has reopened one socket per local address.
    EXPECT_EQ(window.m_localSystems.GetSocketCount(), GetLocalAddressCount());
}

// ---- demonstration mode: the System on this computer, port 80

TEST_F(LaunchTest, DemonstrationModeLaunchesOnTheLocalSystemAndFailsWithoutABox) {
    // In demonstration mode the System Name is empty; with nothing on port 80 yet, the first
    // launch fails without raising any box.
    SetDemoMode(true);
    TestMainWindow& window = OpenWindow("", kPassword);
    {
        CMessageBoxScript boxes;
        EXPECT_FALSE(Launch(window, IDC_START_VIEWER));
        EXPECT_TRUE(boxes.Requests().empty());
    }
    // A fixed port 80 is usable only because the test runs in its own network namespace.
    Simulator sim(
        {"--gateway=80", "--version=5.2 Build 562.0", std::string("--password=") + kPassword});
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    InstallClient("5.2 Build 562.0", kViewerExe);
    ASSERT_TRUE(Launch(window, IDC_START_VIEWER));
    EXPECT_TRUE(ClientSaw("VERSION 5.2 Build 562.0 1"));
    // m_systemAddress is in network byte order, so it is compared with htonl of the loopback
    // constant.
    EXPECT_EQ(window.m_systemAddress, htonl(INADDR_LOOPBACK));
}

// ---- the remote paths

struct RemoteCase {
    const char* name;
    // Simulator options for this path, appended after the Gateway options.
    std::vector<std::string> options;
    const char* statusLine; // one line the log must hold
    const char* simLine;    // and one the simulator's log must hold: the path taken
};

class RemoteLaunch : public LaunchTest, public testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteLaunch, ReachesTheNamedSystemAndWritesTheLogAtOnce) {
    Simulator sim(Gateway("5.2 Build 562.0", GetParam().options));
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    // Points discovery, relay and address server at this simulator; TearDown restores
    // m_savedEndpoints.
    Endpoints endpoints = m_savedEndpoints;
    endpoints.discoveryHost = "127.0.0.1";
    endpoints.discoveryPort = sim.DiscoveryPort();
    endpoints.relayHost = "127.0.0.1";
    endpoints.relayPort = sim.RelayPort();
    endpoints.addressServerHost = "127.0.0.1";
    endpoints.addressServerPort = sim.AddressPort();
    SetEndpoints(endpoints);
    InstallClient("5.2 Build 562.0", kViewerExe);
    // Not an address, so the launcher has to find the System through the services set above.
    TestMainWindow& window = OpenWindow("Ostrelk: 12-34-56", kPassword);

    ASSERT_TRUE(Launch(window, IDC_START_VIEWER));
    EXPECT_TRUE(ClientSaw("VERSION 5.2 Build 562.0 1"));
    EXPECT_TRUE(ClientSaw("ARG /USER:Ostrelk: 12-34-56"));
    // The log must exist as soon as Launch returns, and no status window may remain (checked
    // below).
    const std::string log = ReadFile(m_strHome + "/" + CConnectDlg::kLogFileName);
    EXPECT_NE(log.find("Ostrelk: 12-34-56"), std::string::npos);
    EXPECT_NE(log.find(GetParam().statusLine), std::string::npos) << log;
    EXPECT_NE(log.find("Running"), std::string::npos) << log;
    EXPECT_EQ(window.findChild<CConnectDlg*>(), nullptr);
    EXPECT_TRUE(SimLogHas(sim, GetParam().simLine));
}

// Each case names the log line and the simulator line that prove which path was taken: direct
// discovery, discovery through the relay, or the address server after discovery answers notfound.
INSTANTIATE_TEST_SUITE_P(
    Paths, RemoteLaunch,
    testing::Values(
        RemoteCase{
            "DiscoveryDirect", {"--discovery=0"}, "Discovery Service: 127.0.0.1:", "form=remote"},
        RemoteCase{"DiscoveryRelay",
                   {"--discovery=0", "--relay=0", "--relay-flag=1"},
                   "Discovery Service: 127.0.0.1:",
                   "relay join"},
        RemoteCase{"LegacyAfterDiscoveryFails",
                   {"--discovery=0", "--discovery-answer=notfound", "--address-server=0"},
                   "Remote System Version is: 5.2 Build 562.0",
                   "address request"}),
    [](const testing::TestParamInfo<RemoteCase>& info) { return info.param.name; });

TEST_F(LaunchTest, FailedRemoteLaunchKeepsTheStatusWindowUntilCancelThenWritesTheLog) {
    // Discovery answers notfound and the address server closes, so every path fails; no gateway is
    // started.
    Simulator sim({"--discovery=0", "--discovery-answer=notfound", "--address-server=0",
                   "--address-mode=close"});
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    Endpoints endpoints = m_savedEndpoints;
    endpoints.discoveryHost = "127.0.0.1";
    endpoints.discoveryPort = sim.DiscoveryPort();
    endpoints.addressServerHost = "127.0.0.1";
    endpoints.addressServerPort = sim.AddressPort();
    SetEndpoints(endpoints);
    TestMainWindow& window = OpenWindow("Ostrelk: 12-34-56", kPassword);
    CMessageBoxScript boxes;

    const std::string logPath = m_strHome + "/" + CConnectDlg::kLogFileName;
    bool waitedForCancel = false;
    // Starts true so that the check below fails unless the timer actually looked at the log.
    bool logBeforeCancel = true;
    QTimer cancel;
    // The timer fires every 50 ms from the event loop that runs while the click is being handled,
    // which is where the status window waits for the user.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        // Only once the launch has given up and waits for the user.
        if (boxes.Requests().empty()) {
            return;
        }
        CConnectDlg* status = window.findChild<CConnectDlg*>();
        if (!status || !status->isVisible()) {
            return;
        }
        // Records whether the log existed before Cancel and stops the timer so Cancel is clicked
        // only once.
        waitedForCancel = true;
        logBeforeCancel = std::filesystem::exists(logPath);
        cancel.stop();
        status->GetButton(1018)->click(); // its Cancel button
    });
    cancel.start(50);

    // Launch returns false because the window stays visible once the failed launch has been
    // cancelled.
    EXPECT_FALSE(Launch(window, IDC_START_VIEWER));
    EXPECT_TRUE(waitedForCancel);
    EXPECT_FALSE(logBeforeCancel);
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Connection Failed");
    EXPECT_TRUE(std::filesystem::exists(logPath));
    EXPECT_EQ(window.findChild<CConnectDlg*>(), nullptr);
    EXPECT_TRUE(window.GetButton(IDC_START_VIEWER)->isEnabled());
}

TEST_F(LaunchTest, RemoteLaunchWithoutAnySourceSaysSoInTheStatusWindowAndTheLog) {
    // Only discovery is running, and --version-number=2 rules out the System as a source, so no
    // executable can be had.
    Simulator sim(Gateway("5.2 Build 562.0", {"--discovery=0", "--version-number=2"}));
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    Endpoints endpoints = m_savedEndpoints;
    endpoints.discoveryHost = "127.0.0.1";
    endpoints.discoveryPort = sim.DiscoveryPort();
    SetEndpoints(endpoints);
    TestMainWindow& window = OpenWindow("Ostrelk: 12-34-56", kPassword);

    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        CConnectDlg* status = window.findChild<CConnectDlg*>();
        // Cancels only once the status window's last line is the download error, so that line is
        // already part of the log when it is written.
        if (status && !status->GetLines().empty() &&
            status->GetLines().back() == "ERROR: Can't Download new Executable") {
            cancel.stop();
            status->GetButton(1018)->click(); // its Cancel button
        }
    });
    cancel.start(50);

    EXPECT_FALSE(Launch(window, IDC_START_VIEWER));
    const std::string log = ReadFile(m_strHome + "/" + CConnectDlg::kLogFileName);
    EXPECT_NE(log.find("ERROR: Can't Download new Executable"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(ClientPath("5.2 Build 562.0", kViewerExe)));
    EXPECT_TRUE(window.GetButton(IDC_START_VIEWER)->isEnabled());
}

// ---- the local network: the list, and addresses typed in the test LAN

class LanLaunch : public LaunchTest {
protected:
    // Skips before the base SetUp runs when no test LAN exists, so SystemNetns() below is never
    // null.
    void SetUp() override {
        REQUIRE_TEST_LAN();
        LaunchTest::SetUp();
    }
    // A gateway on the System's side of the LAN (198.18.0.2), optionally with its
    // datagram service.
    static std::unique_ptr<Simulator> StartLanGateway(std::vector<std::string> options) {
        std::vector<std::string> command = {"netns",
                                            "exec",
                                            SystemNetns(),
                                            VORTIQ_SIM_PATH,
                                            "--bind=198.18.0.2",
                                            "--version=5.2 Build 562.0",
                                            std::string("--password=") + kPassword};
        command.insert(command.end(), options.begin(), options.end());
        return std::make_unique<Simulator>(IpTool(), command);
    }
};

TEST_F(LanLaunch, SelectedListEntryGivesTheAddressAndPort) {
    auto sim = StartLanGateway(
        {"--gateway=8080", "--udp", "--udp-bind=0.0.0.0", "--udp-system=Pool:8080:2:0"});
    ASSERT_TRUE(sim->IsReady()) << sim->ErrorText();
    InstallClient("5.2 Build 562.0", kViewerExe);
    TestMainWindow& window = OpenWindow("", kPassword);
    QListWidget* list = window.GetListBox(IDC_LOCAL_SYSTEMS);
    // Pumps events in 5 ms slices until the System's answer appears in the list.
    ASSERT_TRUE(PollUntil([&] {
        PumpMessagesFor(5);
        return list->count() > 0;
    }));
    EXPECT_EQ(list->item(0)->text().toStdString(), "Pool (198.18.0.2:8080)");
    list->setCurrentRow(0);
    // Selecting the entry fills System Name with the name alone, without the address shown in the
    // list.
    EXPECT_EQ(window.GetDlgItemText(IDC_SYSTEM_NAME), "Pool");
    // A System other than the saved one comes without a password.
    EXPECT_EQ(window.GetDlgItemText(IDC_PASSWORD), "");
    window.SetDlgItemText(IDC_PASSWORD, kPassword);

    ASSERT_TRUE(Launch(window, IDC_START_VIEWER));
    EXPECT_TRUE(ClientSaw("VERSION 5.2 Build 562.0 1"));
    EXPECT_TRUE(ClientSaw("ARG /USER:Pool"));
    // inet_addr returns network byte order, the same as m_systemAddress.
    EXPECT_EQ(window.m_systemAddress, inet_addr("198.18.0.2"));
}

TEST_F(LanLaunch, ConfigureIpInfoRoundTripsThroughTheMainWindow) {
    auto sim = StartLanGateway({"--udp", "--udp-bind=0.0.0.0", "--udp-system=Pool:80:2:0"});
    ASSERT_TRUE(sim->IsReady()) << sim->ErrorText();
    TestMainWindow& window = OpenWindow("", kPassword);
    QListWidget* list = window.GetListBox(IDC_LOCAL_SYSTEMS);
    ASSERT_TRUE(PollUntil([&] {
        PumpMessagesFor(5);
        return list->count() > 0;
    }));
    // Configure IP is disabled until an entry is selected.
    EXPECT_FALSE(window.GetButton(IDC_CONFIGURE_IP)->isEnabled());
    list->setCurrentRow(0);
    ASSERT_TRUE(window.GetButton(IDC_CONFIGURE_IP)->isEnabled());

    // The user looks at the System's configuration and confirms it unchanged.
    bool confirmed = false;
    QTimer user;
    // Every 20 ms, looks for a modal dialog other than the main window and confirms it with IDOK,
    // in place of the user.
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<CDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog != &window) {
            confirmed = true;
            user.stop();
            dialog->OnCommand(IDOK);
        }
    });
    user.start(20);
    // The click does not return while the configuration dialog is open; the timer above closes it.
    window.GetButton(IDC_CONFIGURE_IP)->click();

    EXPECT_TRUE(confirmed);
    // Counts log lines beginning with "udp config-set", polling until there are at least two.
    EXPECT_TRUE(PollUntil([&] {
        int sets = 0;
        for (const std::string& line : sim->Log()) {
            sets += line.rfind("udp config-set", 0) == 0 ? 1 : 0;
        }
        return sets >= 2;
    }));
    // After configuring, both buttons are disabled, the sockets are reopened, and neither a status
    // window nor a log is left.
    EXPECT_FALSE(window.GetButton(IDC_START_VIEWER)->isEnabled());
    EXPECT_FALSE(window.GetButton(IDC_CONFIGURE_IP)->isEnabled());
    EXPECT_EQ(window.m_localSystems.GetSocketCount(), GetLocalAddressCount());
    EXPECT_EQ(window.findChild<CConnectDlg*>(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(m_strHome + "/" + CConnectDlg::kLogFileName));
}

TEST_F(LanLaunch, TypedAddressWithAndWithoutPort) {
    auto onDefaultPort = StartLanGateway({"--gateway=80"});
    auto onOtherPort = StartLanGateway({"--gateway=0"});
    ASSERT_TRUE(onDefaultPort->IsReady()) << onDefaultPort->ErrorText();
    ASSERT_TRUE(onOtherPort->IsReady()) << onOtherPort->ErrorText();
    InstallClient("5.2 Build 562.0", kViewerExe);
    for (const auto& [typed, sim] :
         {std::pair{std::string("198.18.0.2"), onDefaultPort.get()},
          std::pair{"198.18.0.2:" + std::to_string(onOtherPort->GatewayPort()),
                    onOtherPort.get()}}) {
        SCOPED_TRACE(typed);
        // Each pass opens a new window, which replaces the previous one.
        TestMainWindow& window = OpenWindow(typed, kPassword);
        ASSERT_TRUE(Launch(window, IDC_START_VIEWER));
        EXPECT_TRUE(ClientSaw("VERSION 5.2 Build 562.0 1"));
        EXPECT_TRUE(SimLogHas(*sim, "gateway login"));
        EXPECT_EQ(window.m_systemAddress, inet_addr("198.18.0.2"));
    }
}

// ---- a System that hangs up half-way

struct CutCase {
    const char* name;
    std::vector<std::string> options;
    const char* box; // the message box the user sees; none when empty
};

class CutLaunch : public LaunchTest, public testing::WithParamInterface<CutCase> {};

TEST_P(CutLaunch, EndsWithItsErrorLeavesNoProgramAndTheNextLaunchWorks) {
    const std::string version = "5.2 Build 562.0";
    // The simulator serves the sample client, followed by the case's fault option.
    std::vector<std::string> options = {std::string("--file=") + VORTIQ_SAMPLE_CLIENT_PATH};
    options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
    // Held in a unique_ptr so the faulty simulator can be destroyed before the second launch.
    auto cut = std::make_unique<Simulator>(Gateway(version, options));
    ASSERT_TRUE(cut->IsReady()) << cut->ErrorText();
    TestMainWindow& window = OpenWindow(TypedAddress(*cut), kPassword);
    {
        // The launcher only learns of the hang-up when its waits run out; the clock
        // runs ahead so they do at once.
        SteppingClock::now = 100000;
        // Each tick reading advances the clock by 50 ms, so every timeout expires after a few
        // readings.
        SteppingClock::step = 50;
        SetTickSource(&SteppingClock::Tick);
        CMessageBoxScript boxes;
        const bool launched = Launch(window, IDC_START_VIEWER);
        // Restored before the checks, so the second launch runs on the real clock.
        SetTickSource(nullptr);
        EXPECT_FALSE(launched);
        // An empty box text means no box is expected.
        if (*GetParam().box) {
            ASSERT_EQ(boxes.Requests().size(), 1u);
            EXPECT_EQ(boxes.Requests()[0].text, GetParam().box);
        } else {
            EXPECT_TRUE(boxes.Requests().empty());
        }
    }
    // A partial download must be removed: the version folder may be missing or empty, but must not
    // hold anything.
    const std::string folder = m_strHome + "/" + VersionFolderName(version);
    EXPECT_FALSE(std::filesystem::exists(folder) && !std::filesystem::is_empty(folder))
        << "something was left in " << folder;
    EXPECT_TRUE(window.GetButton(IDC_START_VIEWER)->isEnabled());
    EXPECT_EQ(window.m_bLaunching, 0);
    cut.reset();

    Simulator good(Gateway(version, {std::string("--file=") + VORTIQ_SAMPLE_CLIENT_PATH}));
    ASSERT_TRUE(good.IsReady()) << good.ErrorText();
    // Typing another name empties the password; the user types it again.
    window.SetDlgItemText(IDC_SYSTEM_NAME, TypedAddress(good));
    window.SetDlgItemText(IDC_PASSWORD, kPassword);
    ASSERT_TRUE(Launch(window, IDC_START_VIEWER));
    EXPECT_TRUE(ClientSaw("VERSION " + version + " 1"));
}

// 10 bytes falls inside the 28-byte challenge answer; 50 lies past 28+8=36 and before 36+32=68,
// inside the version answer; the third case cuts the client program after 100000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Faults, CutLaunch,
    testing::Values(
        // 28 bytes of challenge answer, then 8 of login answer, then 32 of version answer.
        CutCase{"InTheChallenge", {"--close-after-sent=10"}, "Connection Failed"},
        CutCase{"InTheVersionAnswer", {"--close-after-sent=50"}, ""},
        CutCase{"InTheClientProgram",
                {"--file-cut-after=100000"},
                "ERROR: Cannot Download or Find EXE for 5_2_562_0"}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// ---- descriptor hygiene over many launches

TEST_F(LaunchTest, HundredLaunchesLeaveNoDescriptorBehind) {
    Simulator sim(Gateway("5.2 Build 562.0"));
    ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
    InstallClient("5.2 Build 562.0", kViewerExe);
    TestMainWindow& window = OpenWindow(TypedAddress(sim), kPassword);
    // The baseline is taken after the first launch, so descriptors opened once and kept are not
    // counted as a leak.
    int afterFirst = 0;
    for (int i = 0; i < 100; ++i) {
        window.GetButton(IDC_START_VIEWER)->click();
        ASSERT_FALSE(window.isVisible()) << "launch " << i;
        ASSERT_TRUE(window.m_procInfo.Wait(10000));
        window.OnMonitorTimer();
        ASSERT_TRUE(window.isVisible());
        if (i == 0) {
            afterFirst = OpenDescriptorCount();
        }
    }
    // Ninety-nine more launches must leave the count of /proc/self/fd entries unchanged.
    EXPECT_EQ(OpenDescriptorCount(), afterFirst);
    EXPECT_TRUE(ClientSaw("VERSION 5.2 Build 562.0 1"));
}

} // namespace
} // namespace vortiq::test
