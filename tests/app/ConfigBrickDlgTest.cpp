/*
 * Tests the IP configuration dialog against an in-memory record, then the whole ConfigureAdapterIp
 * procedure against a simulated System on the test LAN. DoModal blocks, so a DialogUser's timer
 * acts on the dialog from inside its modal loop. The LAN tests list and select the System first,
 * then check the status lines, the datagrams the simulator logged, and the main window afterwards.
 */
#include "app/ConfigBrickDlg.h"

#include "app/ConfigureAdapterIp.h"
#include "core/StatusSink.h"
#include "local/AdapterConfig.h"
#include "tests/app/LocalSystemsListFixture.h"
#include "tests/support/TestClock.h"
#include "ui/IPAddressCtrl.h"

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <array>
#include <functional>
#include <numeric>

namespace vortiq {
namespace {

// 192.168.1.20, 255.255.255.0, 192.168.1.1, 192.168.1.1 as the System sends them.
constexpr std::array<uint8_t, 16> kExampleAddresses = {20, 1, 168, 192, 0, 255, 255, 255,
                                                       1,  1, 168, 192, 1, 1,   168, 192};

// Acts on the configuration dialog once it runs modally, as a user would.
class DialogUser {
public:
    // Polls every 5 ms for the active modal widget. It must be built before DoModal starts, and
    // m_bActed makes it act only once while the timer keeps firing.
    explicit DialogUser(std::function<void(CConfigBrickDlg&)> act) : m_act(std::move(act)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = dynamic_cast<CConfigBrickDlg*>(QApplication::activeModalWidget());
            if (dialog && !m_bActed) {
                m_bActed = true;
                m_act(*dialog);
            }
        });
        m_timer.start(5);
    }
    bool Acted() const { return m_bActed; }

private:
    QTimer m_timer;
    std::function<void(CConfigBrickDlg&)> m_act;
    bool m_bActed = false;
};

// Reads the four address controls in the same order as the record's first 16 bytes.
std::array<uint32_t, 4> Fields(CConfigBrickDlg& dialog) {
    std::array<uint32_t, 4> values{};
    const int ids[] = {IDC_IP_ADDRESS, IDC_IP_MASK, IDC_IP_GATEWAY, IDC_IP_DNS};
    for (size_t i = 0; i < values.size(); ++i) {
        dialog.GetIPAddress(ids[i])->GetAddress(values[i]);
    }
    return values;
}

class ConfigBrickDlg : public test::WithApplication, public testing::Test {
protected:
    ConfigBrickDlg() {
        // Gives every byte a distinct value, 100 plus its index, so any stray write shows. The
        // first 16 bytes are then overwritten with the example addresses.
        std::iota(m_record.begin(), m_record.end(), uint8_t{100});
        std::copy(kExampleAddresses.begin(), kExampleAddresses.end(), m_record.begin());
    }
    int Run(const std::function<void(CConfigBrickDlg&)>& act) {
        DialogUser user(act);
        CConfigBrickDlg dialog(m_record.data());
        return dialog.DoModal();
    }
    std::array<uint8_t, kConfigRecordSize> m_record{};
};

TEST_F(ConfigBrickDlg, ShowsTheRecordsAddressesAndHidesTheDhcpShortcut) {
    std::array<uint32_t, 4> shown{};
    bool hintShown = true;
    bool buttonShown = true;
    const int result = Run([&](CConfigBrickDlg& dialog) {
        shown = Fields(dialog);
        hintShown = dialog.GetDlgItem(IDC_DHCP_HINT)->isVisible();
        buttonShown = dialog.GetDlgItem(IDC_SET_DHCP)->isVisible();
        dialog.OnCommand(IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    // The record stores each address lowest byte first: bytes 20, 1, 168, 192 show as 0xC0A80114,
    // which is 192.168.1.20.
    EXPECT_EQ(shown, (std::array<uint32_t, 4>{0xC0A80114u, 0xFFFFFF00u, 0xC0A80101u, 0xC0A80101u}));
    EXPECT_FALSE(hintShown);
    EXPECT_FALSE(buttonShown);
}

TEST_F(ConfigBrickDlg, OkWritesEditedFieldsAndLeavesAdapterData) {
    const auto before = m_record;
    const int result = Run([](CConfigBrickDlg& dialog) {
        dialog.GetIPAddress(IDC_IP_ADDRESS)->SetAddress(10, 0, 0, 7);
        dialog.OnCommand(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ((std::array<uint8_t, 4>{m_record[0], m_record[1], m_record[2], m_record[3]}),
              (std::array<uint8_t, 4>{7, 0, 0, 10}));
    EXPECT_TRUE(std::equal(m_record.begin() + 4, m_record.end(), before.begin() + 4));
}

TEST_F(ConfigBrickDlg, ClearedFieldsAskForDhcp) {
    const auto before = m_record;
    Run([](CConfigBrickDlg& dialog) {
        for (const int id : {IDC_IP_ADDRESS, IDC_IP_MASK, IDC_IP_GATEWAY, IDC_IP_DNS}) {
            dialog.GetIPAddress(id)->ClearAddress();
        }
        dialog.OnCommand(IDOK);
    });
    // With all four fields cleared, OK zeroes the 16 address bytes and leaves the rest of the
    // record as it was.
    EXPECT_TRUE(
        std::all_of(m_record.begin(), m_record.begin() + 16, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(m_record.begin() + 16, m_record.end(), before.begin() + 16));
}

TEST_F(ConfigBrickDlg, CancelLeavesTheRecordAfterEdits) {
    const auto before = m_record;
    Run([](CConfigBrickDlg& dialog) {
        dialog.GetIPAddress(IDC_IP_ADDRESS)->SetAddress(10, 0, 0, 7);
        dialog.OnCommand(IDCANCEL);
    });
    EXPECT_EQ(m_record, before);
}

// The whole procedure against the simulator on the test LAN.
class RecordingSink : public CStatusSink {
public:
    // Keeps every status line in arrival order, so tests can check the first, the last and the
    // counts.
    void OnStatus(std::string text) override { lines.push_back(std::move(text)); }
    std::vector<std::string> lines;
    long Count(const std::string& text) const {
        return std::count(lines.begin(), lines.end(), text);
    }
};

class ConfigureAdapterIpOnLan : public test::ListFixture {
protected:
    void SetUp() override {
        REQUIRE_TEST_LAN();
        ListFixture::SetUp();
    }

    // Lists and selects the System the simulator plays, as the user would before
    // pressing Configure IP Info.
    void SelectSystem(test::Simulator& sim) {
        ASSERT_TRUE(sim.IsReady()) << sim.ErrorText();
        // Listing runs on the tick source set to nullptr, polling Tick until the System appears,
        // then selects its row as a user would.
        SetTickSource(nullptr);
        ASSERT_TRUE(test::PollUntil([&] {
            List().Tick();
            return List().List().GetCount() > 0;
        }));
        m_window.GetListBox(IDC_LOCAL_SYSTEMS)->setCurrentRow(0);
        ASSERT_NE(List().GetSelectedEntry(), nullptr);
        // Each reading of the clock moves it on, so the 1 s waits pass at once.
        test::SteppingClock::step = 250;
        SetTickSource(&test::SteppingClock::Tick);
    }

    // The first callback records that the status window was asked for and hands over the recording
    // sink. The second records that it was closed.
    void Configure() {
        ConfigureAdapterIp({m_window, List(),
                            [this] {
                                m_bOpened = true;
                                return &m_sink;
                            },
                            [this] { m_bClosed = true; }});
    }

    // A 104-byte datagram is a configuration set: the prefix 7, 0, 0, 0 followed by the 100-byte
    // record, as the expected bytes below are built.
    static std::vector<std::string> Received104(test::Simulator& sim) {
        std::vector<std::string> lines;
        for (const std::string& line : sim.Log()) {
            if (line.rfind("udp recv", 0) == 0 && test::LogField(line, "len") == "104") {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // After the procedure, the three action buttons are disabled, the status window is closed and
    // the socket count is back to its value before.
    void ExpectButtonsDisabledAndSocketsBack(int sockets) {
        for (const int id : {IDC_START_VIEWER, IDC_START_CONFIGURATOR, IDC_CONFIGURE_IP}) {
            EXPECT_FALSE(m_window.GetDlgItem(id)->isEnabled()) << id;
        }
        EXPECT_TRUE(m_bClosed);
        EXPECT_EQ(List().GetSocketCount(), sockets);
    }

    RecordingSink m_sink;
    bool m_bOpened = false;
    bool m_bClosed = false;
};

TEST_F(ConfigureAdapterIpOnLan, OkWithoutEditsSendsTheAnswerBackTwiceDirectAndTwiceBroadcast) {
    auto sim = test::StartLanSystem({"--udp-system=Pool:80:2:0"});
    SelectSystem(*sim);
    const int sockets = List().GetSocketCount();
    std::array<uint32_t, 4> shown{};
    DialogUser user([&](CConfigBrickDlg& dialog) {
        shown = Fields(dialog);
        dialog.OnCommand(IDOK);
    });
    Configure();

    ASSERT_TRUE(user.Acted());
    EXPECT_EQ(shown, (std::array<uint32_t, 4>{0xC0A80114u, 0xFFFFFF00u, 0xC0A80101u, 0xC0A80101u}));
    ASSERT_TRUE(m_bOpened);
    ASSERT_FALSE(m_sink.lines.empty());
    EXPECT_EQ(m_sink.lines.front(), "Retrieving IP Configuration...");
    // Exactly one response line, then one "IP Config Sent..." per set datagram, four in all, the
    // last being the final line.
    EXPECT_EQ(m_sink.Count("Response From 198.18.0.2"), 1);
    EXPECT_EQ(m_sink.Count("IP Config Sent..."), 4);
    EXPECT_EQ(m_sink.lines.back(), "IP Config Sent...");

    const auto answer = sim->WaitForLog([](const std::string& line) {
        return line.rfind("udp send", 0) == 0 && test::LogField(line, "len") == "100";
    });
    ASSERT_TRUE(answer);
    const std::vector<uint8_t> record = test::HexBytes(test::LogField(*answer, "hex"));
    ASSERT_EQ(record.size(), 100u);
    EXPECT_TRUE(std::equal(kExampleAddresses.begin(), kExampleAddresses.end(), record.begin()));

    ASSERT_TRUE(test::PollUntil([&] { return Received104(*sim).size() >= 4; }));
    const std::vector<std::string> sets = Received104(*sim);
    ASSERT_EQ(sets.size(), 4u);
    std::vector<uint8_t> expected = {7, 0, 0, 0};
    expected.insert(expected.end(), record.begin(), record.end());
    int direct = 0;
    int broadcast = 0;
    for (const std::string& line : sets) {
        EXPECT_EQ(test::HexBytes(test::LogField(line, "hex")), expected) << line;
        EXPECT_EQ(test::LogField(line, "from"), "198.18.0.1:444");
        const std::string to = test::LogField(line, "to");
        direct += to == "198.18.0.2" ? 1 : 0;
        broadcast += to == "255.255.255.255" ? 1 : 0;
    }
    EXPECT_EQ(direct, 2);
    EXPECT_EQ(broadcast, 2);
    ExpectButtonsDisabledAndSocketsBack(sockets);
}

TEST_F(ConfigureAdapterIpOnLan, CancelSendsNothing) {
    auto sim = test::StartLanSystem({"--udp-system=Pool:80:2:0"});
    SelectSystem(*sim);
    const int sockets = List().GetSocketCount();
    DialogUser user([](CConfigBrickDlg& dialog) { dialog.OnCommand(IDCANCEL); });
    Configure();

    ASSERT_TRUE(user.Acted());
    EXPECT_EQ(m_sink.Count("IP Config Sent..."), 0);
    // A control round trip: whatever was sent before it has been logged by then.
    ASSERT_TRUE(sim->Command("answer"));
    EXPECT_TRUE(Received104(*sim).empty());
    ExpectButtonsDisabledAndSocketsBack(sockets);
}

// With the simulator's configuration answer switched off, the dialog never opens. The procedure
// ends with the old-version line after ten queries per local socket; two sockets, for example,
// give twenty lines.
TEST_F(ConfigureAdapterIpOnLan, NoAnswerEndsWithTheOldVersionLineAndNoDialog) {
    auto sim = test::StartLanSystem({"--udp-system=Pool:80:2:0", "--udp-config-answer=off"});
    SelectSystem(*sim);
    const int sockets = List().GetSocketCount();
    DialogUser user([](CConfigBrickDlg& dialog) { dialog.OnCommand(IDCANCEL); });
    Configure();

    EXPECT_FALSE(user.Acted());
    ASSERT_FALSE(m_sink.lines.empty());
    EXPECT_EQ(m_sink.lines.back(), "No Response from Target System. Old Version?");
    // Ten queries from each local address.
    EXPECT_EQ(m_sink.Count("Sending Config Query..."), 10 * sockets);
    EXPECT_TRUE(m_bClosed);
    EXPECT_EQ(List().GetSocketCount(), sockets);
}

// Without a selected System the procedure neither opens the status window nor writes any line.
TEST_F(ConfigureAdapterIpOnLan, NothingHappensWithoutSelection) {
    Configure();
    EXPECT_FALSE(m_bOpened);
    EXPECT_TRUE(m_sink.lines.empty());
}

} // namespace
} // namespace vortiq
