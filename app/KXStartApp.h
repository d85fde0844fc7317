#pragma once

#include <string>
#include <utility>

namespace vortiq {

class CCredentialStore;
class CKXSTARTDlg;

// The application: starts the socket layer, reads the switches, creates the local-network
// server object with this computer's adapter address, runs the main window until it
// closes and tears down in reverse.
class CKXSTARTApp {
public:
    static constexpr const char* kSocketsErrorText = "ERROR: Cannot Start Windows Sockets";
    static constexpr const char* kDemoSwitch = "/DEMO";
    static constexpr const char* kUserSwitch = "/USER:";
    static constexpr const char* kPasswordSwitch = "/PASS:";

    // commandLine: the arguments after the program name as one text. The store keeps the
    // remembered passwords.
    CKXSTARTApp(std::string commandLine, CCredentialStore& store);
    virtual ~CKXSTARTApp() = default;
    CKXSTARTApp(const CKXSTARTApp&) = delete;
    CKXSTARTApp& operator=(const CKXSTARTApp&) = delete;

    // The whole life of the program. Always false: nothing is left to run afterwards.
    bool InitInstance();

    // Saves a picture of the main window to path about a second after it opens, then
    // closes it: for looking at the launcher where there is no display.
    void SetSnapshotPath(std::string path) { m_strSnapshotPath = std::move(path); }

protected:
    virtual bool StartSockets();
    // Runs the main window modally; its result.
    virtual int RunMainWindow(CKXSTARTDlg& window);

private:
    std::string m_strCommandLine;
    CCredentialStore& m_store;
    std::string m_strSnapshotPath;
};

} // namespace vortiq
