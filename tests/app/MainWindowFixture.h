#pragma once

// The main window under test: a program folder and a runtime folder of its own, the
// in-memory password store, and a window class that shows its state to the tests.

#include "app/ConnectDlg.h"
#include "app/DemoMode.h"
#include "app/KXStartDlg.h"
#include "app/SavedLogin.h"
#include "platform/MemoryCredentialStore.h"
#include "res/ResourceIds.h"
#include "tests/support/QtApp.h"

#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vortiq::test {

class TestMainWindow : public CKXSTARTDlg {
public:
    using CKXSTARTDlg::CKXSTARTDlg;
    using CKXSTARTDlg::m_bAltViewer;
    using CKXSTARTDlg::m_bLaunching;
    using CKXSTARTDlg::m_bOptionsOpen;
    using CKXSTARTDlg::m_bRemember;
    using CKXSTARTDlg::m_bSmallScreen;
    using CKXSTARTDlg::m_gradientHeight;
    using CKXSTARTDlg::m_gradientWidth;
    using CKXSTARTDlg::m_hBanner;
    using CKXSTARTDlg::m_hGradient;
    using CKXSTARTDlg::m_localSystems;
    using CKXSTARTDlg::m_procInfo;
    using CKXSTARTDlg::m_strPassword;
    using CKXSTARTDlg::m_strSavedName;
    using CKXSTARTDlg::m_strSavedPassword;
    using CKXSTARTDlg::m_strSystemName;
    using CKXSTARTDlg::m_systemAddress;

    // What a start button saw when it called the launch; with no scripted result the
    // window's own launch runs.
    struct LaunchCall {
        int kind = 0;
        int sockets = 0;
        bool viewerEnabled = false;
        bool configuratorEnabled = false;
    };
    std::optional<bool> launchResult;
    std::vector<LaunchCall> launches;

    bool LaunchClient(int kind) override {
        launches.push_back({kind, m_localSystems.GetSocketCount(),
                            GetButton(IDC_START_VIEWER)->isEnabled(),
                            GetButton(IDC_START_CONFIGURATOR)->isEnabled()});
        return launchResult ? *launchResult : CKXSTARTDlg::LaunchClient(kind);
    }
};

class MainWindowTest : public testing::Test, public WithApplication {
protected:
    void SetUp() override {
        m_strHome = MakeFolder("/tmp/vortiq-home-XXXXXX");
        m_strRuntime = MakeFolder("/tmp/vortiq-run-XXXXXX");
        ::setenv("VORTIQ_HOME", m_strHome.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_strRuntime.c_str(), 1);
        SetDemoMode(false);
        CConnectDlg::SetStatusPace(0);
    }
    void TearDown() override {
        SetDemoMode(false);
        CConnectDlg::SetStatusPace(CConnectDlg::kStatusPaceMs);
        ::unsetenv("VORTIQ_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(m_strHome);
        std::filesystem::remove_all(m_strRuntime);
    }

    static std::string MakeFolder(const char* pattern) {
        std::string folder = pattern;
        return ::mkdtemp(folder.data()) ? folder : std::string();
    }

    // LOGIN.DAT as a launch would have left it, the password in the store.
    void SaveLogin(const SavedLogin& login) {
        ASSERT_TRUE(SaveLoginFile(LoginFilePath(m_strHome), m_store, login, true));
    }

    std::string m_strHome;
    std::string m_strRuntime;
    CMemoryCredentialStore m_store;
};

} // namespace vortiq::test
