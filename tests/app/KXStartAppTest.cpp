/*
 * Tests application start-up: failure to start sockets, the server's lifetime around the main
 * window, the demo switch, how the command line and a saved login fill the window, and a snapshot
 * run. RecordingApp overrides socket start-up and the modal run. Instead of showing the window,
 * its run samples the server singleton, the demo mode and the field texts, then returns IDCANCEL.
 * Each test builds the app from a command line and the fixture's store, calls InitInstance, then
 * checks what the recorder saw and that no server is left afterwards.
 */
#include "app/KXStartApp.h"

#include "local/KXServer.h"
#include "platform/HardwareAddress.h"
#include "tests/app/MainWindowFixture.h"
#include "ui/MessageBoxScript.h"

#include <QImage>

namespace vortiq::test {
namespace {

// The application with the socket start-up and the modal run replaced: the run records
// what the program looked like while its window was up.
class RecordingApp : public CKXSTARTApp {
public:
    using CKXSTARTApp::CKXSTARTApp;

    // Value StartSockets reports; false drives start-up down its failure path.
    bool bSocketsStart = true;
    int runs = 0;
    bool bServerDuringRun = false;
    std::string strAdapterDuringRun;
    bool bDemoDuringRun = false;
    std::string strNameShown;
    std::string strPasswordShown;

protected:
    bool StartSockets() override { return bSocketsStart; }
    // Stands in for the modal run of the main window. Counting runs shows whether start-up got as
    // far as the window.
    int RunMainWindow(CKXSTARTDlg& window) override {
        ++runs;
        CKXServer* server = CKXServer::GetInstance();
        bServerDuringRun = server != nullptr;
        strAdapterDuringRun = server ? server->GetAdapterAddressText() : "";
        bDemoDuringRun = IsDemoMode();
        // Builds the controls without showing them, so the fields start-up filled can be read
        // back.
        window.Create();
        strNameShown = window.GetDlgItemText(IDC_SYSTEM_NAME);
        strPasswordShown = window.GetDlgItemText(IDC_PASSWORD);
        // Ends the run as if the user had closed the window; InitInstance then returns false.
        return IDCANCEL;
    }
};

using StartUpTest = MainWindowTest;

TEST_F(StartUpTest, SocketsThatCannotStartEndTheProgramWithAMessage) {
    // Collects the message box requests made while it exists, so the test can read them.
    CMessageBoxScript boxes;
    RecordingApp app("/USER:Pool", m_store);
    app.bSocketsStart = false;
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "ERROR: Cannot Start Windows Sockets");
    EXPECT_EQ(app.runs, 0);
    EXPECT_EQ(CKXServer::GetInstance(), nullptr);
}

// The server exists only while the window runs: it is present, with the first adapter's address,
// during the run and gone once InitInstance returns.
TEST_F(StartUpTest, TheServerLivesExactlyAsLongAsTheWindowWithTheAdapterAddress) {
    std::string adapter;
    GetFirstAdapterAddressText(&adapter);
    RecordingApp app("/USER:Pool /PASS:secret", m_store);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.runs, 1);
    EXPECT_TRUE(app.bServerDuringRun);
    EXPECT_EQ(app.strAdapterDuringRun, adapter);
    EXPECT_EQ(CKXServer::GetInstance(), nullptr);
    EXPECT_FALSE(app.bDemoDuringRun);
    EXPECT_EQ(app.strNameShown, "Pool");
    EXPECT_EQ(app.strPasswordShown, "secret");
}

TEST_F(StartUpTest, DemoSwitchTurnsDemonstrationModeOn) {
    RecordingApp app("/DEMO", m_store);
    app.InitInstance();
    EXPECT_TRUE(app.bDemoDuringRun);
}

// "/USER:" with nothing after it counts as no name, so the saved login fills both fields and the
// typed password is not used.
TEST_F(StartUpTest, AnEmptyUserSwitchLoadsTheSavedLogin) {
    SavedLogin saved;
    saved.strSystemName = "Pool";
    saved.strPassword = "saved secret";
    saved.bRemember = 1;
    SaveLogin(saved);
    RecordingApp app("/USER:/PASS:typed", m_store);
    app.InitInstance();
    EXPECT_EQ(app.strNameShown, "Pool");
    EXPECT_EQ(app.strPasswordShown, "saved secret");
}

// Uses the real application rather than the recorder. A snapshot path makes start-up save a
// picture of the window and return false; its width must match a window built the same way.
TEST_F(StartUpTest, ASnapshotRunShowsTheWindowSavesItsPictureAndEnds) {
    const std::string path = m_strHome + "/main-window.png";
    CKXSTARTApp app("", m_store);
    app.SetSnapshotPath(path);
    EXPECT_FALSE(app.InitInstance());
    QImage picture(QString::fromStdString(path));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), TestMainWindow("", "", m_store).width());
    EXPECT_EQ(CKXServer::GetInstance(), nullptr);
}

} // namespace
} // namespace vortiq::test
