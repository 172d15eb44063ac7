#pragma once

#include <QString>

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Off = 50 };

// The program's one log: every diagnostic, the instrument's exchanges, Qt's own messages and the
// crash reports go through it as "LEVEL:name:message" lines on standard error. One switch sets the
// level: the environment variable LOG ("debug", "info", "warn" or "error", any case; absent or
// anything else means the default, warn unless the program set another), read at each line so a
// process can change it. Any thread.
class Log
{
public:
    explicit Log(const QString &name);

    void debug(const QString &message) const { write(LogLevel::Debug, message); }
    void info(const QString &message) const { write(LogLevel::Info, message); }
    void warning(const QString &message) const { write(LogLevel::Warning, message); }
    void error(const QString &message) const { write(LogLevel::Error, message); }

    static LogLevel threshold();
    // The level when LOG does not name one (a headless run keeps its standard error for its own
    // "error:" lines: Off).
    static void setDefaultThreshold(LogLevel level);
    static bool enabled(LogLevel level) { return level >= threshold(); }

    // From now on Qt's messages (qWarning and the like, Qt's own included) go through the log,
    // named by their category ("default" shows as root). The program's start calls it.
    static void takeQtMessages();

private:
    void write(LogLevel level, const QString &message) const;

    QString m_name;
};

// The instrument library's log, named "Zentrel".
const Log &zentrelLog();
// The general (unnamed) log, shown as "root".
const Log &rootLog();
// Where the crash reports go, named "crash" (a copy also goes to the crash log file).
const Log &crashLog();
