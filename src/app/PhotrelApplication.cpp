/*
 * Names the application as soon as it is built and wraps event delivery in one catch-all.
 */
#include "app/PhotrelApplication.h"

PhotrelApplication::PhotrelApplication(int &argc, char **argv, CrashReporter reporter)
    : QApplication(argc, argv), m_reporter(std::move(reporter))
{
    setNames();
}

void PhotrelApplication::setNames()
{
    setOrganizationName(QStringLiteral("Kavrin"));
    setOrganizationDomain(QStringLiteral("kavrin.com"));
    setApplicationName(QStringLiteral("Photrel"));
}

bool PhotrelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        m_reporter.reportCurrentException();
        // The event counts as not handled, and the loop goes on to the next.
        return false;
    }
}
