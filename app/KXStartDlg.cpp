/*
 * The launcher's main window: it loads the remembered login when no name was given, lays itself
 * out for the edition, the options state and demonstration mode, and starts client programs. A
 * monitor timer waits while a client runs, restores the window, buttons and discovery sockets when
 * it ends, and otherwise updates the viewer button and ticks the local systems list. Discovery
 * sockets are deleted while a launch or IP configuration needs the local ports and recreated
 * afterwards.
 */
#include "app/KXStartDlg.h"

#include "app/BackgroundGradient.h"
#include "app/ClientStore.h"
#include "app/ConfigureAdapterIp.h"
#include "app/DemoMode.h"
#include "app/SavedLogin.h"
#include "app/SystemAddress.h"
#include "local/KXServer.h"
#include "platform/Mutex.h"
#include "platform/Paths.h"
#include "remote/DiscoveryAddress.h"
#include "res/DialogTemplates.h"
#include "ui/DataExchange.h"
#include "ui/Resources.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

namespace vortiq {
namespace {

// The kind passed to OnStart: 0 from the viewer button, 1 from the configurator button.
constexpr int kViewerKind = 0;
constexpr int kConfiguratorKind = 1;

// Hidden with the standard edition: the local-network controls and the configurator.
constexpr int kProOnlyControls[] = {IDC_LOCAL_SYSTEMS, IDC_START_CONFIGURATOR, IDC_OPTIONS,
                                    IDC_CONFIGURE_IP, IDC_LOCAL_SYSTEMS_LABEL};

// Locked in demonstration mode, which only ever talks to the System on this computer.
constexpr int kLoginControls[] = {IDC_SYSTEM_NAME, IDC_PASSWORD, IDC_REMEMBER, IDC_LOCAL_SYSTEMS};

} // namespace

CKXSTARTDlg::CKXSTARTDlg(const std::string& systemName, const std::string& password,
                         CCredentialStore& store, QWidget* parent, bool standardEdition,
                         bool aquavellLayout)
    : CDialog(GetDialogTemplate(aquavellLayout ? IDD_AQUAVELL : IDD_VORTIQ), parent),
      m_hIcon(LoadIconResource(IDR_MAINFRAME)), m_strSystemName(systemName),
      m_strPassword(password), m_store(store), m_bStandardEdition(standardEdition),
      m_bAquavellLayout(aquavellLayout) {
    m_banner = GetStatic(IDC_BANNER);
    // The saved login is read only when no system name came from the command line, so a given name
    // never pairs with the saved password, even when its /PASS: was empty.
    if (systemName.empty()) {
        SavedLogin login;
        if (ReadLoginFile(LoginFilePath(GetProgramFolder()), m_store, &login)) {
            m_strSystemName = login.strSystemName;
            m_strPassword = login.strPassword;
            m_systemAddress = login.systemAddress;
            m_bOptionsOpen = login.bOptionsOpen;
            m_bRemember = login.bRemember;
            m_bAltViewer = login.bAltViewer;
            m_bSmallScreen = login.bSmallScreen;
            m_strSavedName = m_strSystemName;
            m_strSavedPassword = m_strPassword;
        }
    }
    // Created in the constructor, so the sockets exist before the window is shown; the destructor
    // deletes them.
    CreateDiscoverySockets();

    MapClicked(IDC_START_VIEWER, [this] { OnStart(kViewerKind); });
    MapClicked(IDC_START_CONFIGURATOR, [this] { OnStart(kConfiguratorKind); });
    MapClicked(IDC_OPTIONS, [this] { OnOptions(); });
    MapClicked(IDC_HELP, [this] { OnHelp(); });
    MapClicked(IDC_CONFIGURE_IP, [this] { OnConfigureIp(); });
    MapSelChange(IDC_LOCAL_SYSTEMS, [this] { m_localSystems.OnSelChange(); });
    MapEditChange(IDC_SYSTEM_NAME, [this] { m_localSystems.OnSystemNameChange(); });
    // The local systems entries are freed whenever the dialog finishes, whichever way it ends.
    connect(this, &QDialog::finished, this, [this] { m_localSystems.FreeEntries(); });
}

CKXSTARTDlg::~CKXSTARTDlg() {
    CloseLocalSession();
    DeleteDiscoverySockets();
}

void CKXSTARTDlg::DoDataExchange(CDataExchange& dx) {
    DDX_Text(dx, IDC_SYSTEM_NAME, m_strSystemName);
    DDX_Text(dx, IDC_PASSWORD, m_strPassword);
    DDX_Check(dx, IDC_REMEMBER, m_bRemember);
}

bool CKXSTARTDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    setWindowIcon(m_hIcon);

    m_hBanner = LoadBitmapResource(m_bAquavellLayout ? IDB_AQUAVELL_BANNER : IDB_BANNER);
    if (m_banner) {
        m_banner->setPixmap(m_hBanner);
    }

    // The Options handler flips the flag back and lays the window out for the saved state.
    m_bOptionsOpen = !m_bOptionsOpen;
    // With the saved state open (true) the flag becomes false here, OnOptions flips it back to
    // true and sizes the window to the local systems list.
    OnOptions();

    if (m_bStandardEdition) {
        for (const int id : kProOnlyControls) {
            EnableDlgItem(id, false);
            ShowDlgItem(id, false);
        }
        const QRect remember = GetDlgItemRect(IDC_REMEMBER);
        // The standard window ends just below the Remember box, replacing the height the options
        // layout set above.
        SetClientBottom(remember.y() + remember.height());
    } else {
        std::string title = windowTitle().toLocal8Bit().toStdString();
        // The cut counts bytes of the local 8-bit form, so the final title can run to
        // kMaxTitleLength plus the four bytes of " Pro".
        title.resize(std::min<size_t>(title.size(), kMaxTitleLength));
        setWindowTitle(QString::fromLocal8Bit((title + " Pro").c_str()));
    }

    if (IsDemoMode()) {
        for (const int id : kLoginControls) {
            EnableDlgItem(id, false);
        }
        // Both start buttons are enabled outright, since the monitor timer never updates the
        // viewer button in demonstration mode.
        EnableDlgItem(IDC_START_VIEWER, true);
        EnableDlgItem(IDC_START_CONFIGURATOR, true);
    }

    MigrateInstalledClients();

    SetDlgItemText(IDC_VERSION, kVersionText);
    // The version reads grey over the gradient; push buttons stand on white.
    if (QLabel* version = GetStatic(IDC_VERSION)) {
        QPalette palette = version->palette();
        palette.setColor(QPalette::WindowText, QColor(150, 150, 150));
        version->setPalette(palette);
    }
    for (QPushButton* button : findChildren<QPushButton*>()) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::Window, Qt::white);
        button->setPalette(palette);
        button->setAutoFillBackground(true);
    }

    SetTimer(kMonitorTimerId, kMonitorPeriodMs);
    return true;
}

void CKXSTARTDlg::SetClientBottom(int bottom) {
    setFixedSize(width(), bottom + kBottomMargin);
    update();
}

void CKXSTARTDlg::OnOptions() {
    m_bOptionsOpen = !m_bOptionsOpen;
    // Open, the window ends at the local systems list; closed, it ends at the Options button, and
    // the controls below fall outside it.
    const QRect reference = GetDlgItemRect(m_bOptionsOpen ? IDC_LOCAL_SYSTEMS : IDC_OPTIONS);
    SetClientBottom(reference.y() + reference.height());
    SetDlgItemText(IDC_OPTIONS, m_bOptionsOpen ? kOptionsOpenCaption : kOptionsClosedCaption);
}

void CKXSTARTDlg::paintEvent(QPaintEvent* event) {
    const int w = width();
    const int h = height() - kBannerHeight;
    // The cached gradient is rebuilt only when the area below the banner changes size, so ordinary
    // repaints reuse it.
    if (!m_hGradient.isNull() && (m_gradientWidth != w || m_gradientHeight != h)) {
        m_hGradient = QImage();
    }
    // A window no taller than the banner yields a null image, so nothing is drawn and the build is
    // tried again on the next paint.
    if (m_hGradient.isNull()) {
        m_hGradient = MakeBackgroundGradient(w, h);
        m_gradientWidth = w;
        m_gradientHeight = h;
    }
    if (!m_hGradient.isNull()) {
        QPainter painter(this);
        painter.drawImage(0, kBannerHeight, m_hGradient);
    }
    CDialog::paintEvent(event);
}

void CKXSTARTDlg::OnTimer(int id) {
    if (id == kMonitorTimerId) {
        OnMonitorTimer();
    }
}

void CKXSTARTDlg::OnMonitorTimer() {
    if (m_procInfo.IsStarted()) {
        uint32_t code = 0;
        // A failed exit-code query counts as an exit, so an unreadable process also brings the
        // window back.
        if (m_procInfo.GetExitCode(&code) && code == kStillActive) {
            return;
        }
        show();
        EnableDlgItem(IDC_START_VIEWER, true);
        EnableDlgItem(IDC_START_CONFIGURATOR, true);
        CreateDiscoverySockets();
        PostStatus("Ready");
        EndLaunch(true, true);
        m_procInfo.Close();
        return;
    }
    // During a launch or in demonstration mode the buttons stay as they are and the list is not
    // ticked.
    if (m_bLaunching || IsDemoMode()) {
        return;
    }
    // The viewer button follows, on every tick, whether another process owns the viewer mutex.
    EnableDlgItem(IDC_START_VIEWER, !IsMutexOwnedByAnother(kViewerMutexName));
    m_localSystems.Tick();
}

// The sockets come back at once only when LaunchClient fails; after a launch that succeeds, the
// monitor timer recreates them when the client ends.
void CKXSTARTDlg::OnStart(int kind) {
    DeleteDiscoverySockets();
    EnableDlgItem(IDC_START_VIEWER, false);
    EnableDlgItem(IDC_START_CONFIGURATOR, false);
    if (!LaunchClient(kind)) {
        EnableDlgItem(IDC_START_VIEWER, true);
        EnableDlgItem(IDC_START_CONFIGURATOR, true);
        CreateDiscoverySockets();
    }
}

void CKXSTARTDlg::OnHelp() {
    CDialog help(GetDialogTemplate(IDD_HELP));
    help.setWindowIcon(m_hIcon);
    help.DoModal();
}

void CKXSTARTDlg::OnConfigureIp() {
    // The status window is reached through callbacks, so ConfigureAdapterIp opens it only when it
    // needs it and closes it on each path.
    ConfigureAdapterIp({*this, m_localSystems,
                        [this]() -> CStatusSink* { return OpenStatusWindow(); },
                        [this] { CloseStatusWindow(); }});
}

void CKXSTARTDlg::CreateDiscoverySockets() {
    m_localSystems.CreateDiscoverySockets();
}

void CKXSTARTDlg::DeleteDiscoverySockets() {
    m_localSystems.DeleteDiscoverySockets();
}

void CKXSTARTDlg::CloseLocalSession() {
    CKXServer* server = CKXServer::GetInstance();
    if (!server) {
        return;
    }
    // A handed-over connection is closed in its hand-over way first, and clearing the flag keeps a
    // second call from repeating it.
    if (m_bHandedOver) {
        if (CKXSocket* socket = server->GetSessionSocket()) {
            socket->CloseAfterHandOver();
        }
        m_bHandedOver = false;
    }
    server->DisconnectSession();
}

CConnectDlg* CKXSTARTDlg::OpenStatusWindow() {
    // One status window at a time: later calls return the one already open.
    if (!m_pStatusWnd) {
        m_pStatusWnd = std::make_unique<CConnectDlg>();
        m_pStatusWnd->Create(this);
        m_pStatusWnd->show();
    }
    return m_pStatusWnd.get();
}

void CKXSTARTDlg::CloseStatusWindow() {
    if (m_pStatusWnd) {
        m_pStatusWnd->EndDialog(0);
        m_pStatusWnd.reset();
    }
}

void CKXSTARTDlg::PostStatus(const std::string& text) {
    if (m_pStatusWnd) {
        m_pStatusWnd->OnStatus(text);
    }
}

void CKXSTARTDlg::OnProgress(int32_t done, int32_t total) {
    // Wide arithmetic: done * 100 would overflow 32 bits for files above 21 MB. A total of
    // 0 (size not known yet) reads as 0%.
    const int64_t percent =
        total == 0 ? 0 : static_cast<int64_t>(done) * 100 / static_cast<int64_t>(total);
    // For 1500 of 6000 bytes: 150000 / 6000 = 25, shown as "Downloading File 25% Complete".
    char text[64];
    std::snprintf(text, sizeof text, "Downloading File %lld%% Complete",
                  static_cast<long long>(percent));
    if (m_pStatusWnd) {
        // Replaces the previous progress line rather than adding one line per update.
        m_pStatusWnd->ReplaceLastLine(text);
    }
}

bool CKXSTARTDlg::IsCancelled() {
    return m_pStatusWnd && m_pStatusWnd->IsCancelled();
}

bool CKXSTARTDlg::ParseSystemAddress(const std::string& text, uint32_t* address, uint16_t* port) {
    return vortiq::ParseSystemAddress(text, address, port);
}

bool CKXSTARTDlg::GetDiscoveryAddress(std::string* address, uint16_t* port) {
    return vortiq::GetDiscoveryAddress(address, port);
}

} // namespace vortiq
