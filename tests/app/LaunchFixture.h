#pragma once

// The launch under test: the main window with a server object, the simulator as the
// System and the sample client as the client program, which writes what it saw on the
// connection it was handed into a report file.

#include "app/ClientStore.h"
#include "app/ConnectDlg.h"
#include "core/Endpoints.h"
#include "local/KXServer.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/support/Isolation.h"
#include "tests/support/Simulator.h"
#include "ui/EventPump.h"
#include "ui/MessageBoxScript.h"

#include <QPushButton>
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vortiq::test {

class LaunchTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        if (!InPrivateNetwork()) {
            GTEST_SKIP()
                << "not in a private network namespace: run through scripts/in-private-net";
        }
        m_savedEndpoints = GetEndpoints();
        m_server = CKXServer::Create();
        ASSERT_NE(m_server, nullptr);
        m_strClientOut = m_strHome + "/client.out";
        SetClientOptions("");
        // No box may wait for a user who is not there; the tests read what they said.
        m_pBoxes = std::make_unique<CMessageBoxScript>();
    }
    void TearDown() override {
        for (const MessageBoxRequest& box :
             m_pBoxes ? m_pBoxes->Requests() : std::vector<MessageBoxRequest>{}) {
            ADD_FAILURE() << "unexpected message box: " << box.text;
        }
        m_pBoxes.reset();
        m_pWindow.reset();
        ::unsetenv("VORTIQ_SAMPLE_CLIENT_OPTIONS");
        SetEndpoints(m_savedEndpoints);
        m_server.reset();
        MainWindowTest::TearDown();
    }

    // The sample client's own switches for the next clients, after its report file.
    void SetClientOptions(const std::string& options) {
        ::setenv("VORTIQ_SAMPLE_CLIENT_OPTIONS", ("/OUT:" + m_strClientOut + " " + options).c_str(),
                 1);
    }

    // The main window of the Pro edition (every control shown), initialised and shown;
    // it replaces the one opened before.
    TestMainWindow& OpenWindow(const std::string& systemName, const std::string& password) {
        m_pWindow.reset();
        m_pWindow = std::make_unique<TestMainWindow>(systemName, password, m_store, nullptr, false);
        m_pWindow->Create();
        m_pWindow->show();
        return *m_pWindow;
    }

    std::string ClientPath(const std::string& versionText, const char* exe) const {
        return m_strHome + "/" + VersionFolderName(versionText) + "/" + exe;
    }
    // The sample client put into the client store as the given program.
    void InstallClient(const std::string& versionText, const char* exe) {
        const std::string path = ClientPath(versionText, exe);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file(VORTIQ_SAMPLE_CLIENT_PATH, path,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Presses a start button. When a client was started (the window hides), pumps events
    // until the window's timer has seen the client end and shown the window again. True
    // when a client ran and the window came back.
    bool Launch(TestMainWindow& window, int button, int budgetMs = 15000) {
        window.GetButton(button)->click();
        if (window.isVisible()) {
            return false;
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
        while (!window.isVisible() && std::chrono::steady_clock::now() < deadline) {
            PumpMessagesFor(5);
        }
        return window.isVisible();
    }

    // The report of the last client, one line each.
    std::vector<std::string> ClientReport() const {
        std::vector<std::string> lines;
        std::ifstream in(m_strClientOut);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    bool ClientSaw(const std::string& fragment) const {
        for (const std::string& line : ClientReport()) {
            if (line.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    int CountReportLines(const std::string& prefix) const {
        int count = 0;
        for (const std::string& line : ClientReport()) {
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    // A log line of the simulator holding fragment (and also, when given, second).
    static bool SimLogHas(Simulator& sim, const std::string& fragment,
                          const std::string& second = {}) {
        for (const std::string& line : sim.Log()) {
            if (line.find(fragment) != std::string::npos &&
                line.find(second) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static int OpenDescriptorCount() {
        int count = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator("/proc/self/fd")) {
            ++count;
        }
        return count;
    }

    Endpoints m_savedEndpoints;
    std::unique_ptr<CKXServer> m_server;
    std::string m_strClientOut;
    std::unique_ptr<CMessageBoxScript> m_pBoxes;
    std::unique_ptr<TestMainWindow> m_pWindow;
};

} // namespace vortiq::test
