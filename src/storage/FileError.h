#pragma once

#include <QString>

#include <stdexcept>

// A file could not be opened, written or removed; the message says which and why.
class FileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    // "Cannot <action> <path>: <reason>", the reason being the system's ("Permission denied").
    FileError(const QString &action, const QString &path, const QString &reason);

    // The file's name and the reason, for the operator ("Device 1 J-V Data.csv: Permission
    // denied"); the whole message when the error names no file.
    QString detail() const;

private:
    QString m_path;
    QString m_reason;
};
