/*
 * Works out the data folder's path afresh on each call without creating it; an empty LOCALAPPDATA
 * counts as unset.
 */
#include "core/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace AppPaths {

QString dataRoot()
{
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Kavrin"));
}

} // namespace AppPaths
