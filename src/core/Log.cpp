/*
 * Turns each message whose level reaches the threshold into one line on standard error. Qt's
 * messages join the same path once the handler is installed: their type is mapped to a level and a
 * Log named after their category writes them. The threshold is worked out afresh for each message,
 * from LOG first and from the shared atomic default otherwise, so no lock is needed here.
 */
#include "core/Log.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

const char *levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARNING";
    case LogLevel::Error: return "ERROR";
    // Off is a threshold above the message levels; a message given it would be labelled WARNING by
    // the return below.
    case LogLevel::Off: break;
    }
    return "WARNING";
}

LogLevel levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return LogLevel::Debug;
    case QtInfoMsg: return LogLevel::Info;
    case QtWarningMsg: return LogLevel::Warning;
    case QtCriticalMsg:
    case QtFatalMsg: return LogLevel::Error;
    }
    return LogLevel::Warning;
}

void qtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Qt may pass a null category, which must be replaced before the Latin-1 wrapper reads it.
    const QLatin1String category(context.category ? context.category : "default");
    const Log log(category == QLatin1String("default") ? QStringLiteral("root") : QString(category));
    switch (levelOf(type)) {
    case LogLevel::Debug: log.debug(message); break;
    case LogLevel::Info: log.info(message); break;
    case LogLevel::Warning: log.warning(message); break;
    case LogLevel::Error:
    case LogLevel::Off: log.error(message); break;
    }
    // The abort follows the write, which flushes, so a fatal message that passes the threshold is
    // out before the process ends.
    if (type == QtFatalMsg)
        std::abort();
}

std::atomic<LogLevel> defaultThreshold{LogLevel::Warning};

} // namespace

Log::Log(const QString &name) : m_name(name) {}

LogLevel Log::threshold()
{
    const QByteArray value = qgetenv("LOG").toLower();
    if (value == "debug")
        return LogLevel::Debug;
    if (value == "info")
        return LogLevel::Info;
    if (value == "error")
        return LogLevel::Error;
    if (value == "warn" || value == "warning")
        return LogLevel::Warning;
    // An unset LOG reads as an empty array, matches none of the names and lands here.
    return defaultThreshold.load();
}

void Log::setDefaultThreshold(LogLevel level) { defaultThreshold.store(level); }

void Log::write(LogLevel level, const QString &message) const
{
    if (!enabled(level))
        return;
    // A NUL (the instrument's error flag ends in one) is written as \0 so the line stays whole.
    QString text = message;
    text.replace(QChar(0), QLatin1String("\\0"));
    // One write per line so lines from several threads do not interleave.
    const QByteArray line = QStringLiteral("%1:%2:%3\n").arg(QLatin1String(levelName(level)), m_name, text).toUtf8();
    // One arg call filled all three places, so a "%1" inside a message stays as written.
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

void Log::takeQtMessages() { qInstallMessageHandler(qtMessage); }

const Log &zentrelLog()
{
    // Built on the first call; C++ makes that initialisation safe when several threads arrive
    // together.
    static const Log log(QStringLiteral("Zentrel"));
    return log;
}

const Log &rootLog()
{
    static const Log log(QStringLiteral("root"));
    return log;
}

const Log &crashLog()
{
    static const Log log(QStringLiteral("crash"));
    return log;
}
