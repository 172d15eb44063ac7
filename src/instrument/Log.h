#pragma once

#include <QString>

namespace zentrel {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// A named log writing "LEVEL:name:message" lines to standard error. The threshold comes from the
// environment variable LOG ("debug", "info", "warn" or "error", any case; absent or anything else
// means warn), read at each line so a process can change it. Any thread may call it.
class Log
{
public:
    explicit Log(const QString &name);

    void debug(const QString &message) const { write(LogLevel::Debug, message); }
    void info(const QString &message) const { write(LogLevel::Info, message); }
    void warning(const QString &message) const { write(LogLevel::Warning, message); }
    void error(const QString &message) const { write(LogLevel::Error, message); }

    static LogLevel threshold();
    static bool enabled(LogLevel level) { return level >= threshold(); }

private:
    void write(LogLevel level, const QString &message) const;

    QString m_name;
};

// The instrument library's log, named "Zentrel".
const Log &zentrelLog();
// The general (unnamed) log, shown as "root".
const Log &rootLog();

} // namespace zentrel
