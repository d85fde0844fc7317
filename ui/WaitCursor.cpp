#include "ui/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace vortiq {

namespace {

// Only the waits begun here are ended here, so an extra End cannot take away a cursor
// that some other part of the program set.
int g_nWaits = 0;

} // namespace

void BeginWaitCursor() {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ++g_nWaits;
}

void EndWaitCursor() {
    if (g_nWaits > 0) {
        --g_nWaits;
        QGuiApplication::restoreOverrideCursor();
    }
}

CWaitCursor::CWaitCursor() {
    BeginWaitCursor();
}

CWaitCursor::~CWaitCursor() {
    EndWaitCursor();
}

} // namespace vortiq
