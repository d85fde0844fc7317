/*
 * Arms a one-shot Qt timer that saves the dialog's picture as PNG and then closes it through its
 * Cancel command.
 */
#include "app/WindowSnapshot.h"

#include "ui/Dialog.h"

#include <QPixmap>
#include <QTimer>
#include <cstdio>

namespace vortiq {

void ScheduleSnapshot(CDialog& dialog, const std::string& path, int delayMs) {
    CDialog* target = &dialog;
    // The dialog is the timer's context object, so the shot is dropped if the dialog is destroyed
    // first; path is captured by value because the caller's string may be gone by then.
    QTimer::singleShot(delayMs, target, [target, path] {
        if (!target->grab().save(QString::fromLocal8Bit(path.c_str()), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
        }
        target->OnCommand(IDCANCEL);
    });
}

} // namespace vortiq
