#pragma once

#include "engines/StabilisedModel.h"
#include "presenters/MeasurementPresenter.h"
#include "presenters/RunFileNames.h"
#include "presenters/StabilisedViewInterface.h"

#include <QElapsedTimer>

// The logic of the Stabilised Current tab: runs on the shared pool, each pixel's current density
// (or, tracking its maximum power point, its power density) over time to the plot, and the last
// run's data, light and settings files, with the tracked pixels' stabilised efficiency.
class StabilisedPresenter : public MeasurementPresenter
{
    Q_OBJECT
public:
    static const QString key; // "stabilised": names the tab on the command line and in run journals, never changes
    static const QString tab; // "Stabilised Current", its title

    StabilisedPresenter(StabilisedViewInterface &view, StabilisedModel &model, QThreadPool &thread_pool,
                        OperatorDialogs &dialogs, QObject *parent = nullptr);

    const StabilisedResult &result() const { return m_result; }
    int readingWidth() const override { return 3; } // T, V, J

public slots:
    void plotData(const QVariant &record);
    void getResult(const QVariant &result);

protected:
    std::optional<qint64> mostReadings(const SettingsRecord &settings) const override;
    void clearResult() override { m_result = StabilisedResult(); }
    bool resultEmpty() const override
    {
        return (!m_result.pd_temp || m_result.pd_temp->empty()) && m_result.pixels.isEmpty();
    }
    void resetViewForRun(const SettingsRecord &settings) override;
    Worker *makeWorker(const SettingsRecord &settings) override;
    void takeRecovered(const RecoveredRun &run) override;
    void showResult() override;
    std::optional<ReadoutRecord> &pdTemp() override { return m_result.pd_temp; }
    QString dataFileName() const override { return RunFileNames::kStabilisedData; }
    CsvFile::SeriesColumns dataColumns() const override;
    QString settingsFileName() const override { return RunFileNames::kStabilisedSettings; }
    std::optional<Rows> settingsRows(const SettingsRecord &run) const override;
    std::optional<RunProgress> progress() const override;

private:
    static bool tracking(const SettingsRecord &settings);
    // A pixel is about to start: the last one's stabilised output is final.
    void pixelStarting();
    // The stabilised outputs of the result's tracked pixels not shown yet, in the message box.
    void reportOutputs();
    void showOutput(int pixel, const StabilisedRecord &record);
    // The run's illumination, W/cm2.
    double illumination() const;
    double driftLimit() const; // %/min
    bool saveOutputs(const SettingsRecord &settings);
    bool saveExtraFiles(const SettingsRecord &settings) override;
    void catalogueResult(CatalogueEntry &entry) const override;
    QStringList extraFileNames() const override;

    StabilisedViewInterface &m_stabilisedView;
    StabilisedModel &m_model;
    StabilisedResult m_result;
    // The run under way: its pixels, how long each is held (s), and the latest reading's time on
    // the pixel's clock with when it arrived, so the time held runs on between readings.
    QList<int> m_pixels;
    double m_pixelDuration = 0;
    int m_readingPixel = -1;
    double m_readingTime = 0;
    QElapsedTimer m_sinceReading;
    // The pixel under way's series so far, and how many pixels have had their output shown.
    StabilisedRecord m_latest;
    int m_outputsShown = 0;
};
