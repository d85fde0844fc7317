#pragma once

#include "app/ConnectDlg.h"
#include "app/Edition.h"
#include "app/LocalSystemsList.h"
#include "core/DownloadTracker.h"
#include "platform/Process.h"
#include "ui/Dialog.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <cstdint>
#include <memory>
#include <string>

class QLabel;

namespace vortiq {

class CCredentialStore;

// The launcher's main window: the banner, the System Name and Password, "Remember Login
// Info", the Local Systems list and the start buttons. Modal for the life of the program.
// It is also where a download from the System reports its progress and asks whether the
// user cancelled.
class CKXSTARTDlg : public CDialog, public CDownloadTracker {
public:
    static constexpr int kMonitorTimerId = 1;
    static constexpr unsigned kMonitorPeriodMs = 300;
    // Pixels between a window edge and the control the window is cut below.
    static constexpr int kBottomMargin = 15;
    // The banner covers this many pixels at the top; the gradient fills the rest.
    static constexpr int kBannerHeight = 240;
    static constexpr const char* kVersionText = "5.2 Build 562.0 Rel";
    static constexpr const char* kViewerMutexName = "LumipanelMutex";
    static constexpr const char* kOptionsOpenCaption = "Options <<";
    static constexpr const char* kOptionsClosedCaption = "Options >>";
    static constexpr int kMaxTitleLength = 251;

    // systemName and password come from the command line. Without a System Name the
    // saved login (LOGIN.DAT in the program folder, its password from store) is loaded.
    // The edition and layout default to the build's; tests choose.
    CKXSTARTDlg(const std::string& systemName, const std::string& password, CCredentialStore& store,
                QWidget* parent = nullptr, bool standardEdition = g_bStandardEdition != 0,
                bool aquavellLayout = g_bAquavellLayout != 0);
    ~CKXSTARTDlg() override;

    // Download progress as "Downloading File N% Complete" in place of the status
    // window's last line; nothing without a status window.
    void OnProgress(int32_t done, int32_t total) override;
    // The status window's Cancel; false without one.
    bool IsCancelled() override;

    static bool ParseSystemAddress(const std::string& text, uint32_t* address, uint16_t* port);

    // One discovery socket per local IPv4 address, and their removal.
    void CreateDiscoverySockets();
    void DeleteDiscoverySockets();

    // The status window of a launch or IP configuration, opened as a modeless window of
    // this one (the existing one when it is open already).
    CConnectDlg* OpenStatusWindow();
    void CloseStatusWindow();
    // A line for the status window; dropped when none is open.
    void PostStatus(const std::string& text);
    // Ends a launch attempt: drops the remote sessions (their connection stays with the
    // server object), closes the server object's session when closeLocalSession is set,
    // and with a status window open waits for its Cancel when waitForUser is set, then
    // writes the log and closes it.
    void EndLaunch(bool closeLocalSession, bool waitForUser);
    // The discovery service and gateway path: true with a logged-in connection now held
    // by the server object's session socket.
    bool ConnectViaDiscovery(int32_t clientType, std::string* versionText, int32_t* versionNumber);
    // The desktop is at most 600 pixels high.
    static bool IsSmallScreen();

    // Where the discovery service is (address text and port).
    bool GetDiscoveryAddress(std::string* address, uint16_t* port);

    // Every tick of the 300 ms timer.
    virtual void OnMonitorTimer();
    // Connects, fetches and starts a client (kind 0 viewer, 1 configurator); true when a
    // client program was started.
    virtual bool LaunchClient(int kind);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    // Enter must not do anything: none of the buttons is the default one.
    void OnOK() override {}
    void OnTimer(int id) override;
    void paintEvent(QPaintEvent* event) override;

    void OnOptions();
    void OnStart(int kind);
    void OnHelp();
    void OnConfigureIp();
    // Closes the server object's session; a connection a client took over is only
    // released, since a shutdown would end it for the client as well.
    void CloseLocalSession();
    // Cuts the window kBottomMargin pixels below the given bottom edge (client pixels).
    void SetClientBottom(int bottom);

    CProcess m_procInfo; // the client being watched; none while not started
    QIcon m_hIcon;
    QPixmap m_hBanner;
    QLabel* m_banner = nullptr;
    int32_t m_bLaunching = 0;
    uint32_t m_systemAddress = 0; // network byte order
    std::string m_strSystemName;
    std::string m_strPassword;
    int32_t m_bRemember = 0;
    int32_t m_bOptionsOpen = 0;
    std::unique_ptr<CConnectDlg> m_pStatusWnd;
    int32_t m_bSmallScreen = 0;
    int32_t m_bAltViewer = 0;
    QImage m_hGradient;
    int32_t m_gradientWidth = 0;
    int32_t m_gradientHeight = 0;
    std::string m_strSavedName;
    std::string m_strSavedPassword;
    // The list box, its entries and the discovery sockets; bound to the fields above.
    CLocalSystemsList m_localSystems{
        *this, {m_strSystemName, m_strPassword, m_strSavedName, m_strSavedPassword}};
    // The session socket now belongs to a started client as well.
    bool m_bHandedOver = false;

    CCredentialStore& m_store;
    const bool m_bStandardEdition;
    const bool m_bAquavellLayout;
};

} // namespace vortiq
