#pragma once

#include "res/ResourceIds.h"
#include "ui/DialogTemplate.h"

namespace vortiq {

// The program's dialog templates by id (IDD_...); nullptr for an unknown id.
const DialogTemplate* FindDialogTemplate(int id);

// The same for ids the program knows to exist; an unknown id is a programming error and
// gives an empty template.
const DialogTemplate& GetDialogTemplate(int id);

} // namespace vortiq
