#pragma once

#include "presenters/TabPresenter.h"

#include "models/Records.h"
#include "util/ThreadWorker.h"

class QThread;

// The run control, pixel-change hand-shake and save-after-the-run that the J-V and stabilised
// presenters share; each adds what its tab shows and writes. A result that has not reached its
// files keeps the tab's unsaved mark, whatever ended the run. The data file is written on a
// thread of its own, so a long result never holds the window. User-interface thread.
class MeasurementPresenter : public TabPresenter
{
    Q_OBJECT
public:
    ~MeasurementPresenter() override;

    // A save is writing the data file.
    bool saving() const { return m_saveThread != nullptr; }

public slots:
    void startMeasurement() override;
    void stopMeasurement() override;
    void addCurve(const QString &pixelText);
    void saveData();
    void nextPixel(int pixel);
    void nextPixelClicked();

protected:
    MeasurementPresenter(PixelRunViewInterface &view, EngineCore &engine, QThreadPool &thread_pool,
                         OperatorDialogs &dialogs, const QString &tab, QObject *parent);

    // What each tab adds.
    virtual void clearResult() = 0;
    virtual bool resultEmpty() const = 0;
    virtual void resetViewForRun(const SettingsRecord &settings) = 0;
    virtual Worker *makeWorker(const SettingsRecord &settings) = 0;
    // The held light and temperature readings; written with the first save that succeeds in it.
    virtual std::optional<ReadoutRecord> &pdTemp() = 0;
    virtual QString dataFileName() const = 0;
    // The data file's columns, sharing the held series (safe to read on any thread).
    virtual FileFunctions::SeriesColumns dataColumns() const = 0;
    // The files written after the data file; true when all were written.
    virtual bool saveExtraFiles(const SettingsRecord &) { return true; }
    virtual QString settingsFileName() const = 0;
    // The settings file's rows from the engine's record of the run; nothing when one is missing.
    virtual std::optional<Rows> settingsRows(const SettingsRecord &run) const = 0;

    // The end of a run: keep the result unsaved, and save it when saving is on and the operator
    // did not stop the run.
    void resultArrived();

    // A run is under way (its save may follow).
    bool runActive() const { return m_runActive; }
    // The index of the sweep or pixel under way in the run's order, -1 before the first.
    int curveUnderWay() const { return m_curvesStarted - 1; }

    PixelRunViewInterface &m_runView;
    bool m_stop = false;

private:
    void runFinished();
    bool savePDTempData(const SettingsRecord &settings, const ReadoutRecord &pd_temp);
    // After the data file's thread: the remaining files, then the mark and the messages.
    void dataFileWritten(const SettingsRecord &settings, bool complete, const QString &failure);
    void setUnsaved(bool unsaved);

    bool m_unsaved = false;
    bool m_runActive = false;
    int m_curvesStarted = 0;
    bool m_finishDeferred = false;
    QThread *m_saveThread = nullptr;
};
