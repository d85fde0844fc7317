#pragma once

// What the Local Systems list and IP configuration tests share: a window with the main
// window's controls and bindings, a clock the tests move, answers sent from loopback
// addresses, and the simulator started on the System's side of the test LAN
// (scripts/with-test-lan).

#include "app/LocalSystemsList.h"
#include "platform/Tick.h"
#include "res/DialogTemplates.h"
#include "res/ResourceIds.h"
#include "tests/support/Isolation.h"
#include "tests/support/QtApp.h"
#include "tests/support/Simulator.h"
#include "ui/DataExchange.h"
#include "ui/Dialog.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vortiq::test {

// Moves by hand; with a step it also moves on every reading, so that code waiting for a
// time to pass gets there without the test waiting.
struct SteppingClock {
    static inline uint32_t now = 100000;
    static inline uint32_t step = 0;
    static uint32_t Tick() { return now += step; }
};

// The main window's System Name, Password and Local Systems list, bound the same way.
class ListHostWindow : public CDialog {
public:
    ListHostWindow() : CDialog(GetDialogTemplate(IDD_VORTIQ)) {}

    std::string m_strSystemName;
    std::string m_strPassword;
    std::string m_strSavedName;
    std::string m_strSavedPassword;

protected:
    void DoDataExchange(CDataExchange& dx) override {
        DDX_Text(dx, IDC_SYSTEM_NAME, m_strSystemName);
        DDX_Text(dx, IDC_PASSWORD, m_strPassword);
    }
};

// A window and its list, wired as the main window wires them, on the stepping clock and
// with a runtime folder of its own (for the named mutexes).
class ListFixture : public WithApplication, public testing::Test {
protected:
    ListFixture() {
        char folder[] = "/tmp/vortiq-list-XXXXXX";
        m_strRuntime = ::mkdtemp(folder) ? folder : "";
        ::setenv("XDG_RUNTIME_DIR", m_strRuntime.c_str(), 1);
        SteppingClock::now = 100000;
        SteppingClock::step = 0;
        SetTickSource(&SteppingClock::Tick);
        m_pList = std::make_unique<CLocalSystemsList>(
            m_window,
            CLocalSystemsList::Fields{m_window.m_strSystemName, m_window.m_strPassword,
                                      m_window.m_strSavedName, m_window.m_strSavedPassword});
        m_window.MapSelChange(IDC_LOCAL_SYSTEMS, [this] { m_pList->OnSelChange(); });
        m_window.MapEditChange(IDC_SYSTEM_NAME, [this] { m_pList->OnSystemNameChange(); });
    }
    ~ListFixture() override {
        m_pList.reset();
        SetTickSource(nullptr);
        std::system(("rm -rf '" + m_strRuntime + "'").c_str());
    }

    // The list broadcasts on every local address: only where nothing can leave the machine.
    void SetUp() override {
        if (!InPrivateNetwork()) {
            GTEST_SKIP()
                << "not in a private network namespace: run through scripts/in-private-net";
        }
        List().CreateDiscoverySockets();
    }

    CLocalSystemsList& List() { return *m_pList; }
    std::vector<std::string> Items() {
        std::vector<std::string> items;
        for (int i = 0; i < List().List().GetCount(); ++i) {
            items.push_back(List().List().GetText(i));
        }
        return items;
    }
    std::string SelectedText() {
        const int index = List().List().GetCurSel();
        return index < 0 ? std::string() : List().List().GetText(index);
    }
    void Advance(uint32_t ms) { SteppingClock::now += ms; }

    ListHostWindow m_window;
    std::unique_ptr<CLocalSystemsList> m_pList;
    std::string m_strRuntime;
};

// A 40-byte discovery answer sent to 127.0.0.1 port 444 from the loopback address `from`
// (dotted), as a System there would send it.
inline bool SendAnswerFrom(const char* from, const std::string& name, uint16_t port, uint8_t type,
                           uint8_t subType = 0) {
    uint8_t answer[40] = {2};
    answer[8] = static_cast<uint8_t>(port);
    answer[9] = static_cast<uint8_t>(port >> 8);
    answer[10] = type;
    answer[11] = subType;
    std::memcpy(answer + 12, name.data(), std::min<size_t>(name.size(), 28));
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(444);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const bool sent = ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                      ::sendto(s, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&to),
                               sizeof to) == static_cast<ssize_t>(sizeof answer);
    ::close(s);
    return sent;
}

// The test LAN of scripts/with-test-lan, when the test runs on one.
inline const char* SystemNetns() {
    const char* name = std::getenv("VORTIQ_SYS_NETNS");
    return name && *name ? name : nullptr;
}

inline std::string IpTool() {
    for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return "ip";
}

// The simulator's datagram service on the System's side of the LAN (198.18.0.2), hearing
// broadcasts.
inline std::unique_ptr<Simulator> StartLanSystem(std::vector<std::string> options) {
    std::vector<std::string> command = {"netns",         "exec",  SystemNetns(),
                                        VORTIQ_SIM_PATH, "--udp", "--udp-bind=0.0.0.0"};
    command.insert(command.end(), options.begin(), options.end());
    return std::make_unique<Simulator>(IpTool(), command);
}

} // namespace vortiq::test

#define REQUIRE_TEST_LAN()                                                                         \
    do {                                                                                           \
        if (!vortiq::test::SystemNetns()) {                                                        \
            GTEST_SKIP() << "no test LAN: run through scripts/with-test-lan (needs root)";         \
        }                                                                                          \
    } while (0)
