/*
 * Mounts a tmpfs of a set size over a temporary folder and can fill it, so that writes there meet
 * a full disk. The first instance makes the private mount namespace and later ones reuse that
 * outcome, good or bad. A failure at either step leaves a reason and no mount.
 */
#include "SmallFileSystem.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// The process's own mount namespace, made once: mounts made in it are seen by nobody else.
QString privateMounts()
{
    static const QString failure = [] {
        if (::geteuid() != 0)
            return QStringLiteral("a full file system needs root (a tmpfs in a mount namespace)");
        // A new namespace starts as a copy whose mounts can still propagate to the old one. Making
        // the whole tree private, submounts included, keeps the tmpfs from showing up outside.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }();
    return failure;
}

} // namespace

SmallFileSystem::SmallFileSystem(int kilobytes)
{
    m_reason = privateMounts();
    if (!m_reason.isEmpty())
        return;
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
    if (::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_reason = QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // A lazy unmount works even while files there are open. It has to come before m_dir removes
    // the folder, which happens after this body.
    if (m_mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

void SmallFileSystem::fill(int leaveKilobytes)
{
    const int fd = ::open(QFile::encodeName(path() + "/filler").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    // Blocks take most of the space quickly; single bytes then use up what a whole block no longer
    // fits into.
    const QByteArray block(4096, '\0');
    while (::write(fd, block.constData(), std::size_t(block.size())) > 0) {
    }
    const char byte = 0;
    while (::write(fd, &byte, 1) > 0) {
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // Cutting the file gives its tail back: a filler of 65536 bytes with leaveKilobytes 8 shrinks
    // to 57344.
    if (leaveKilobytes > 0 && size > leaveKilobytes * 1024)
        (void)!::ftruncate(fd, size - leaveKilobytes * 1024);
    ::close(fd);
}
