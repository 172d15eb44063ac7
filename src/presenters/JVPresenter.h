#pragma once

#include "engines/JVModel.h"
#include "presenters/JVViewInterface.h"
#include "presenters/MeasurementPresenter.h"
#include "presenters/RunFileNames.h"

// The logic of the Characterisation tab: J-V runs on the shared pool, live sweeps to the plot,
// figures to the results box, and the last run's data, metrics, light and settings files.
class JVPresenter : public MeasurementPresenter
{
    Q_OBJECT
public:
    static const QString key; // "jv": names the tab on the command line and in run journals, never changes
    static const QString tab; // "Characterisation", its title

    JVPresenter(JVViewInterface &view, JVModel &model, QThreadPool &thread_pool, OperatorDialogs &dialogs,
                QObject *parent = nullptr);

    const JVResult &result() const { return m_result; }
    int readingWidth() const override { return 2; } // V, J

    // The results box texts of a sweep's figures, in display order.
    static QVector<QPair<QString, QString>> figureTexts(const MetricRecord &metrics);

public slots:
    void plotData(const QVariant &sweep);
    // A sweep's figures, then its diode fit: its block in the results box once it has both.
    void updateResults(const SweepId &id, const QVariant &metrics);
    void updateFit(const SweepId &id, const QVariant &fit);
    void getResult(const QVariant &result);
    // Every sweep's figures shown so far, as a table on the clipboard.
    void copyFigures();

protected:
    std::optional<qint64> mostReadings(const SettingsRecord &settings) const override;
    void clearResult() override { m_result = JVResult(); }
    void catalogueResult(CatalogueEntry &entry) const override;
    bool resultEmpty() const override
    {
        return (!m_result.pd_temp || m_result.pd_temp->empty()) && m_result.sweeps.isEmpty();
    }
    void resetViewForRun(const SettingsRecord &settings) override;
    Worker *makeWorker(const SettingsRecord &settings) override;
    void takeRecovered(const RecoveredRun &run) override;
    void showResult() override;
    std::optional<ReadoutRecord> &pdTemp() override { return m_result.pd_temp; }
    QString dataFileName() const override { return RunFileNames::kJVData; }
    CsvFile::SeriesColumns dataColumns() const override;
    bool saveExtraFiles(const SettingsRecord &settings) override;
    QStringList extraFileNames() const override;
    QString settingsFileName() const override { return RunFileNames::kJVSettings; }
    std::optional<Rows> settingsRows(const SettingsRecord &run) const override;
    std::optional<RunProgress> progress() const override;

private:
    using SweepFigures = QVector<QPair<SweepId, MetricRecord>>;
    using SweepFits = QVector<QPair<SweepId, DiodeFitRecord>>;

    // One row per sweep with figures; a sweep cut short has none and is left out.
    bool saveMetrics(const SettingsRecord &settings);
    // With hysteresis, each pixel's forward and reverse PCE and their hysteresis index, in a file
    // of its own (the metrics file's columns stay as they are).
    bool saveHysteresis(const SettingsRecord &settings);
    // Each finished sweep's diode fit, a row per sweep.
    bool saveDiodeFits(const SettingsRecord &settings);
    // The sweep's block in the results box: its figures, hysteresis index and diode fit when it has one.
    void showFigures(const SweepId &id, const MetricRecord &metrics, const std::optional<DiodeFitRecord> &fit);
    // The figures of the result's finished sweeps; a cut sweep's points are in the data file only.
    SweepFigures finishedFigures() const;
    struct Hysteresis
    {
        double pceForward;
        double pceReverse;
        double index; // not a number when it cannot be had
    };
    // A reverse sweep's pixel's PCEs both ways and its hysteresis index, from the figures so far;
    // nothing for a forward sweep or without both.
    static std::optional<Hysteresis> hysteresisOf(const SweepFigures &figures, const SweepId &reverseSweep);
    // The metrics file's table: a header row, then a row per sweep, in the stored units.
    static CsvFile::Columns metricsColumns(const SweepFigures &figures);
    // The figures as the screen shows them, for the clipboard: display units and decimals, with
    // the hysteresis index of each reverse sweep.
    static CsvFile::Columns screenColumns(const SweepFigures &figures, const SweepFits &fits);

    JVViewInterface &m_jvView;
    JVModel &m_model;
    JVResult m_result;
    SweepFigures m_figures; // as shown in the results box
    SweepFits m_fits;
    // The run under way: its sweeps in order, steps per sweep, and the steps measured of the sweep
    // that last sent a point (a new sweep has none until its first point).
    QVector<SweepId> m_sweeps;
    int m_steps = 0;
    int m_stepsDone = 0;
    int m_stepsSweep = -1;
};
