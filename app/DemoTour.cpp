// Plays one whole launch on the demonstration System with nobody at the keyboard, for
// machines without a display (scripts/run-demo): presses Start Viewer, follows the client
// program until it ends, says what happened and writes pictures of the main window on the
// way. Run it like the launcher (same program folder, same switches), with
// QT_QPA_PLATFORM=offscreen, in a private network namespace:
//   vortiq-demo-tour OUTPUT_FOLDER [SWITCH...]

#include "app/CommandLine.h"
#include "app/KXStartApp.h"
#include "app/KXStartDlg.h"
#include "platform/MemoryCredentialStore.h"
#include "res/ResourceIds.h"

#include <QApplication>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <string>

namespace {

using vortiq::CKXSTARTDlg;

// Delay after the main window opens before the first picture and the press of Start Viewer.
constexpr int kFirstLookMs = 1000;
constexpr int kWatchPeriodMs = 100;
// After two minutes the tour closes the main window whatever state it is in, so a client that
// never ends cannot hang the run.
constexpr int kTourLimitMs = 120000;

// Uses the launcher's own start-up but replaces its main-window loop with timed presses;
// m_bSucceeded becomes main's exit status.
class CDemoTourApp : public vortiq::CKXSTARTApp {
public:
    CDemoTourApp(std::string commandLine, vortiq::CCredentialStore& store, std::string folder)
        : CKXSTARTApp(std::move(commandLine), store), m_strFolder(std::move(folder)) {}

    bool Succeeded() const { return m_bSucceeded; }

protected:
    int RunMainWindow(CKXSTARTDlg& window) override {
        QTimer::singleShot(kFirstLookMs, &window, [this, &window] { PressStart(window); });
        QTimer::singleShot(kTourLimitMs, &window, [this, &window] {
            Say("the client did not end in time; closing");
            window.OnCommand(vortiq::IDCANCEL);
        });
        return window.DoModal();
    }

private:
    void PressStart(CKXSTARTDlg& window) {
        Save(window, "1-main-window.png");
        Say("pressing Start Viewer");
        // The click runs the launch before returning; the tour reads a main window that is still
        // visible as a failed launch.
        window.GetButton(vortiq::IDC_START_VIEWER)->click();
        if (window.isVisible()) {
            Say("the launch failed (see the lines above); closing");
            window.OnCommand(vortiq::IDCANCEL);
            return;
        }
        Say("the client program runs on the handed-over connection; the main window is "
            "hidden until it ends");
        // Parented to the window, so the timer goes away with it.
        auto* watch = new QTimer(&window);
        QObject::connect(watch, &QTimer::timeout, &window, [this, &window, watch] {
            // Polls every 100 ms until the monitor timer shows the window again after the client's
            // exit.
            if (!window.isVisible()) {
                return;
            }
            watch->stop();
            const bool enabled = window.GetButton(vortiq::IDC_START_VIEWER)->isEnabled();
            Say(std::string("the client ended; the main window is back, Start Viewer ") +
                (enabled ? "enabled" : "still disabled"));
            Save(window, "2-main-window-back.png");
            // Success means the window came back with Start Viewer enabled again.
            m_bSucceeded = enabled;
            window.OnCommand(vortiq::IDCANCEL);
        });
        watch->start(kWatchPeriodMs);
    }

    void Save(QWidget& window, const char* name) {
        const std::string path = m_strFolder + "/" + name;
        if (window.grab().save(QString::fromLocal8Bit(path.c_str()), "PNG")) {
            Say("wrote " + path);
        } else {
            Say("cannot write " + path);
        }
    }

    static void Say(const std::string& text) {
        std::printf("demo-tour: %s\n", text.c_str());
        // Flushing at once keeps these lines in order with other output when stdout goes to a pipe
        // or a file.
        std::fflush(stdout);
    }

    std::string m_strFolder;
    bool m_bSucceeded = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vortiq-demo-tour OUTPUT_FOLDER [SWITCH...]\n");
        return 2;
    }
    QApplication application(argc, argv);
    vortiq::CMemoryCredentialStore store;
    // Passing argv + 1 makes the output folder the program name, which JoinCommandLine skips, so
    // only the switches remain.
    CDemoTourApp app(vortiq::JoinCommandLine(argc - 1, argv + 1), store, argv[1]);
    app.InitInstance();
    // InitInstance returns only after the main window closes; the status is 0 only when the client
    // ended with Start Viewer enabled.
    return app.Succeeded() ? 0 : 1;
}
