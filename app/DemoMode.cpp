/*
 * Holds the demonstration flag in one process-wide variable, false until set.
 */
#include "app/DemoMode.h"

namespace vortiq {
namespace {

bool g_bDemoMode = false;

} // namespace

bool IsDemoMode() {
    return g_bDemoMode;
}

void SetDemoMode(bool on) {
    g_bDemoMode = on;
}

} // namespace vortiq
