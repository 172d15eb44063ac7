/*
 * Reads a file whole, turning a failed open into a marker text.
 */
#include "FileBytes.h"

#include <QFile>

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing " + path.toUtf8() + ">");
    return file.readAll();
}
