#pragma once

#include "app/CrashReporter.h"

#include <QApplication>

// The application object. An exception that escapes an event handler is reported (logged and
// shown) instead of ending the program.
class PhotrelApplication : public QApplication
{
    Q_OBJECT
public:
    PhotrelApplication(int &argc, char **argv, CrashReporter reporter = CrashReporter());
    // The names the settings store and the data folder go by; for commands without a window too.
    static void setNames();

    bool notify(QObject *receiver, QEvent *event) override;

private:
    CrashReporter m_reporter;
};
