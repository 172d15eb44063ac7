#pragma once

#include "presenters/TabPresenter.h"

#include "models/Records.h"
#include "util/ThreadWorker.h"

// The run control, pixel-change hand-shake and save-after-the-run that the J-V and stabilised
// presenters share; each adds what its tab shows and writes. User-interface thread.
class MeasurementPresenter : public TabPresenter
{
    Q_OBJECT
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
    // The light and temperature readings, taken out of the held result (written once only).
    virtual std::optional<ReadoutRecord> takePdTemp() = 0;
    virtual QString dataFileName() const = 0;
    virtual FileFunctions::Columns dataColumns() const = 0;
    virtual void saveExtraFiles(const SettingsRecord &) {}
    virtual QString settingsFileName() const = 0;
    // The settings file's rows from the engine's record of the run; nothing when one is missing.
    virtual std::optional<Rows> settingsRows(const SettingsRecord &run) const = 0;

    // The end of a run: save automatically, or mark the tab unsaved.
    void resultArrived();

    PixelRunViewInterface &m_runView;
    bool m_stop = false;

private:
    void savePDTempData(const SettingsRecord &settings, const ReadoutRecord &pd_temp);
};
