/*
 * InitInstance does all the work in a fixed order: sockets, settings file, event pump for
 * downloads, switches, the local-network server, then the main window, built before RunMainWindow
 * runs it. StartSockets and RunMainWindow are virtual so that a subclass can replace the socket
 * start or drive the window itself.
 */
#include "app/KXStartApp.h"

#include "app/CommandLine.h"
#include "app/DemoMode.h"
#include "app/KXStartDlg.h"
#include "app/Settings.h"
#include "app/WindowSnapshot.h"
#include "clients/FileDownloader.h"
#include "local/KXServer.h"
#include "platform/HardwareAddress.h"
#include "platform/SocketStartup.h"
#include "ui/EventPump.h"
#include "ui/MessageBox.h"

#include <memory>

namespace vortiq {

CKXSTARTApp::CKXSTARTApp(std::string commandLine, CCredentialStore& store)
    : m_strCommandLine(std::move(commandLine)), m_store(store) {}

bool CKXSTARTApp::StartSockets() {
    return SockStartup();
}

int CKXSTARTApp::RunMainWindow(CKXSTARTDlg& window) {
    if (!m_strSnapshotPath.empty()) {
        ScheduleSnapshot(window, m_strSnapshotPath);
    }
    return window.DoModal();
}

bool CKXSTARTApp::InitInstance() {
    if (!StartSockets()) {
        MessageBox(nullptr, kSocketsErrorText);
        return false;
    }
    ApplySettingsFile();
    // A download from the System keeps the windows alive while it waits.
    SetWindowMessagePump(&PumpMessage);

    std::string user;
    std::string password;
    std::string ignored;
    // Only the presence of /DEMO matters; its value is discarded.
    if (FindSwitch(m_strCommandLine, kDemoSwitch, &ignored)) {
        SetDemoMode(true);
    }
    FindSwitch(m_strCommandLine, kUserSwitch, &user);
    FindSwitch(m_strCommandLine, kPasswordSwitch, &password);

    std::unique_ptr<CKXServer> server = CKXServer::Create();
    std::string adapterAddress;
    // A failed Create leaves server null, and then no adapter address is looked up or set.
    if (server && GetFirstAdapterAddressText(&adapterAddress)) {
        server->SetAdapterAddressText(adapterAddress);
    }

    auto window = std::make_unique<CKXSTARTDlg>(user, password, m_store);
    RunMainWindow(*window);

    // The server goes before the window, the reverse of their creation.
    server.reset();
    window.reset();
    return false;
}

} // namespace vortiq
