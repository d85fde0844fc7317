#pragma once

#include <QIcon>
#include <QPixmap>

namespace vortiq {

// The program's images, compiled in with the Qt resource system under
// ":/vortiq/bitmap/<id>.png" and ":/vortiq/icon/<id>/<size>.png". A missing one gives a
// null pixmap or icon.
QPixmap LoadBitmapResource(int id);
QIcon LoadIconResource(int id);

} // namespace vortiq
