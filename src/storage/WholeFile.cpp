/*
 * Writes a file by filling a hidden temporary in the target's folder, syncing and closing it, and
 * only then giving it the final name. The producer pushes its bytes through a callback into the
 * open descriptor; the placement then decides between a rename over the path and the claim of a
 * free name. A failure on the way removes the temporary and reaches the caller as an exception.
 */
#include "storage/WholeFile.h"

#include "core/FilePathCheck.h"
#include "storage/FileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace WholeFile {

namespace {

// A temporary file beside the target, made with the umask's permissions; its descriptor.
int makeTemporary(const QString &file_path, QByteArray &tempName)
{
    // Together with the process id this keeps names apart between processes and between threads
    // saving the same path.
    static std::atomic<unsigned> counter{0};
    const QFileInfo info(file_path);
    for (;;) {
        tempName = QFile::encodeName(info.dir().filePath(
            QStringLiteral(".%1.%2-%3.tmp").arg(info.fileName()).arg(::getpid()).arg(counter.fetch_add(1))));
        const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // A taken name, such as one left by an earlier process with the same id, only moves the
        // loop on to the next counter value; other errors end it.
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0)
                throw FileError(QStringLiteral("write"), file_path, systemReason(errno));
            return fd;
        }
    }
}

// Gives the written temporary file the name, or the first free numbered one, without ever
// replacing a file: a hard link fails on a taken name, and a rename that may not replace does too
// where the file system has no links; the name actually taken.
QString claimName(const QByteArray &tempName, const QString &file_path)
{
    for (int number = 1;; ++number) {
        const QString candidate = number == 1 ? file_path : FilePathCheck::numbered(file_path, number);
        const QByteArray target = QFile::encodeName(candidate);
        if (::link(tempName.constData(), target.constData()) == 0) {
            ::unlink(tempName.constData());
            return candidate;
        }
        if (errno == EEXIST)
            continue;
        // Reached when link failed for a reason other than a taken name; success moves the
        // temporary, so nothing is left to unlink.
        if (::renameat2(AT_FDCWD, tempName.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
            return candidate;
        if (errno == EEXIST)
            continue;
        throw FileError(QStringLiteral("write"), candidate, systemReason(errno));
    }
}

} // namespace

QString writeWhole(const QString &file_path, Placement placement, const Producer &produce)
{
    QByteArray tempName;
    const int fd = makeTemporary(file_path, tempName);
    const auto failure = [&](int error) { return FileError(QStringLiteral("write"), file_path, systemReason(error)); };
    try {
        produce([&](const QByteArray &bytes) {
            qint64 written = 0;
            // One write may take fewer bytes than offered, so the loop goes on from the first
            // unwritten byte; an interrupting signal just repeats the call.
            while (written < bytes.size()) {
                const ssize_t count = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    throw failure(count < 0 ? errno : ENOSPC);
                written += count;
            }
        });
        if (::fsync(fd) != 0)
            throw failure(errno);
    } catch (...) {
        ::close(fd);
        ::unlink(tempName.constData());
        throw;
    }
    if (::close(fd) != 0) {
        // Kept now, since unlink may change errno.
        const int error = errno;
        ::unlink(tempName.constData());
        throw failure(error);
    }
    if (placement == Placement::NewName) {
        try {
            return claimName(tempName, file_path);
        } catch (...) {
            ::unlink(tempName.constData());
            throw;
        }
    }
    // The old file keeps its name until this one call puts the new one there. The temporary lies
    // in the same folder because a rename cannot cross file systems.
    if (::rename(tempName.constData(), QFile::encodeName(file_path).constData()) != 0) {
        const int error = errno;
        ::unlink(tempName.constData());
        throw failure(error);
    }
    return file_path;
}

QByteArray encoded(const QString &text, const QString &what)
{
    QTextCodec *codec = QTextCodec::codecForLocale();
    if (!codec->canEncode(text))
        throw FileError(
            QStringLiteral("%1 holds characters the system's text encoding cannot store").arg(what).toStdString());
    return codec->fromUnicode(text);
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace WholeFile
