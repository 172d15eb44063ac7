/*
 * Turns the exception being handled into report lines and delivers them three ways: to the
 * program's log, to a file in the temporary directory and to the callback given at construction.
 * reportCurrentException drives it: it rethrows to learn the type and message, has reportLines
 * build the text and appendToLog store it, then calls the callback. A failed file write does not
 * stop the report; it only leaves the callback's path empty.
 */
#include "app/CrashReporter.h"

#include "version.h"

#include "core/Log.h"
#include "widgets/ErrorDialog.h"

#define BOOST_STACKTRACE_USE_BACKTRACE
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <boost/stacktrace.hpp>
#include <cerrno>
#include <cstring>
#include <cxxabi.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

const QString CrashReporter::kSoftware = QStringLiteral("Kavrin Photrel");

namespace {

// The demangler allocates its result with malloc, so it is freed here. On failure the pointer is
// null, which free accepts, and the raw name is returned. For example, "St13runtime_error" becomes
// "std::runtime_error".
QString demangled(const char *name)
{
    int status = 0;
    char *readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString text = QString::fromUtf8(status == 0 && readable ? readable : name);
    std::free(readable);
    return text;
}

} // namespace

CrashReporter::CrashReporter(Shower shower) : m_shower(std::move(shower)) {}

QString CrashReporter::logPath() { return QDir(QDir::tempPath()).filePath(kSoftware + QStringLiteral(".log")); }

void CrashReporter::showErrorDialog(const QString &software, const QStringList &lines, const QString &logPath)
{
    ErrorDialog dialog(software, lines, logPath);
    dialog.exec();
}

// Each line carries its own newline, so appendToLog can join the list with an empty string. The
// order is header, one line per stack frame, then the error.
QStringList CrashReporter::reportLines(const QString &type, const QString &message)
{
    QStringList lines;
    lines << QStringLiteral("[%1] - v%2\n")
                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd HH:mm:ss")),
                      QLatin1String(kVersion));
    for (const boost::stacktrace::frame &frame : boost::stacktrace::stacktrace()) {
        std::ostringstream text;
        text << frame;
        lines << QStringLiteral("  ") + QString::fromStdString(text.str()) + QLatin1Char('\n');
    }
    lines << type + QStringLiteral(": ") + message + QLatin1Char('\n');
    return lines;
}

void CrashReporter::reportCurrentException()
{
    QString type = QStringLiteral("unknown error");
    QString message;
    try {
        // With no exception in flight a bare throw would end the program through std::terminate.
        throw;
    } catch (const std::exception &error) {
        type = demangled(typeid(error).name());
        message = QString::fromUtf8(error.what());
    } catch (...) {
        if (const std::type_info *info = abi::__cxa_current_exception_type())
            type = demangled(info->name());
    }
    const QStringList lines = reportLines(type, message);
    crashLog().error(lines.join(QString()).trimmed());
    const bool logged = appendToLog(lines);
    if (m_shower)
        m_shower(kSoftware, lines, logged ? logPath() : QString());
}

bool CrashReporter::appendToLog(const QStringList &lines)
{
    // The temporary directory is shared: never follow a link planted at the log's name, never block
    // on a FIFO planted there, append only to a plain file of this user's with no other name, and
    // keep the log readable by its owner only.
    const QByteArray path = QFile::encodeName(logPath());
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        crashLog().error(QStringLiteral("Cannot write the crash log %1: %2")
                             .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    struct stat info
    {};
    // The open descriptor is examined, not the path, so the file checked is the one written even
    // if the name changes in between.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) {
        crashLog().error(QStringLiteral("Not writing the crash log %1: it is not a file of this user's alone")
                             .arg(QFile::decodeName(path)));
        ::close(fd);
        return false;
    }
    const QByteArray text = lines.join(QString()).toUtf8();
    // A short count is a failure too: part of the report may be in the file, yet the callback gets
    // no path.
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (!written)
        crashLog().error(QStringLiteral("The crash log %1 is incomplete").arg(QFile::decodeName(path)));
    ::close(fd);
    return written;
}
