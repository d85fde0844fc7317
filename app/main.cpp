// The Vortiq launcher.
//   vortiq [/USER:name] [/PASS:password] [/DEMO]
// VORTIQ_HOME moves the program folder (settings, saved login, client store);
// VORTIQ_SCREENSHOT=file.png saves a picture of the main window and ends.

#include "app/CommandLine.h"
#include "app/KXStartApp.h"
#include "platform/CredentialStore.h"

#include <QApplication>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Vortiq"));

    const std::unique_ptr<vortiq::CCredentialStore> store = vortiq::CreateSecretServiceStore();
    vortiq::CKXSTARTApp app(vortiq::JoinCommandLine(argc, argv), *store);
    // The password has been read; other users' process lists need not show it.
    vortiq::HideSwitchValue(argc, argv, vortiq::CKXSTARTApp::kPasswordSwitch);
    if (const char* snapshot = std::getenv("VORTIQ_SCREENSHOT"); snapshot && *snapshot) {
        app.SetSnapshotPath(snapshot);
    }
    app.InitInstance();
    return 0;
}
