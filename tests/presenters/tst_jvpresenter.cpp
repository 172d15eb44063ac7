/*
 * Drives a real JVPresenter and JVModel against a simulated instrument, with a view and dialogs
 * that record what they are told and answer from set values. A test fills the view's settings,
 * starts a run, waits for it to end, and then compares the presenter's unsaved mark, its signals,
 * the journals on disk and the files in the save folder. init builds the whole chain anew for each
 * test, and cleanup takes the presenter down before the pool is drained.
 */
#include "InProcessConnection.h"
#include "InstrumentModel.h"

#include "core/SettingsTable.h"
#include "engines/RunJournal.h"
#include "presenters/JVPresenter.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

// The J-V presenter's rules on a view without widgets: the unsaved mark, the life of the run's
// journal, and the save flow, against the simulated instrument in-process.
namespace {

// A J-V tab without widgets: the panels are the record it holds; what the presenter asks is kept.
class FakeJVView : public JVViewInterface
{
public:
    // The presenter reads its settings from here and its changes of directory and label are
    // written back here, so a test sets up a run by editing this record.
    SettingsRecord panels;
    QStringList messages;
    QStringList errors;
    QStringList curves;
    int resultLines = 0;

    SettingsRecord getSettings() override { return panels; }
    void setSettings(const SettingsRecord &parsed) override { panels = parsed; }
    void setProfiles(const QStringList &, const QString &) override {}
    void printMessage(const QString &text) override { messages << text; }
    void printError(const QString &text) override { errors << text; }
    // Warnings are kept with the errors, so a test that expects no errors fails on a warning too.
    void printWarning(const QString &text) override { errors << text; }
    void enableUI(bool) override {}
    void setAddresses(const DeviceAddressMap &) override {}
    void setDirectory(const QString &directory) override { panels.set("SAVE", "directory", directory); }
    void setLabel(const QString &label) override { panels.set("SAVE", "device", label); }
    void showProgress(const QString &, double) override {}
    void clearProgress() override {}
    // Clearing here means curves holds what was added since the last reset, not the curves of
    // earlier runs.
    void resetPlot() override { curves.clear(); }
    void addCurve(const SweepId &id) override { curves << id.text(); }
    void showSwitchDialog(int) override {}
    void plotData(const SweepData &) override {}
    void resetResults() override { resultLines = 0; }
    void updateResults(const SweepId &, const QVector<QPair<QString, QString>> &figures) override
    {
        resultLines += figures.size();
    }
    void copyToClipboard(const QString &) override {}
};

// Answers "discard it and start a new measurement?" from a script.
class ScriptedDialogs : public OperatorDialogs
{
public:
    // Refusing is the default, so a test must opt in before unsaved data can be discarded. The
    // question is recorded whichever answer is given.
    bool discard = false;
    QStringList asked;

    // The other questions get a refusal or an empty answer and are not recorded.
    std::optional<QString> askProfileName(const QString &) override { return std::nullopt; }
    bool confirmOverwrite(const QString &) override { return false; }
    bool confirmDelete(const QString &) override { return false; }
    bool confirmDiscard(const QString &text) override
    {
        asked << text;
        return discard;
    }
    bool confirmStop(const QString &) override { return false; }
    QString chooseDirectory(const QString &) override { return QString(); }
};

} // namespace

class TestJVPresenter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void aResultStaysUnsavedWithItsJournalUntilSaved();
    void anAutomaticSaveLeavesNoJournal();
    void anUnsavedResultIsDiscardedOnlyOnTheOperatorsWord();

private:
    // Starts a run and waits until it and its save are over.
    void runToTheEnd();
    // The list is read from disk at each call, in the folder that init redirects to a temporary
    // one.
    QStringList journals() const { return RunJournal::paths(RunJournal::folder()); }
    QStringList savedFiles() const { return QDir(m_saveDir->path()).entryList(QDir::Files, QDir::Name); }

    // Members are destroyed in reverse order, so the presenter goes before the dialogs, view, pool
    // and model it was given by reference, and the model before the instrument.
    std::unique_ptr<QTemporaryDir> m_dataRoot;
    std::unique_ptr<QTemporaryDir> m_saveDir;
    std::unique_ptr<sim::InstrumentModel> m_instrument;
    std::unique_ptr<JVModel> m_model;
    QThreadPool m_pool;
    FakeJVView m_view;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<JVPresenter> m_presenter;
    int m_unsavedSignals = 0;
    int m_savedSignals = 0;
};

void TestJVPresenter::init()
{
    m_dataRoot = std::make_unique<QTemporaryDir>();
    m_saveDir = std::make_unique<QTemporaryDir>();
    // Set before the model and presenter are made, so journals land in this test's own folder and
    // the counts start from zero.
    qputenv("LOCALAPPDATA", m_dataRoot->path().toLocal8Bit()); // the run journals' folder
    m_instrument = std::make_unique<sim::InstrumentModel>();
    m_model = std::make_unique<JVModel>(sim::inProcessDevices(*m_instrument));
    // Qt Test runs all the slots on one object, so messages and curves from the previous test
    // would otherwise remain.
    m_view = FakeJVView();
    // Any address the engine takes: the in-process instrument answers whatever it is given.
    m_view.panels = SettingsTable::initialRecord(SettingsTable::Tab::JV, "127.0.0.1", m_saveDir->path());
    // The sweep covers 0, 0.1 and 0.2 on a single pixel, which keeps a run short and gives the one
    // curve the first test expects.
    m_view.panels.set("JV", "start_v", 0.0);
    m_view.panels.set("JV", "end_v", 0.2);
    m_view.panels.set("JV", "inc_v", 0.1);
    m_view.panels.set("DEVICE", "pixel_list", QVariantList{1});
    // Saving is manual unless a test turns this on before it starts a run.
    m_view.panels.set("SAVE", "auto_save", 0);
    m_dialogs = ScriptedDialogs();
    m_presenter = std::make_unique<JVPresenter>(m_view, *m_model, m_pool, m_dialogs);
    m_unsavedSignals = m_savedSignals = 0;
    // Connected after construction, so the counts cover what the presenter signals from here on.
    connect(m_presenter.get(), &TabPresenter::unsaved_signal, this, [this] { ++m_unsavedSignals; });
    connect(m_presenter.get(), &TabPresenter::saved_signal, this, [this] { ++m_savedSignals; });
}

void TestJVPresenter::cleanup()
{
    m_presenter.reset();
    m_pool.waitForDone();
    // The variable stays set until the pool is idle, so work still finishing finds the same
    // journal folder.
    qunsetenv("LOCALAPPDATA");
}

void TestJVPresenter::runToTheEnd()
{
    m_presenter->startMeasurement();
    // The macro keeps the event loop turning while it waits, so results queued from worker threads
    // can be delivered. Both flags are needed, since a save can still be under way when the run is
    // over.
    QTRY_VERIFY_WITH_TIMEOUT(!m_presenter->busy() && !m_presenter->saving(), 20000);
}

void TestJVPresenter::aResultStaysUnsavedWithItsJournalUntilSaved()
{
    runToTheEnd();
    QVERIFY2(m_view.errors.isEmpty(), qPrintable(m_view.errors.join('\n')));
    QCOMPARE(m_view.curves, QStringList{"1"});
    QVERIFY(m_presenter->unsaved());
    QCOMPARE(m_savedSignals, 1); // the start cleared the mark
    QCOMPARE(m_unsavedSignals, 1);
    // Until it is saved, the result exists on disk just as its journal, and the save folder is
    // empty.
    QCOMPARE(journals().size(), 1);
    QCOMPARE(savedFiles(), QStringList());

    m_presenter->saveData();
    // The save may outlast the call that starts it, so the files and the mark are checked after
    // the wait.
    QTRY_VERIFY_WITH_TIMEOUT(!m_presenter->busy() && !m_presenter->saving(), 20000);
    QVERIFY(!m_presenter->unsaved());
    QCOMPARE(m_savedSignals, 2);
    QCOMPARE(journals(), QStringList());
    QVERIFY2(savedFiles().contains("Device 1 J-V Data.csv"), qPrintable(savedFiles().join(", ")));
}

void TestJVPresenter::anAutomaticSaveLeavesNoJournal()
{
    m_view.panels.set("SAVE", "auto_save", 1);
    runToTheEnd();
    QVERIFY(!m_presenter->unsaved());
    // The result is marked unsaved even with automatic saving, for the time until its files are
    // written.
    QCOMPARE(m_unsavedSignals, 1);
    QCOMPARE(m_savedSignals, 2); // cleared at the start, and again once the files were written
    QCOMPARE(journals(), QStringList());
    QVERIFY2(savedFiles().contains("Device 1 J-V Data.csv"), qPrintable(savedFiles().join(", ")));
}

void TestJVPresenter::anUnsavedResultIsDiscardedOnlyOnTheOperatorsWord()
{
    runToTheEnd();
    // The paths are kept, not just their number, so the check after the refusal shows that the
    // same journal is still there and was not replaced by another.
    const QStringList first = journals();
    QCOMPARE(first.size(), 1);

    m_dialogs.discard = false;
    m_presenter->startMeasurement();
    // One question in all: the first run found nothing unsaved and did not ask.
    QCOMPARE(m_dialogs.asked, QStringList{"There is unsaved data, discard it and start a new measurement?"});
    // A refusal ends the start at once, so there is nothing to wait for here.
    QVERIFY(!m_presenter->busy());
    QVERIFY(m_presenter->unsaved());
    QCOMPARE(journals(), first);

    m_dialogs.discard = true;
    runToTheEnd();
    QCOMPARE(m_dialogs.asked.size(), 2);
    QVERIFY(m_presenter->unsaved()); // the new result
    QCOMPARE(journals().size(), 1);  // the discarded result's journal went with it
}

// The view has no widgets, so a core application is enough; its event loop still serves the waits
// above.
QTEST_GUILESS_MAIN(TestJVPresenter)
#include "tst_jvpresenter.moc"
