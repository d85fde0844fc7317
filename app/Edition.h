#pragma once

// What this launcher was built as; the build chooses (CMake options
// VORTIQ_STANDARD_EDITION and VORTIQ_AQUAVELL_LAYOUT).
#ifndef VORTIQ_STANDARD_EDITION
#define VORTIQ_STANDARD_EDITION 1
#endif
#ifndef VORTIQ_AQUAVELL_LAYOUT
#define VORTIQ_AQUAVELL_LAYOUT 0
#endif

namespace vortiq {

// 1: the standard edition, which hides the local-network controls and the configurator
// button; 0: the "Pro" edition, which shows them.
inline constexpr int g_bStandardEdition = VORTIQ_STANDARD_EDITION;

// 1: the Aquavell branded layout (template 131, bitmap 131, the help button).
inline constexpr int g_bAquavellLayout = VORTIQ_AQUAVELL_LAYOUT;

} // namespace vortiq
