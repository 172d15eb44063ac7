#include "instrument/Log.h"

#include <QByteArray>
#include <cstdio>

namespace zentrel {

namespace {

const char *levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARNING";
    case LogLevel::Error: return "ERROR";
    }
    return "WARNING";
}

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
    return LogLevel::Warning;
}

void Log::write(LogLevel level, const QString &message) const
{
    if (!enabled(level))
        return;
    // A NUL (the instrument's error flag ends in one) is written as \0 so the line stays whole.
    QString text = message;
    text.replace(QChar(0), QLatin1String("\\0"));
    // One write per line so lines from several threads do not interleave.
    const QByteArray line = QStringLiteral("%1:%2:%3\n").arg(QLatin1String(levelName(level)), m_name, text).toUtf8();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

const Log &zentrelLog()
{
    static const Log log(QStringLiteral("Zentrel"));
    return log;
}

const Log &rootLog()
{
    static const Log log(QStringLiteral("root"));
    return log;
}

} // namespace zentrel
