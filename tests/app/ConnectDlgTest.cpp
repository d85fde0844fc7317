/*
 * Checks the connection status window: the list of status lines it keeps, the log file it writes,
 * how a cancel is recorded, and how it pumps pending events. Each fixture test runs in its own
 * temporary folder that the home environment variable points at. The local clock is pinned to a
 * fixed time through a replaceable time source, and the static status pace is reset, before every
 * test. Tests that must not wait set the pace to zero after building the window. Teardown undoes
 * the clock and environment, then deletes the log and the folder. Parameterized suites cover the
 * log header format and the three ways of cancelling.
 */
#include "app/ConnectDlg.h"

#include "app/KXTime.h"
#include "tests/support/QtApp.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vortiq {
namespace {

// Value the pinned clock returns. It is global because the time source hook takes a plain function
// with no context, so tests change the clock by assigning here.
KXSystemTime g_fixedTime;

// Has the shape the time source hook expects. It reads g_fixedTime at call time, so assigning it
// before a log is written changes that log's header.
KXSystemTime FixedTime() {
    return g_fixedTime;
}

// Fills only the five fields the log header prints. Values are narrowed to uint16_t, so a year
// such as 999 passes through unchanged for the padding case.
KXSystemTime MakeTime(int year, int month, int day, int hour, int minute) {
    KXSystemTime time;
    time.wYear = static_cast<uint16_t>(year);
    time.wMonth = static_cast<uint16_t>(month);
    time.wDay = static_cast<uint16_t>(day);
    time.wHour = static_cast<uint16_t>(hour);
    time.wMinute = static_cast<uint16_t>(minute);
    return time;
}

class ConnectDlgTest : public testing::Test {
protected:
    void SetUp() override {
        test::EnsureApplication();
        // mkdtemp rewrites the trailing six X's in place, so the template must be a writable array
        // rather than a string literal.
        char folder[] = "/tmp/vortiq-connect-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        // Kept so ReadLog and TearDown can find the log and remove the folder.
        m_strFolder = folder;
        ::setenv("VORTIQ_HOME", folder, 1);
        g_fixedTime = MakeTime(2026, 12, 14, 9, 5);
        CKXTime::SetLocalTimeSource(&FixedTime);
        // The pace is static and several tests set it to zero, so every test starts again from the
        // default constant whatever ran before.
        CConnectDlg::SetStatusPace(CConnectDlg::kStatusPaceMs);
    }
    void TearDown() override {
        // Clearing the hook returns CKXTime to the system clock for any test that runs later in
        // the same process.
        CKXTime::SetLocalTimeSource(nullptr);
        ::unsetenv("VORTIQ_HOME");
        // The log is removed first because rmdir only deletes an empty folder.
        std::remove((m_strFolder + "/Vortiq_Log.txt").c_str());
        ::rmdir(m_strFolder.c_str());
    }

    // Reads the whole log in binary mode so the \r\n endings reach the comparison untouched; a
    // missing file yields an empty string.
    std::string ReadLog() const {
        std::ifstream in(m_strFolder + "/Vortiq_Log.txt", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_strFolder;
};

// Runs at the default pace. ReplaceLastLine overwrites the last entry instead of appending, and
// the list selection follows the last row, here row 1.
TEST_F(ConnectDlgTest, TwoLinesThenAReplacedLastLineLeaveTheRightLines) {
    CConnectDlg dialog;
    dialog.OnStatus("Discovery Service: 127.0.0.1:8080");
    dialog.OnStatus("Downloading File 10% Complete");
    dialog.ReplaceLastLine("Downloading File 20% Complete");
    EXPECT_EQ(dialog.GetLines(), (std::vector<std::string>{"Discovery Service: 127.0.0.1:8080",
                                                           "Downloading File 20% Complete"}));
    const QListWidget* list = dialog.GetListBox(1019);
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->row(list->selectedItems().front()), 1);
}

// With no lines yet, replacing the last line appends one rather than failing or doing nothing.
TEST_F(ConnectDlgTest, ReplacingInAnEmptyWindowJustAddsTheLine) {
    CConnectDlg dialog;
    CConnectDlg::SetStatusPace(0);
    dialog.ReplaceLastLine("Downloading File 0% Complete");
    EXPECT_EQ(dialog.GetLines(), (std::vector<std::string>{"Downloading File 0% Complete"}));
}

// The expected log is a header "MM/DD/YYYY HH:MM <program> (<name>)" built from the pinned clock,
// then an empty line, then each status line in order, every line ending in \r\n.
TEST_F(ConnectDlgTest, LogHasTheHeaderAnEmptyLineAndEveryLineInOrder) {
    CConnectDlg dialog;
    CConnectDlg::SetStatusPace(0);
    dialog.OnStatus("Getting Version Information");
    dialog.OnStatus("Remote System Version is: 4.0.1100.0");
    dialog.OnStatus("Running");
    EXPECT_TRUE(dialog.WriteLog("Vortiq_Log.txt", "Pool"));
    EXPECT_EQ(ReadLog(), "12/14/2026 09:05 Vortiq (Pool)\r\n"
                         "\r\n"
                         "Getting Version Information\r\n"
                         "Remote System Version is: 4.0.1100.0\r\n"
                         "Running\r\n");
}

// Writing a log truncates the file: the second window, which has no lines, leaves only its header
// and the empty line, and none of the first window's lines survive.
TEST_F(ConnectDlgTest, EachLogReplacesThePreviousOne) {
    CConnectDlg first;
    CConnectDlg::SetStatusPace(0);
    first.OnStatus("ERROR: Can't get version info");
    first.OnStatus("a second line that the next log must not keep");
    ASSERT_TRUE(first.WriteLog("Vortiq_Log.txt", "Pool"));
    CConnectDlg second;
    ASSERT_TRUE(second.WriteLog("Vortiq_Log.txt", "Spa"));
    EXPECT_EQ(ReadLog(), "12/14/2026 09:05 Vortiq (Spa)\r\n\r\n");
}

// One header case: a name used as the test suffix, the clock value to pin, and the header line
// expected.
struct HeaderCase {
    const char* name;
    KXSystemTime time;
    const char* header;
};

// Derives from the fixture so each case still gets its own folder and pinned clock.
class LogHeaderTest : public ConnectDlgTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(LogHeaderTest, DateIsMonthDayYearAndTimeRunsOnTwentyFourHours) {
    // Overrides the time SetUp pinned, before the window is made and the log is written.
    g_fixedTime = GetParam().time;
    CConnectDlg dialog;
    ASSERT_TRUE(dialog.WriteLog("Vortiq_Log.txt", "Pool"));
    EXPECT_EQ(ReadLog(), std::string(GetParam().header) + "\r\n\r\n");
}

// The cases show month, day, hour and minute padded with zeros to two digits, midnight as 00:00,
// and a three-digit year padded with a blank to width four, giving "/ 999".
INSTANTIATE_TEST_SUITE_P(
    Times, LogHeaderTest,
    testing::Values(
        HeaderCase{"Morning", MakeTime(2026, 12, 14, 9, 5), "12/14/2026 09:05 Vortiq (Pool)"},
        HeaderCase{"Midnight", MakeTime(2027, 1, 2, 0, 0), "01/02/2027 00:00 Vortiq (Pool)"},
        HeaderCase{"LastMinute", MakeTime(2026, 6, 30, 23, 59), "06/30/2026 23:59 Vortiq (Pool)"},
        HeaderCase{"ShortYearIsPaddedWithBlanks", MakeTime(999, 3, 4, 5, 6),
                   "03/04/ 999 05:06 Vortiq (Pool)"}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

// The parent folder does not exist, so the file cannot be created; WriteLog returns false and the
// window's single line is left as it was.
TEST_F(ConnectDlgTest, ALogThatCannotBeCreatedIsReportedAndNothingElseHappens) {
    CConnectDlg dialog;
    CConnectDlg::SetStatusPace(0);
    dialog.OnStatus("Running");
    EXPECT_FALSE(dialog.WriteLog(m_strFolder + "/missing/Vortiq_Log.txt", "Pool"));
    EXPECT_EQ(dialog.GetLines().size(), 1u);
}

// A cancel sets a flag that makes every later CanContinue false, not just the first one, and it
// never hides the window.
TEST_F(ConnectDlgTest, CancelBeforeAWaitMakesTheNextCanContinueFalseAndKeepsTheWindowOpen) {
    QWidget owner;
    CConnectDlg dialog;
    dialog.Create(&owner);
    dialog.show();
    EXPECT_TRUE(dialog.CanContinue());

    // The button whose caption the construction test checks as Cancel.
    dialog.GetButton(1018)->click();
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_FALSE(dialog.CanContinue());
    EXPECT_FALSE(dialog.CanContinue());
    EXPECT_TRUE(dialog.isVisible());
}

// press is a plain function pointer, so each case uses a lambda without captures, which converts
// to it.
struct CancelCase {
    const char* name;
    void (*press)(CConnectDlg&);
};

class CancelWaysTest : public ConnectDlgTest, public testing::WithParamInterface<CancelCase> {};

// Cancel command, Escape and a close request must all just raise the flag; the window stays
// visible in every case.
TEST_P(CancelWaysTest, EveryWayOfCancellingOnlyRaisesTheFlag) {
    CConnectDlg dialog;
    dialog.Create();
    dialog.show();
    GetParam().press(dialog);
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_TRUE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CancelWaysTest,
    testing::Values(CancelCase{"CancelCommand", [](CConnectDlg& d) { d.OnCommand(2); }},
                    CancelCase{"EscapeKey",
                               [](CConnectDlg& d) {
                                   QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape,
                                                   Qt::NoModifier);
                                   // sendEvent delivers at once, so the flag can be checked as
                                   // soon as press returns.
                                   QApplication::sendEvent(&d, &press);
                               }},
                    CancelCase{"CloseRequest", [](CConnectDlg& d) { d.close(); }}),
    [](const testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

// Return inside the list must not trigger a default button that would close the window or set the
// cancel flag.
TEST_F(ConnectDlgTest, EnterDoesNotEndTheWindow) {
    CConnectDlg dialog;
    dialog.Create();
    dialog.show();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog.GetListBox(1019), &press);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.IsCancelled());
}

// A zero-delay single shot only runs when the event loop handles pending events, so handled being
// true shows that CanContinue pumps them.
TEST_F(ConnectDlgTest, CanContinueHandlesPendingEvents) {
    CConnectDlg dialog;
    bool handled = false;
    QTimer::singleShot(0, [&handled] { handled = true; });
    EXPECT_TRUE(dialog.CanContinue());
    EXPECT_TRUE(handled);
}

// The click is queued and can only run while OnStatus pumps events during its pace wait. The test
// expects the flag to be set by the time OnStatus returns. Giving the dialog as the context object
// drops the callback if the dialog is gone.
TEST_F(ConnectDlgTest, ACancelPressedDuringTheStatusPaceIsSeenByTheNextCanContinue) {
    CConnectDlg dialog;
    dialog.Create();
    dialog.show();
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.GetButton(1018)->click(); });
    dialog.OnStatus("Connecting...");
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_FALSE(dialog.CanContinue());
}

// Create builds the controls from the template and sets the parent, but leaves the window hidden.
TEST_F(ConnectDlgTest, WindowIsBuiltHiddenFromItsTemplate) {
    QWidget owner;
    CConnectDlg dialog;
    dialog.Create(&owner);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.parentWidget(), &owner);
    EXPECT_EQ(dialog.windowTitle(), "Connecting To Remote System...");
    EXPECT_EQ(dialog.GetDlgItemText(1018), "Cancel");
    EXPECT_FALSE(dialog.IsCancelled());
}

// A plain test without the fixture, so it sets and clears the hook itself. A CKXTime reads the
// pinned clock when it is constructed, and SetNow reads the system clock once the hook is cleared.
// Only ranges are checked for the real time.
TEST(KXTime, TakesTheFixedClockWhileOneIsSetAndTheSystemsOtherwise) {
    g_fixedTime = MakeTime(2026, 12, 14, 9, 5);
    CKXTime::SetLocalTimeSource(&FixedTime);
    CKXTime fixed;
    EXPECT_EQ(fixed.GetYear(), 2026);
    EXPECT_EQ(fixed.GetMonth(), 12);
    EXPECT_EQ(fixed.GetDay(), 14);
    EXPECT_EQ(fixed.GetHour(), 9);
    EXPECT_EQ(fixed.GetMinute(), 5);

    CKXTime::SetLocalTimeSource(nullptr);
    fixed.SetNow();
    EXPECT_GE(fixed.GetYear(), 2024);
    EXPECT_GE(fixed.GetMonth(), 1);
    EXPECT_LE(fixed.GetMonth(), 12);
    EXPECT_GE(fixed.GetDay(), 1);
    EXPECT_LE(fixed.GetDay(), 31);
    EXPECT_LE(fixed.GetHour(), 23);
    EXPECT_LE(fixed.GetMinute(), 59);
}

} // namespace
} // namespace vortiq
