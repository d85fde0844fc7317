/*
 * Runs one launch of a client program. It picks a target (loopback in demo mode, the selected
 * Local Systems entry, a System Name that parses as an address, or a name resolved through the
 * discovery service and gateway, or else by the server object) and saves the login. It then checks
 * the System's version, makes sure the client executable is in a version folder (fetching it by
 * query, from the System or from the web), and starts it with the server object's session socket
 * handed over by pipe or by inheritance. Every exit goes through EndLaunch, which clears the
 * discovery and gateway state, the status window and the launching flag.
 */
#include "app/ClientCommandLine.h"
#include "app/ClientStore.h"
#include "app/DemoMode.h"
#include "app/KXStartDlg.h"
#include "app/SavedLogin.h"
#include "clients/SystemDownload.h"
#include "clients/WebDownload.h"
#include "core/KXMsg.h"
#include "core/SocketKX.h"
#include "local/AddressHelpers.h"
#include "local/KXQuery.h"
#include "local/KXServer.h"
#include "platform/Paths.h"
#include "platform/SocketHandOver.h"
#include "remote/ConnectionGatewayMgr.h"
#include "remote/DiscoveryClient.h"
#include "res/ResourceIds.h"
#include "ui/EventPump.h"
#include "ui/MessageBox.h"
#include "ui/WaitCursor.h"

#include <QGuiApplication>
#include <QScreen>
#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>

namespace vortiq {
namespace {

// LaunchClient maps kind 0 to the viewer type and any other kind to the configurator type.
constexpr int32_t kViewerClientType = 0;
constexpr int32_t kConfiguratorClientType = 3;
// The port used when ParseSystemAddress sets none, and always for the demo loopback.
constexpr uint16_t kDefaultSystemPort = 80;
constexpr uint32_t kVersionQueryTimeoutMs = 5000;
// Without a version number in the answer the System is taken as one that cannot hand
// out client programs itself.
constexpr int32_t kNoVersionNumber = 2;
// A failed download leaves its error lines in the status window for this long, unless the user
// cancelled.
constexpr uint32_t kDownloadErrorPauseMs = 5000;
// The comparison is inclusive: a height of 600 counts as small and 601 does not.
constexpr uint32_t kSmallScreenHeight = 600;
// Another launcher of this user may hold a pipe of the same name.
constexpr int kPipeNameTries = 8;

constexpr const char* kConnectionFailedText = "Connection Failed";
// Configurators ask discovery for this service name; viewers ask for the System Name itself.
constexpr const char* kConfiguratorServiceName = "Korvex Service";

// Two passes: the first snprintf measures and the second writes into a string of exactly that
// size, where size + 1 covers the terminator std::string keeps. A negative size gives an empty
// text. A format with a single %s ignores b.
std::string Format(const char* format, const std::string& a, const std::string& b = {}) {
    const int size = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, format, a.c_str(), b.c_str());
    return text;
}

// Asks the System on the server object's session for its version: text and number.
bool QueryVersion(std::string* versionText, int32_t* versionNumber) {
    CKXMSG request(0, kMsgVersionQuery);
    CKXQuery query;
    query.SetTimeout(kVersionQueryTimeoutMs);
    CKXMSG* answer = nullptr;
    // Short-circuit order: answer is read only when Ask succeeded, and the answer must carry the
    // version text.
    if (!query.Ask(&answer, request) || !answer->ReadString(versionText)) {
        return false;
    }
    // The number is optional; when it is absent, *versionNumber keeps the caller's value, and
    // LaunchClient starts it at kNoVersionNumber.
    int32_t number = kNoVersionNumber;
    if (answer->ReadLong(&number)) {
        *versionNumber = number;
    }
    return true;
}

} // namespace

bool CKXSTARTDlg::IsSmallScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the answer is false.
    return screen && screen->geometry().height() <= static_cast<int>(kSmallScreenHeight);
}

bool CKXSTARTDlg::LaunchClient(int kind) {
    // Raised for the whole attempt; EndLaunch lowers it on every path.
    m_bLaunching = 1;
    BeginWaitCursor();
    // Pulls the name, password and check boxes from the controls into the fields before they are
    // used and saved.
    UpdateData(true);
    m_bSmallScreen = IsSmallScreen();

    // The selection is copied: the list may change while the launch waits.
    const SystemEntry* selectedEntry = m_localSystems.GetSelectedEntry();
    const bool selected = selectedEntry != nullptr;
    const uint32_t selectedAddress = selected ? selectedEntry->address : 0;
    const uint16_t selectedPort = selected ? selectedEntry->port : 0;

    // The launch counts as local when an entry is selected, in demo mode, or when the name parses
    // as an address; otherwise it goes by name.
    bool local = selected || IsDemoMode();
    uint32_t targetAddress = 0;
    uint16_t targetPort = kDefaultSystemPort;
    if (ParseSystemAddress(m_strSystemName, &targetAddress, &targetPort)) {
        local = true;
    }
    if (local) {
        // In the saved login, the selection wins over a parsed address. A launch by name leaves
        // m_systemAddress at its previous value.
        m_systemAddress =
            IsDemoMode() ? htonl(INADDR_LOOPBACK) : (selected ? selectedAddress : targetAddress);
    }

    SavedLogin login{m_strSystemName, m_strPassword, m_systemAddress, m_bOptionsOpen,
                     m_bRemember,     m_bAltViewer,  m_bSmallScreen};
    // The file is written before any connection is tried, so it is saved whether or not the launch
    // succeeds.
    SaveLoginFile(LoginFilePath(GetProgramFolder()), m_store, login, local);
    // With Remember unchecked, the saved copies are emptied, so a later selection or name edit
    // restores no password.
    m_strSavedName = m_bRemember ? m_strSystemName : std::string();
    m_strSavedPassword = m_bRemember ? m_strPassword : std::string();

    const int32_t clientType = kind != 0 ? kConfiguratorClientType : kViewerClientType;
    CKXServer* server = CKXServer::GetInstance();
    // Every error path closes the session, waits for Cancel in an open status window, and returns
    // false.
    auto fail = [this] {
        EndLaunch(true, true);
        return false;
    };

    bool viaDiscovery = false;
    std::string versionText;
    int32_t versionNumber = kNoVersionNumber;
    if (local && IsDemoMode()) {
        if (!server) {
            return fail();
        }
        server->SetPassword(m_strPassword);
        if (!server->ConnectLocal(htonl(INADDR_LOOPBACK), kDefaultSystemPort, clientType)) {
            return fail();
        }
    } else if (local) {
        // A selected entry overrides an address parsed from the name, port included.
        if (selected) {
            targetAddress = selectedAddress;
            targetPort = selectedPort;
        }
        if (server) {
            server->SetPassword(m_strPassword);
        }
        // A missing server object and a refused connection both report Connection Failed; the demo
        // path above fails without a message.
        if (!server || !server->ConnectLocal(targetAddress, targetPort, clientType)) {
            MessageBox(kConnectionFailedText);
            return fail();
        }
    } else {
        // Only a launch by name opens a status window; on the other paths PostStatus lines are
        // dropped.
        OpenStatusWindow();
        // Discovery is tried first; when it fails, the server object connects by name and reports
        // progress in the status window.
        viaDiscovery = ConnectViaDiscovery(clientType, &versionText, &versionNumber);
        if (!viaDiscovery && (!server || !server->ConnectByName(m_strSystemName, m_strPassword,
                                                                m_pStatusWnd.get(), clientType))) {
            MessageBox(kConnectionFailedText);
            return fail();
        }
    }

    // The discovery path already has its version from the gateway login.
    if (!viaDiscovery) {
        PostStatus("Getting Version Information");
        if (!QueryVersion(&versionText, &versionNumber)) {
            PostStatus("ERROR: Can't get version info");
            return fail();
        }
        PostStatus("Remote System Version is: " + versionText);
    }

    // The minimum version applies to every path, demo included.
    if (!VersionAtLeast(versionText, kOldestSupportedVersion)) {
        MessageBox(Format("ERROR: Cannot continue, the host system is running version "
                          "%s\nPlease upgrade to %s or higher and try again.",
                          versionText, kOldestSupportedVersion));
        PostStatus("ERROR: Version too old");
        return fail();
    }

    const std::string programFolder = GetProgramFolder();
    const std::string folderName = VersionFolderName(versionText);
    const std::string exePath =
        programFolder + "/" + folderName + "/" + ClientExecutableName(kind, m_bAltViewer != 0);
    std::error_code error;
    // The error_code overload makes an unreadable path count as missing instead of throwing.
    if (!std::filesystem::exists(exePath, error)) {
        if (!CreateVersionFolder(folderName, programFolder)) {
            PostStatus("ERROR: Can't Create Folder");
            return fail();
        }
        PostStatus("Downloading: " + exePath);
        // Configurators of older Systems come only by message 8246 or from the web.
        const bool oldConfigurator =
            kind == 1 && !VersionAtLeast(versionText, kFileDownloaderVersion);
        bool fetched = false;
        // An old configurator is fetched by query, and from the web if that fails. Otherwise the
        // System is asked only when it reported a version number, with this dialog as tracker for
        // OnProgress and IsCancelled. The web is the last source unless the user cancelled. For
        // example, a viewer whose System gave no number goes straight to the web.
        if (oldConfigurator) {
            fetched = DownloadByQuery(exePath, m_pStatusWnd.get());
        }
        if (!fetched && !oldConfigurator && versionNumber != kNoVersionNumber) {
            fetched = DownloadClient(kind == 1, exePath, this, m_bAltViewer != 0);
        }
        if (!fetched && !IsCancelled()) {
            fetched = DownloadClientFromWeb(kind, folderName, exePath, m_bAltViewer != 0);
        }
        if (!fetched) {
            PostStatus("ERROR: Can't Download new Executable");
            // Without a status window the error is shown in a message box; with one, fail() still
            // waits for Cancel after the pause.
            if (!m_pStatusWnd) {
                MessageBox(Format("ERROR: Cannot Download or Find EXE for %s", folderName));
            } else if (!IsCancelled()) {
                PumpMessagesFor(kDownloadErrorPauseMs);
            }
            return fail();
        }
    }

    CKXSocket* sessionSocket = server ? server->GetSessionSocket() : nullptr;
    // kInvalidSocket when there is no server object or session socket.
    const SocketHandle session = sessionSocket ? sessionSocket->GetHandle() : kInvalidSocket;
    const ClientLogin clientLogin{m_strSystemName, m_strPassword, m_bSmallScreen != 0};
    std::string reason;
    bool started = false;
    // Newer Systems get the session through a named pipe; older ones need a valid session for the
    // child to inherit.
    if (VersionAtLeast(versionText, kPipeHandOverVersion)) {
        CHandOverPipe pipe;
        // The pipe name is derived from this object's address truncated to 32 bits, plus a try
        // index of 0 to 7, giving up to eight names.
        const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
        bool created = false;
        for (int i = 0; i < kPipeNameTries && !created; ++i) {
            created = pipe.Create(id + static_cast<uint32_t>(i), &reason);
        }
        started =
            created &&
            m_procInfo.Start(exePath, PipeFormSwitches(clientLogin, pipe.GetPath()), -1, &reason);
        // A client that does not take the connection in time goes on without it; the
        // timer sees it end like any other.
        if (started) {
            pipe.HandOver(session, m_procInfo, &reason);
        }
    } else {
        started = session != kInvalidSocket &&
                  StartWithInheritedSocket(exePath, InheritedFormSwitches(clientLogin), session,
                                           &m_procInfo, &reason);
    }
    if (!started) {
        PostStatus("ERROR: Can't Start Executable");
        return fail();
    }
    // Tells CloseLocalSession to only release the socket, since the client now uses the same
    // connection.
    m_bHandedOver = true;

    PostStatus("Running");
    // The window hides while the client runs; m_procInfo holds the process to be watched.
    hide();
    // The session is closed here only for Systems older than kKeepConnectionVersion. There is no
    // wait, so the status window closes at once.
    EndLaunch(!VersionAtLeast(versionText, kKeepConnectionVersion), false);
    return true;
}

void CKXSTARTDlg::EndLaunch(bool closeLocalSession, bool waitForUser) {
    // Both are disposed on every end, so a failed attempt leaves no discovery or gateway state for
    // the next one.
    CDiscoveryClient::Dispose();
    CConnectionGatewayMgr::Dispose(false);
    if (closeLocalSession) {
        CloseLocalSession();
    }
    if (m_pStatusWnd) {
        if (waitForUser) {
            // A nested message loop that keeps the window responsive until the user presses
            // Cancel.
            while (m_pStatusWnd->CanContinue()) {
                WaitForMessage();
            }
        }
        // The log is tagged with the System Name control's current text.
        m_pStatusWnd->WriteLog(CConnectDlg::kLogFileName, GetDlgItemText(IDC_SYSTEM_NAME));
        CloseStatusWindow();
    }
    m_bLaunching = 0;
    EndWaitCursor();
}

bool CKXSTARTDlg::ConnectViaDiscovery(int32_t clientType, std::string* versionText,
                                      int32_t* versionNumber) {
    std::string host;
    uint16_t port = 0;
    // Without a discovery address the caller falls back to ConnectByName.
    if (!GetDiscoveryAddress(&host, &port)) {
        return false;
    }
    PostStatus("Discovery Service: " + host + ":" + std::to_string(port));
    uint8_t octets[4] = {};
    // The host must parse into four octets.
    if (!ParseAddress(host, "", &octets[0], &octets[1], &octets[2], &octets[3], nullptr)) {
        return false;
    }
    const std::string serviceName =
        clientType == kConfiguratorClientType ? kConfiguratorServiceName : m_strSystemName;
    if (!CDiscoveryClient::RequestGateway(m_strSystemName, serviceName, octets, port,
                                          m_pStatusWnd.get())) {
        CDiscoveryClient::Dispose();
        return false;
    }
    // The results are read before Dispose, which would otherwise leave nothing to read.
    const std::string foundAddress = CDiscoveryClient::GetFoundAddress();
    const uint16_t foundPort = CDiscoveryClient::GetFoundPort();
    const bool relayMode = CDiscoveryClient::GetRelayMode() != 0;
    CDiscoveryClient::Dispose();

    if (!CConnectionGatewayMgr::ConnectToGateway(
            m_strSystemName, m_strPassword, foundAddress, foundPort, relayMode,
            static_cast<uint32_t>(clientType), m_pStatusWnd.get())) {
        // A failed gateway login is disposed with true; after a successful adoption it is disposed
        // with false.
        CConnectionGatewayMgr::Dispose(true);
        return false;
    }
    *versionText = CConnectionGatewayMgr::GetVersionText();
    *versionNumber = CConnectionGatewayMgr::GetVersionNumber();

    CKXServer* server = CKXServer::GetInstance();
    CSocketKX* gateway = CConnectionGatewayMgr::GetSocket();
    // Without a session socket to adopt into, the gateway connection is useless, so this counts as
    // a failure.
    if (!server || !server->GetSessionSocket() || !gateway) {
        CConnectionGatewayMgr::Dispose(true);
        return false;
    }
    // The server object's session socket takes over the gateway's connection before the manager is
    // disposed; later queries and the handover use it.
    server->GetSessionSocket()->AdoptSocket(gateway->GetSocket());
    CConnectionGatewayMgr::Dispose(false);
    return true;
}

} // namespace vortiq
