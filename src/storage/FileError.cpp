/*
 * Builds the message from action, path and reason, and keeps the last two apart so detail() can
 * name the file without its folders.
 */
#include "storage/FileError.h"

#include <QFileInfo>

FileError::FileError(const QString &action, const QString &path, const QString &reason)
    : std::runtime_error(QStringLiteral("Cannot %1 %2: %3").arg(action, path, reason).toStdString()), m_path(path),
      m_reason(reason)
{}

QString FileError::detail() const
{
    if (m_path.isEmpty())
        return QString::fromStdString(what());
    return QFileInfo(m_path).fileName() + QStringLiteral(": ") + m_reason;
}
