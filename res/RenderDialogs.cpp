// Draws every dialog template as the toolkit builds it into PNG files, for looking at the
// layouts without a desktop:  vortiq_render_dialogs OUTPUT_FOLDER
// (run with QT_QPA_PLATFORM=offscreen where there is no display).

#include "res/DialogTemplates.h"
#include "ui/Dialog.h"
#include "ui/Resources.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    bool ok = true;
    for (const int id : {vortiq::IDD_VORTIQ, vortiq::IDD_CONNECT, vortiq::IDD_AQUAVELL,
                         vortiq::IDD_CONFIGURE_IP, vortiq::IDD_HELP}) {
        vortiq::CDialog dialog(vortiq::GetDialogTemplate(id));
        dialog.setWindowIcon(vortiq::LoadIconResource(vortiq::IDR_MAINFRAME));
        dialog.show();
        QApplication::processEvents();
        const QString path = QStringLiteral("%1/dialog-%2.png").arg(out).arg(id);
        if (!dialog.grab().save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ok = false;
        }
        dialog.hide();
    }
    return ok ? 0 : 1;
}
