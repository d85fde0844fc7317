/*
 * Tests the main launcher window that TestMainWindow builds on the fixture's store. Covers how the
 * command line or a saved login fills it, the controls and size for each edition, the options
 * panel, the version label and gradient background, and the keys. Also covers the monitor timer
 * reacting to the viewer's named mutex, the start buttons recovering from a failed launch,
 * download progress and cancel in the status window, the discovery address, and ending the local
 * session when the window is destroyed. In these tests a fifth constructor argument of true gives
 * the standard edition and false the pro edition, and a sixth of true gives the alternate layout.
 * Most tests call Create, which builds the controls without showing the window.
 */
#include "app/KXStartDlg.h"

#include "core/Endpoints.h"
#include "local/AddressHelpers.h"
#include "local/KXServer.h"
#include "platform/Mutex.h"
#include "platform/Sockets.h"
#include "res/ResourceIds.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ScriptedPeer.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <arpa/inet.h>
#include <fstream>

namespace vortiq::test {
namespace {

// Controls the standard edition hides and disables and the pro edition shows.
constexpr int kProOnly[] = {IDC_LOCAL_SYSTEMS, IDC_START_CONFIGURATOR, IDC_OPTIONS,
                            IDC_CONFIGURE_IP, IDC_LOCAL_SYSTEMS_LABEL};

// Bottom edge of a control in window pixels; expected window heights are this plus a 15-pixel
// margin.
int BottomOf(const CDialog& window, int id) {
    const QRect rect = window.GetDlgItemRect(id);
    return rect.y() + rect.height();
}

// Packs channels as 0xRRGGBB, e.g. Rgb(255, 255, 255) is 0xFFFFFF, to compare with QImage::pixel
// once its alpha byte is masked off.
uint32_t Rgb(int red, int green, int blue) {
    return static_cast<uint32_t>(red * 65536 + green * 256 + blue);
}

// ---- construction

TEST_F(MainWindowTest, WithoutSavedLoginOrCommandLineEverythingStartsEmpty) {
    // With no saved login and an empty command line, the name, password, remember flag and saved
    // copies are all empty, and the options panel is closed with its ">>" caption.
    TestMainWindow window("", "", m_store, nullptr, false);
    window.Create();
    EXPECT_EQ(window.m_strSystemName, "");
    EXPECT_EQ(window.m_strPassword, "");
    EXPECT_EQ(window.m_bRemember, 0);
    EXPECT_EQ(window.m_strSavedName, "");
    EXPECT_EQ(window.m_strSavedPassword, "");
    EXPECT_EQ(window.GetDlgItemText(IDC_SYSTEM_NAME), "");
    EXPECT_FALSE(window.IsDlgButtonChecked(IDC_REMEMBER));
    EXPECT_EQ(window.m_bOptionsOpen, 0);
    EXPECT_EQ(window.GetDlgItemText(IDC_OPTIONS), "Options >>");
}

// A name on the command line means the saved login is never read. Its remember, options and viewer
// flags stay 0 even though the saved values are 1, and the saved copies stay empty.
TEST_F(MainWindowTest, ASystemNameOnTheCommandLineLeavesTheSavedLoginUnread) {
    SavedLogin saved;
    saved.strSystemName = "Pool";
    saved.strPassword = "saved secret";
    saved.bRemember = 1;
    saved.bOptionsOpen = 1;
    saved.bAltViewer = 1;
    SaveLogin(saved);

    TestMainWindow window("Spa", "typed", m_store, nullptr, false);
    window.Create();
    EXPECT_EQ(window.GetDlgItemText(IDC_SYSTEM_NAME), "Spa");
    EXPECT_EQ(window.GetDlgItemText(IDC_PASSWORD), "typed");
    EXPECT_EQ(window.m_strSavedName, "");
    EXPECT_EQ(window.m_strSavedPassword, "");
    EXPECT_EQ(window.m_bRemember, 0);
    EXPECT_EQ(window.m_bOptionsOpen, 0);
    EXPECT_EQ(window.m_bAltViewer, 0);
    EXPECT_FALSE(window.IsDlgButtonChecked(IDC_REMEMBER));
}

// The password is kept in the store under the system name. The address comes from inet_addr in
// network byte order and must come back unchanged.
TEST_F(MainWindowTest, ASavedLoginComesBackWithItsPasswordFromTheStore) {
    SavedLogin saved;
    saved.strSystemName = "Pool";
    saved.strPassword = "saved secret";
    saved.bRemember = 1;
    saved.systemAddress = ::inet_addr("192.168.1.20");
    saved.bSmallScreen = 1;
    SaveLogin(saved);
    ASSERT_EQ(m_store.ReadPassword("Pool"), "saved secret");

    TestMainWindow window("", "", m_store);
    window.Create();
    EXPECT_EQ(window.GetDlgItemText(IDC_SYSTEM_NAME), "Pool");
    EXPECT_EQ(window.GetDlgItemText(IDC_PASSWORD), "saved secret");
    EXPECT_TRUE(window.IsDlgButtonChecked(IDC_REMEMBER));
    EXPECT_EQ(window.m_strSavedName, "Pool");
    EXPECT_EQ(window.m_strSavedPassword, "saved secret");
    EXPECT_EQ(window.m_systemAddress, ::inet_addr("192.168.1.20"));
    EXPECT_EQ(window.m_bSmallScreen, 1);
}

// The discovery sockets, one per local address, already exist after construction, before Create
// runs.
TEST_F(MainWindowTest, OneDiscoverySocketPerLocalAddressFromTheStart) {
    TestMainWindow window("", "", m_store);
    EXPECT_GE(GetLocalAddressCount(), 1);
    EXPECT_EQ(window.m_localSystems.GetSocketCount(), GetLocalAddressCount());
}

// ---- initialisation

TEST_F(MainWindowTest, StandardEditionHidesTheLocalControlsAndCutsTheWindowBelowTheCheckBox) {
    // The height ends 15 pixels below the remember box, and the width is 286 dialog units mapped
    // to pixels.
    TestMainWindow window("", "", m_store, nullptr, true);
    window.Create();
    for (const int id : kProOnly) {
        EXPECT_FALSE(window.GetDlgItem(id)->isVisibleTo(&window)) << id;
        EXPECT_FALSE(window.GetDlgItem(id)->isEnabled()) << id;
    }
    EXPECT_EQ(window.height(), BottomOf(window, IDC_REMEMBER) + 15);
    EXPECT_EQ(window.width(), window.MapDialogRect(0, 0, 286, 270).width());
    EXPECT_EQ(window.windowTitle(), "Vortiq");
}

TEST_F(MainWindowTest, ProEditionKeepsTheLocalControlsAndSaysProInTheTitle) {
    TestMainWindow window("", "", m_store, nullptr, false);
    window.Create();
    for (const int id : kProOnly) {
        EXPECT_TRUE(window.GetDlgItem(id)->isVisibleTo(&window)) << id;
    }
    // In the pro edition the IP control is shown but starts disabled.
    EXPECT_FALSE(window.GetDlgItem(IDC_CONFIGURE_IP)->isEnabled());
    EXPECT_TRUE(window.GetDlgItem(IDC_START_CONFIGURATOR)->isEnabled());
    EXPECT_EQ(window.windowTitle(), "Vortiq Pro");
}

// The closed height ends 15 below the options button and the open height 15 below the local
// systems list. Each click flips the flag, the caption and the height together.
TEST_F(MainWindowTest, OptionsPanelOpensAndClosesWithItsCaptionsAndHeights) {
    TestMainWindow window("", "", m_store, nullptr, false);
    window.Create();
    const int closed = BottomOf(window, IDC_OPTIONS) + 15;
    const int open = BottomOf(window, IDC_LOCAL_SYSTEMS) + 15;
    EXPECT_EQ(window.height(), closed);

    window.GetButton(IDC_OPTIONS)->click();
    EXPECT_EQ(window.m_bOptionsOpen, 1);
    EXPECT_EQ(window.GetDlgItemText(IDC_OPTIONS), "Options <<");
    EXPECT_EQ(window.height(), open);

    window.GetButton(IDC_OPTIONS)->click();
    EXPECT_EQ(window.m_bOptionsOpen, 0);
    EXPECT_EQ(window.GetDlgItemText(IDC_OPTIONS), "Options >>");
    EXPECT_EQ(window.height(), closed);
}

TEST_F(MainWindowTest, ASavedOpenOptionsPanelOpensWithTheWindow) {
    SavedLogin saved;
    saved.bOptionsOpen = 1;
    SaveLogin(saved);
    TestMainWindow window("", "", m_store, nullptr, false);
    window.Create();
    EXPECT_EQ(window.m_bOptionsOpen, 1);
    EXPECT_EQ(window.GetDlgItemText(IDC_OPTIONS), "Options <<");
    EXPECT_EQ(window.height(), BottomOf(window, IDC_LOCAL_SYSTEMS) + 15);
}

TEST_F(MainWindowTest, VersionLabelReadsTheLaunchersVersionInGrey) {
    TestMainWindow window("", "", m_store);
    window.Create();
    EXPECT_EQ(window.GetDlgItemText(IDC_VERSION), "5.2 Build 562.0 Rel");
    EXPECT_EQ(window.GetStatic(IDC_VERSION)->palette().color(QPalette::WindowText),
              QColor(150, 150, 150));
}

TEST_F(MainWindowTest, BannerAndIconAreTheProgramsOwn) {
    TestMainWindow window("", "", m_store);
    window.Create();
    EXPECT_EQ(window.m_hBanner.size(), QSize(425, 240));
    EXPECT_FALSE(window.windowIcon().isNull());
}

// A client file found in the home folder is moved into a folder named from the version "5.2 Build
// 562.0", with its numbers joined by underscores: 5_2_562_0.
TEST_F(MainWindowTest, InstalledClientsMoveIntoTheirVersionFolderWhenTheWindowOpens) {
    std::ofstream(m_strHome + "/LUMIPANEL.EXE") << "viewer";
    TestMainWindow window("", "", m_store);
    window.Create();
    EXPECT_TRUE(std::filesystem::exists(m_strHome + "/5_2_562_0/LUMIPANEL.EXE"));
    EXPECT_FALSE(std::filesystem::exists(m_strHome + "/LUMIPANEL.EXE"));
}

// Both start buttons are disabled before Create, so their being enabled afterwards shows that demo
// mode turned them on while it locked the login fields and the list.
TEST_F(MainWindowTest, DemonstrationModeLocksTheLoginAndFreesBothStartButtons) {
    SetDemoMode(true);
    TestMainWindow window("", "", m_store, nullptr, false);
    window.EnableDlgItem(IDC_START_VIEWER, false);
    window.EnableDlgItem(IDC_START_CONFIGURATOR, false);
    window.Create();
    for (const int id : {IDC_SYSTEM_NAME, IDC_PASSWORD, IDC_REMEMBER, IDC_LOCAL_SYSTEMS}) {
        EXPECT_FALSE(window.GetDlgItem(id)->isEnabled()) << id;
    }
    EXPECT_TRUE(window.GetButton(IDC_START_VIEWER)->isEnabled());
    EXPECT_TRUE(window.GetButton(IDC_START_CONFIGURATOR)->isEnabled());
}

TEST_F(MainWindowTest, OutsideDemonstrationModeTheLoginStaysOpen) {
    TestMainWindow window("", "", m_store, nullptr, false);
    window.Create();
    for (const int id : {IDC_SYSTEM_NAME, IDC_PASSWORD, IDC_REMEMBER, IDC_LOCAL_SYSTEMS}) {
        EXPECT_TRUE(window.GetDlgItem(id)->isEnabled()) << id;
    }
}

// ---- background

TEST_F(MainWindowTest, GradientFillsTheWindowBelowTheBannerAndFollowsItsSize) {
    TestMainWindow window("", "", m_store, nullptr, false);
    window.Create();
    window.show();
    QImage shot = window.grab().toImage();
    ASSERT_EQ(window.m_gradientWidth, window.width());
    ASSERT_EQ(window.m_gradientHeight, window.height() - 240);
    const int h = window.m_gradientHeight;
    const int x = window.width() - 2;
    EXPECT_EQ(window.m_hGradient.pixel(0, 0) & 0xFFFFFFu, Rgb(255, 255, 255));
    EXPECT_EQ(window.m_hGradient.pixel(x, h / 2) & 0xFFFFFFu,
              Rgb(255 - 19 * (h / 2) / h, 255 - 22 * (h / 2) / h, 255 - 39 * (h / 2) / h));
    EXPECT_EQ(shot.pixel(x, window.height() - 1) & 0xFFFFFFu,
              Rgb(255 - 19 * (h - 1) / h, 255 - 22 * (h - 1) / h, 255 - 39 * (h - 1) / h));

    window.GetButton(IDC_OPTIONS)->click();
    shot = window.grab().toImage();
    EXPECT_EQ(window.m_gradientHeight, window.height() - 240);
    EXPECT_EQ(window.m_hGradient.height(), window.height() - 240);
    const int h2 = window.m_gradientHeight;
    EXPECT_NE(h2, h);
    EXPECT_EQ(shot.pixel(x, window.height() - 1) & 0xFFFFFFu,
              Rgb(255 - 19 * (h2 - 1) / h2, 255 - 22 * (h2 - 1) / h2, 255 - 39 * (h2 - 1) / h2));
}

// ---- keys

TEST_F(MainWindowTest, EnterDoesNothing) {
    TestMainWindow window("Pool", "pw", m_store);
    window.launchResult = true;
    window.Create();
    window.show();
    QLineEdit* name = window.GetEdit(IDC_SYSTEM_NAME);
    name->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(name, &press);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.launches.empty());
    EXPECT_EQ(window.result(), 0);
}

// The zero-delay callback only runs inside DoModal's own loop, where it sends Escape; DoModal then
// returns IDCANCEL and the window is hidden.
TEST_F(MainWindowTest, EscapeClosesTheWindow) {
    TestMainWindow window("", "", m_store);
    QTimer::singleShot(0, &window, [&window] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&window, &press);
    });
    EXPECT_EQ(window.DoModal(), IDCANCEL);
    EXPECT_FALSE(window.isVisible());
}

// ---- timer

TEST_F(MainWindowTest, StartViewerIsOffWhileAViewerHoldsItsMutex) {
    TestMainWindow window("", "", m_store);
    window.Create();
    CNamedMutex viewer("LumipanelMutex");
    ASSERT_TRUE(viewer.Acquire());
    window.OnMonitorTimer();
    EXPECT_FALSE(window.GetButton(IDC_START_VIEWER)->isEnabled());

    viewer.Release();
    window.OnMonitorTimer();
    EXPECT_TRUE(window.GetButton(IDC_START_VIEWER)->isEnabled());
}

// While a launch is in progress, or in demo mode, the timer leaves the button enabled even though
// the mutex is held.
TEST_F(MainWindowTest, TheTimerLeavesStartViewerAloneDuringALaunchAndInDemonstrationMode) {
    TestMainWindow window("", "", m_store);
    window.Create();
    CNamedMutex viewer("LumipanelMutex");
    ASSERT_TRUE(viewer.Acquire());
    window.m_bLaunching = 1;
    window.OnMonitorTimer();
    EXPECT_TRUE(window.GetButton(IDC_START_VIEWER)->isEnabled());

    window.m_bLaunching = 0;
    SetDemoMode(true);
    window.OnMonitorTimer();
    EXPECT_TRUE(window.GetButton(IDC_START_VIEWER)->isEnabled());
}

// ---- buttons

struct StartCase {
    // The kind the launch record reports: 0 for the viewer and 1 for the configurator in these
    // cases.
    const char* name;
    int button;
    int kind;
};

class StartButtonTest : public MainWindowTest, public testing::WithParamInterface<StartCase> {};

// The launch record, taken at launch time, shows both buttons off and no sockets. After a failed
// launch both buttons are back on and one socket per local address is open again.
TEST_P(StartButtonTest, AFailedLaunchBringsTheButtonsAndSocketsBack) {
    TestMainWindow window("Pool", "pw", m_store, nullptr, false);
    window.launchResult = false;
    window.Create();
    window.GetButton(GetParam().button)->click();
    ASSERT_EQ(window.launches.size(), 1u);
    EXPECT_EQ(window.launches[0].kind, GetParam().kind);
    EXPECT_EQ(window.launches[0].sockets, 0);
    EXPECT_FALSE(window.launches[0].viewerEnabled);
    EXPECT_FALSE(window.launches[0].configuratorEnabled);
    EXPECT_TRUE(window.GetButton(IDC_START_VIEWER)->isEnabled());
    EXPECT_TRUE(window.GetButton(IDC_START_CONFIGURATOR)->isEnabled());
    EXPECT_EQ(window.m_localSystems.GetSocketCount(), GetLocalAddressCount());
}

// After a successful launch both buttons stay off and no discovery socket stays open.
TEST_P(StartButtonTest, AStartedClientLeavesBothButtonsOffAndNoSockets) {
    TestMainWindow window("Pool", "pw", m_store, nullptr, false);
    window.launchResult = true;
    window.Create();
    window.GetButton(GetParam().button)->click();
    ASSERT_EQ(window.launches.size(), 1u);
    EXPECT_FALSE(window.GetButton(IDC_START_VIEWER)->isEnabled());
    EXPECT_FALSE(window.GetButton(IDC_START_CONFIGURATOR)->isEnabled());
    EXPECT_EQ(window.m_localSystems.GetSocketCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Buttons, StartButtonTest,
                         testing::Values(StartCase{"Viewer", IDC_START_VIEWER, 0},
                                         StartCase{"Configurator", IDC_START_CONFIGURATOR, 1}),
                         [](const testing::TestParamInfo<StartCase>& info) {
                             return info.param.name;
                         });

// The alternate layout has its own title and a 432x289 banner. The queued callback runs inside the
// help dialog's modal loop, records its title and closes it with Escape so that click can return.
TEST_F(MainWindowTest, AquavellLayoutHelpButtonOpensTheHelpDialog) {
    TestMainWindow window("", "", m_store, nullptr, true, true);
    window.Create();
    EXPECT_EQ(window.windowTitle(), "Aquavell Connect");
    EXPECT_EQ(window.m_hBanner.size(), QSize(432, 289));
    std::string title;
    QTimer::singleShot(0, [&title] {
        if (QWidget* help = QApplication::activeModalWidget()) {
            title = help->windowTitle().toStdString();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(help, &press);
        }
    });
    window.GetButton(IDC_HELP)->click();
    EXPECT_EQ(title, "System Name and Password");
}

// ---- status window and download progress

struct ProgressCase {
    const char* name;
    int32_t done;
    int32_t total;
    const char* line;
};

class ProgressTest : public MainWindowTest, public testing::WithParamInterface<ProgressCase> {};

// The "Downloading" line is replaced, not appended to. The percentage is done/total truncated,
// e.g. 1 of 3 gives 33. A total of 0 gives 0% rather than a division. 30,000,000 of 60,000,000
// must give 50% even though 30,000,000 x 100 exceeds the int32 maximum of 2,147,483,647.
TEST_P(ProgressTest, ProgressRewritesTheStatusWindowsLastLine) {
    TestMainWindow window("", "", m_store);
    window.Create();
    CConnectDlg* status = window.OpenStatusWindow();
    status->OnStatus("Getting Version Information");
    status->OnStatus("Downloading: /opt/vortiq/5_2_562_0/LUMIPANEL.EXE");
    window.OnProgress(GetParam().done, GetParam().total);
    EXPECT_EQ(status->GetLines(),
              (std::vector<std::string>{"Getting Version Information", GetParam().line}));
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProgressTest,
    testing::Values(ProgressCase{"Quarter", 50, 200, "Downloading File 25% Complete"},
                    ProgressCase{"Truncated", 1, 3, "Downloading File 33% Complete"},
                    ProgressCase{"Done", 200, 200, "Downloading File 100% Complete"},
                    ProgressCase{"TotalNotKnownYet", 0, 0, "Downloading File 0% Complete"},
                    ProgressCase{"DoneWithoutTotal", 5000, 0, "Downloading File 0% Complete"},
                    ProgressCase{"LargeFile", 30000000, 60000000, "Downloading File 50% Complete"}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

// The first progress call replaces the "Downloading" line and the second replaces the first
// progress line, so only one line is left.
TEST_F(MainWindowTest, TwoProgressCallsLeaveOneLine) {
    TestMainWindow window("", "", m_store);
    window.Create();
    CConnectDlg* status = window.OpenStatusWindow();
    status->OnStatus("Downloading: LUMIPANEL.EXE");
    window.OnProgress(10, 100);
    window.OnProgress(20, 100);
    EXPECT_EQ(status->GetLines(), (std::vector<std::string>{"Downloading File 20% Complete"}));
}

// With no status window open, progress, lines and closing are all accepted and do nothing; cancel
// stays false.
TEST_F(MainWindowTest, WithoutAStatusWindowProgressAndLinesGoNowhere) {
    TestMainWindow window("", "", m_store);
    window.Create();
    window.OnProgress(50, 200);
    window.PostStatus("Ready");
    EXPECT_FALSE(window.IsCancelled());
    window.CloseStatusWindow();
}

// While the status window is open, OpenStatusWindow returns that same visible child of the main
// window, and its cancel is the download's cancel. Closing it clears the cancel, and a reopened
// window starts uncancelled.
TEST_F(MainWindowTest, CancelInTheStatusWindowIsTheDownloadsCancelUntilItCloses) {
    TestMainWindow window("", "", m_store);
    window.Create();
    CConnectDlg* status = window.OpenStatusWindow();
    EXPECT_EQ(window.OpenStatusWindow(), status);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->parentWidget(), &window);
    EXPECT_FALSE(window.IsCancelled());
    status->GetButton(IDC_STATUS_CANCEL)->click();
    EXPECT_TRUE(window.IsCancelled());

    window.PostStatus("Ready");
    EXPECT_EQ(status->GetLines(), (std::vector<std::string>{"Ready"}));
    window.CloseStatusWindow();
    EXPECT_FALSE(window.IsCancelled());
    EXPECT_NE(window.OpenStatusWindow(), nullptr);
    EXPECT_FALSE(window.IsCancelled());
}

// ---- discovery address and the window's end

TEST_F(MainWindowTest, DiscoveryAddressComesFromTheSettings) {
    // The endpoints are global settings, so the old ones are put back before any expectation can
    // fail and leave a changed address for later tests.
    const Endpoints before = GetEndpoints();
    Endpoints endpoints = before;
    endpoints.discoveryHost = "127.0.0.1";
    endpoints.discoveryPort = 5500;
    SetEndpoints(endpoints);
    TestMainWindow window("", "", m_store);
    std::string address;
    uint16_t port = 0;
    EXPECT_TRUE(window.GetDiscoveryAddress(&address, &port));
    SetEndpoints(before);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, 5500);
}

// A real loopback connection is handed to the server's session socket. Destroying the window at
// the end of the inner scope must end the session, and the peer must see end of stream.
TEST_F(MainWindowTest, ClosingTheWindowEndsTheLocalSession) {
    std::unique_ptr<CKXServer> server = CKXServer::Create();
    ASSERT_NE(server, nullptr);
    LoopbackPeer peer;
    const SocketHandle connection = SockCreateStream();
    ASSERT_TRUE(SockConnect(connection, ::inet_addr("127.0.0.1"), peer.Port()));
    ASSERT_TRUE(peer.Accept());
    server->GetSessionSocket()->AdoptSocket(connection);
    ASSERT_TRUE(server->IsSessionConnected());
    {
        TestMainWindow window("", "", m_store);
        window.Create();
    }
    EXPECT_FALSE(server->IsSessionConnected());
    EXPECT_TRUE(SawEndOfStream(peer));
}

} // namespace
} // namespace vortiq::test
