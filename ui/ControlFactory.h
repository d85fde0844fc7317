#pragma once

#include "ui/DialogTemplate.h"

class QWidget;

namespace vortiq {

// Makes the widget for one template control as a child of parent, with the control's
// text, styles and image; the caller places it. Static texts, buttons and lists take
// their 8-bit texts as they stand (no markup, no mnemonics).
QWidget* CreateControl(const DialogControl& control, QWidget* parent);

} // namespace vortiq
