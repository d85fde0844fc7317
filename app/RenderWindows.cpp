// Draws the launcher's windows as the program builds them into PNG files, for looking at
// them without a desktop (run with QT_QPA_PLATFORM=offscreen, in a private network
// namespace: the main window opens its discovery sockets):
//   vortiq-render-windows OUTPUT_FOLDER

#include "app/ConnectDlg.h"
#include "app/KXStartDlg.h"
#include "platform/MemoryCredentialStore.h"
#include "res/DialogTemplates.h"
#include "ui/Resources.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

bool Save(QWidget& window, const QString& folder, const char* name) {
    window.show();
    QApplication::processEvents();
    const QString path = QStringLiteral("%1/%2.png").arg(folder, QString::fromLatin1(name));
    if (!window.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    window.hide();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Vortiq"));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // A program folder of its own: no saved login is read and the client store is made
    // there, not beside this program.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    ::setenv("VORTIQ_HOME", qPrintable(home.path()), 1);
    vortiq::CMemoryCredentialStore store;

    bool ok = true;
    {
        vortiq::CKXSTARTDlg standard("", "", store);
        standard.Create();
        ok &= Save(standard, out, "main-window");
    }
    {
        vortiq::CKXSTARTDlg pro("", "", store, nullptr, false, false);
        pro.Create();
        ok &= Save(pro, out, "main-window-pro");
        pro.OnCommand(vortiq::IDC_OPTIONS);
        ok &= Save(pro, out, "main-window-pro-options");
    }
    {
        vortiq::CKXSTARTDlg aquavell("", "", store, nullptr, true, true);
        aquavell.Create();
        ok &= Save(aquavell, out, "main-window-aquavell");
    }
    {
        vortiq::CConnectDlg status;
        vortiq::CConnectDlg::SetStatusPace(0);
        status.Create();
        status.OnStatus("Discovery Service: 127.0.0.1:500");
        status.OnStatus("Getting Version Information");
        status.OnStatus("Remote System Version is: 5.2 Build 562.0");
        status.OnStatus("Downloading File 25% Complete");
        ok &= Save(status, out, "status-window");
    }
    for (const auto& [id, name] : {std::pair{vortiq::IDD_CONFIGURE_IP, "ip-configuration"},
                                   std::pair{vortiq::IDD_HELP, "help"}}) {
        vortiq::CDialog dialog(vortiq::GetDialogTemplate(id));
        dialog.setWindowIcon(vortiq::LoadIconResource(vortiq::IDR_MAINFRAME));
        ok &= Save(dialog, out, name);
    }
    return ok ? 0 : 1;
}
