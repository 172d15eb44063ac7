#pragma once

#include "app/MainWindow.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;

// `photrel run`: one measurement with a stored settings profile and no window on screen. The tab
// is the window's own, never shown, so the run and its files are exactly the tab's; its messages
// and progress are printed one line each, errors on standard error. SIGINT, SIGTERM and SIGHUP stop the
// run as closing the window does: the output is switched off and what was measured is saved.
class HeadlessRun : public QObject
{
    Q_OBJECT
public:
    enum Status { Finished = 0, Failed = 1, Usage = 2, Stopped = 3 };
    // How long the catalogue is given to take a run's entries before the program ends.
    static constexpr int kCatalogueWaitMs = 5000;

    struct Options
    {
        QString mode; // "jv", "lifetime" or "stabilised"
        QString profile;
        QString address; // empty: discovery finds one
        QString directory;
        QString label;
    };

    // The arguments after "run"; nothing, with the reason in problem, when they do not make a run.
    static std::optional<Options> parse(const QStringList &arguments, QString &problem);
    static QString helpText();
    // The forms of the command, the start of helpText.
    static QString usageText();
    // The whole command: parses, runs on an off-screen platform, returns the exit status.
    static int main(int argc, char *argv[]);

    HeadlessRun(Options options, MainWindow &window, QTextStream &out, QTextStream &err);

    // Runs the measurement to its end; the exit status.
    Status exec();
    // Stops the run as a closing window does; the status then tells whether its files were written.
    void stop();

private:
    void print(const QString &text, bool error);
    void printProgress(const QString &text, double fraction);
    // The tab's view and presenter for the mode (parse accepts no other).
    void selectTab();
    // Loads the profile, applies the options, checks the address; the status when the run cannot start.
    std::optional<Status> prepare();
    // Gives the catalogue a few seconds to take the run's entries, and says where they wait when
    // it does not (the exit status stays the run's).
    void awaitCatalogue();

    Options m_options;
    MainWindow &m_window;
    QTextStream &m_out;
    QTextStream &m_err;
    const TabRegistry::Tab *m_tab = nullptr;
    bool m_errors = false;
    bool m_unsaved = false;
    bool m_saved = false;
    bool m_stopped = false;
    bool m_catalogueWarned = false;
    QString m_lastProgress;
    QElapsedTimer m_sinceProgress;
};
