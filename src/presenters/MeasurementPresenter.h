#pragma once

#include "core/Records.h"
#include "engines/RecoveredRun.h"
#include "engines/RunJournal.h"
#include "engines/ThreadWorker.h"
#include "presenters/TabPresenter.h"

#include <QSet>

#include <functional>
#include <memory>

class QThread;

// The run control, pixel-change hand-shake and save-after-the-run that the J-V and stabilised
// presenters share; each adds what its tab shows and writes. A result that has not reached its
// files keeps the tab's unsaved mark, whatever ended the run, and its run journal: every reading
// goes to the journal as it is measured, and the journal goes once the files are written or the
// result is discarded. The data file is written on a thread of its own, so a long result never
// holds the window. User-interface thread.
class MeasurementPresenter : public TabPresenter
{
    Q_OBJECT
public:
    ~MeasurementPresenter() override;

    // A save is writing the data file.
    bool saving() const { return m_saveThread != nullptr; }
    // The tab's key, as its journals give it, and its title.
    const QString &tabKey() const { return m_key; }
    const QString &tabName() const { return m_tab; }
    // The number of values a reading of this tab holds in its journal.
    virtual int readingWidth() const = 0;
    // The largest journal a run of the settings could write (bytes): a larger file is not its
    // journal, and is not read.
    qint64 largestJournal(const SettingsRecord &settings) const;
    // Shows a run read back from its journal as the tab's result, keeping the journal with it, and
    // writes its files into directory (the run's own save folder when empty), which with the run's
    // label the tab's save fields then show. An unsaved result is only replaced on the operator's
    // word; false when it was kept (and the journal with its run is left for the next start).
    bool recoverRun(const RecoveredRun &run, std::unique_ptr<RunJournal> journal, const QString &directory);
    // Drops the result on the operator's word (a close with unsaved data), and its journal.
    void discardResult();
    // The journal of the result the tab holds; empty when there is none.
    QString journalPath() const { return m_journal ? m_journal->path() : QString(); }
    // The tab's journal holds all its run measured (the writer ends a little after the run).
    bool journalWritten() const { return m_journal && m_journal->written(); }
    bool unsaved() const override { return m_unsaved; }

public slots:
    void startMeasurement() override;
    void stopMeasurement() override;
    void addCurve(const SweepId &id);
    void saveData();
    void nextPixel(int pixel);
    // The operator's answer to the "Change Pixel" prompt: abort stops the run, else the pixel is
    // connected and the run goes on.
    void pixelSwitchAnswered(bool abort);

protected:
    MeasurementPresenter(PixelRunViewInterface &view, EngineCore &engine, QThreadPool &thread_pool,
                         OperatorDialogs &dialogs, const QString &key, const QString &tab, QObject *parent);

    // What each tab adds.
    // The most readings a run of the settings could take; nothing when its pace sets no bound
    // (readings as fast as the instrument answers).
    virtual std::optional<qint64> mostReadings(const SettingsRecord &settings) const = 0;
    virtual void clearResult() = 0;
    virtual bool resultEmpty() const = 0;
    virtual void resetViewForRun(const SettingsRecord &settings) = 0;
    virtual Worker *makeWorker(const SettingsRecord &settings) = 0;
    // The held light and temperature readings; written with the first save that completes.
    virtual std::optional<ReadoutRecord> &pdTemp() = 0;
    virtual QString dataFileName() const = 0;
    // The data file's columns, sharing the held series (safe to read on any thread).
    virtual CsvFile::SeriesColumns dataColumns() const = 0;
    // A recovered run's readings as the tab's result.
    virtual void takeRecovered(const RecoveredRun &run) = 0;
    // Draws the result (after resetViewForRun) as its run would have.
    virtual void showResult() = 0;
    // The files written after the data file, each through writeOnce; true when all were written.
    virtual bool saveExtraFiles(const SettingsRecord &) { return true; }
    // The names saveExtraFiles may write after the label (" Metrics.csv"), all of which the run's
    // number must leave free.
    virtual QStringList extraFileNames() const { return {}; }
    // What the tab adds to its result's catalogue entry: sweeps, pixels.
    virtual void catalogueResult(CatalogueEntry &) const {}
    // The data file of the result's last save.
    const QString &dataFile() const { return m_written.dataFile; }
    // Writes the result's file of this kind unless a save into the same folder has written it; a
    // retry after a failure writes only what is missing. True when it is written.
    bool writeOnce(const QString &kind, const std::function<bool()> &write);
    virtual QString settingsFileName() const = 0;
    // The settings file's rows from the engine's record of the run; nothing when one is missing.
    virtual std::optional<Rows> settingsRows(const SettingsRecord &run) const = 0;

    // The end of a run: keep the result unsaved, and save it when saving is on and the operator
    // did not stop the run.
    void resultArrived();

    // The settings of the run whose result the tab holds.
    const SettingsRecord &runSettings() const { return m_runSettings; }
    // A run is under way (its save may follow).
    bool runActive() const { return m_runActive; }
    // The index of the sweep or pixel under way in the run's order, -1 before the first.
    int curveUnderWay() const { return m_curvesStarted - 1; }

    PixelRunViewInterface &m_runView;
    bool m_stop = false;

private:
    void runFinished();
    // The run's journal, fed by the worker; a run goes on without one that cannot be made.
    void beginJournal(const SettingsRecord &settings);
    void removeJournal();
    // saveData with the save fields of settings.
    void saveResult(const SettingsRecord &settings);
    bool savePDTempData(const SettingsRecord &settings, const ReadoutRecord &pd_temp);
    // After the data file's thread: the remaining files, then the mark and the messages.
    void dataFileWritten(const SettingsRecord &settings, bool complete, const QString &failure);
    // A new result to save: the tab is marked.
    void markUnsaved();
    // The result's files are all written, or it was deliberately discarded: the mark and the
    // run's journal go.
    void settleResult();
    void forgetWrittenFiles();
    void fileWritten(const QString &path) override;
    // The result's files are all written: its entry goes to the catalogue.
    void catalogue(const SettingsRecord &settings);
    // A save into settings' folder and label begins: files written elsewhere before are written
    // again here, so the run's files are always together.
    void saveGoesTo(const SettingsRecord &settings);

    const QString m_key;
    const QString m_tab;
    SettingsRecord m_runSettings;
    std::unique_ptr<RunJournal> m_journal;
    bool m_journalWhole = true; // false: it was not read whole, and is set aside, never deleted
    bool m_unsaved = false;
    bool m_runActive = false;
    int m_curvesStarted = 0;
    bool m_finishDeferred = false;
    QThread *m_saveThread = nullptr;
    // The held result's files written so far by kind, and where: kept across a failed save, so
    // its retry completes the set.
    struct Written
    {
        QString directory;
        QString device;
        QSet<QString> kinds;
        QStringList paths;
        QString dataFile;
    };
    Written m_written;
    QString m_earlierFolder;   // where a failed save had written some of the files, when not here
    bool m_lightSaved = false; // the light readings go with the first complete save only
    std::optional<QDateTime> m_runEnded;
};
