#pragma once

#include "app/TabRegistry.h"
#include "engines/RecoveredRun.h"
#include "presenters/MeasurementPresenter.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class QTabWidget;
class QTimer;
class QWidget;

// The runs that ended without their files, found at start-up as journals in the program's data
// folder and offered one by one before the window is used: write the run's files (into its own
// save folder or another), keep it for the next start, or discard it. A journal that cannot be read
// or was written by another version is reported and kept unless the operator discards it; one that
// a running program holds is left alone. User-interface thread.
class RunRecovery : public QObject
{
    Q_OBJECT
public:
    enum class Action { Write, Later, Discard };
    // A journal found: the run it holds, or why it cannot be read.
    struct Offer
    {
        QString path;
        std::optional<RecoveredRun> run;
        QString problem;
        QString tabTitle; // of the tab that takes the run
    };
    // The operator's answer; directory: where to write, empty for the run's own save folder.
    struct Answer
    {
        Action action = Action::Later;
        QString directory;
    };
    using Ask = std::function<Answer(QWidget *parent, const Offer &offer)>;
    // The tabs that can take a recovered run are the journaled ones of the registry.
    RunRecovery(QTabWidget &host, const TabRegistry &tabs, Ask ask);

    // The program's form: a question box with Write Files, Write Elsewhere..., Later and
    // Discard... (confirmed), or Keep and Discard... for a journal that cannot be read.
    static Answer askWithDialogs(QWidget *parent, const Offer &offer);
    // The question's text.
    static QString describe(const Offer &offer);

    // Offers every journal of the folder in turn; a run being written waits for its tab.
    void start(const QString &folder);
    // The program is told to end: the question open now, and any it leads to, is answered as its
    // Escape answers it (later, keep), and nothing more is offered; the journals wait for the next
    // start.
    void stop();

signals:
    // Every journal has had its answer.
    void done();

private:
    void next();
    static void removeJournal(RunJournal &journal);
    // The tab for the run, or nothing (with the offer's problem set) when no tab takes it.
    const TabRegistry::Tab *tabFor(Offer &offer) const;

    QTabWidget &m_host;
    const TabRegistry &m_tabs;
    Ask m_ask;
    QStringList m_queue;
    bool m_asking = false;
    QTimer *m_closer; // while stopping: closes the question open
};
