#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder on a file system of its own of a few kilobytes (a private tmpfs), so that a test meets a
// full disk for real. It needs root, for a mount namespace of the test process's own; elsewhere
// available() is false and reason() says why, for QSKIP.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(int kilobytes = 64);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool available() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_dir.path(); }

    // Takes what space is left with one file but leaveKilobytes, so that a write fails with ENOSPC
    // at once or part-way.
    void fill(int leaveKilobytes = 0);

private:
    QTemporaryDir m_dir;
    QString m_reason;
    bool m_mounted = false;
};
