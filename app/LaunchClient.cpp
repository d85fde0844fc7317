#include "app/KXStartDlg.h"

namespace vortiq {

// The launch sequence (connect, version, client store, start and hand-over) is not part
// of this build yet: no client is started, so the start buttons come back at once.
bool CKXSTARTDlg::LaunchClient(int kind) {
    (void)kind;
    return false;
}

} // namespace vortiq
