/*
 * Loads images by numeric id from Qt resource paths; an icon gathers every PNG in its id's folder,
 * so a missing folder gives an empty icon.
 */
#include "ui/Resources.h"

#include <QDir>

namespace vortiq {

QPixmap LoadBitmapResource(int id) {
    return QPixmap(QStringLiteral(":/vortiq/bitmap/%1.png").arg(id));
}

QIcon LoadIconResource(int id) {
    QIcon icon;
    const QDir folder(QStringLiteral(":/vortiq/icon/%1").arg(id));
    for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        icon.addFile(folder.filePath(name));
    }
    return icon;
}

} // namespace vortiq
