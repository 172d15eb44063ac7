#pragma once

#include <QString>
#include <QTemporaryFile>

// Redirects the process's standard error into a temporary file while alive; text() returns what
// was written so far.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    QString text();

private:
    QTemporaryFile m_file;
    int m_savedFd = -1;
};
