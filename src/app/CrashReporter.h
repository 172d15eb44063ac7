#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

// Handles an error that escaped the user-interface code: the description and trace go to the
// error stream, the report (a time-stamped header line, the trace, the error) is appended to
// "Kavrin Photrel.log" in the temporary directory, and the operator is shown an ErrorDialog. The
// program keeps running. User-interface thread.
class CrashReporter
{
public:
    static const QString kSoftware; // "Kavrin Photrel"

    // Shows the report; the program's shows a modal ErrorDialog. logPath is empty when the report
    // could not be logged.
    using Shower = std::function<void(const QString &software, const QStringList &lines, const QString &logPath)>;

    explicit CrashReporter(Shower shower = showErrorDialog);

    static QString logPath();
    static void showErrorDialog(const QString &software, const QStringList &lines, const QString &logPath);

    // Reports the exception being handled (call from a catch block).
    void reportCurrentException();

    // The report lines for an error of the given type and message, with the trace of the caller.
    static QStringList reportLines(const QString &type, const QString &message);

private:
    // Whether the report reached the log.
    static bool appendToLog(const QStringList &lines);

    Shower m_shower;
};
