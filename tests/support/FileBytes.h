#pragma once

#include <QByteArray>
#include <QString>

// The file's bytes, whole; "<missing PATH>" when it cannot be read, so that a comparison names it.
QByteArray fileBytes(const QString &path);
