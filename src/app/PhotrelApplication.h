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

    bool notify(QObject *receiver, QEvent *event) override;

private:
    CrashReporter m_reporter;
};
