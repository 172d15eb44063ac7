#pragma once

#include "engines/LifetimeModel.h"
#include "engines/T80Tracker.h"
#include "presenters/LifetimeViewInterface.h"
#include "presenters/TabPresenter.h"

#include <QElapsedTimer>

// The logic of the Lifetime tab: runs on the shared pool, the sweep under way to the small J-V
// plot, each completed cycle to the traces, each sweep's T80 once reached, and, when saving during
// the measurement, the run's files written as it goes (one row per cycle per file, synced; one
// curve file per cycle; the T80 summary rewritten whole).
class LifePresenter : public TabPresenter
{
    Q_OBJECT
public:
    static const QString key; // "lifetime": names the tab on the command line and in run journals, never changes
    static const QString tab; // "Lifetime", its title

    LifePresenter(LifetimeViewInterface &view, LifetimeModel &model, QThreadPool &thread_pool, OperatorDialogs &dialogs,
                  QObject *parent = nullptr);

public slots:
    void startMeasurement() override;
    // Asks first while a run is under way: lifetime runs last days.
    void stopMeasurement() override;
    void plotJVData(const SweepId &id, const QVariant &sweep);
    void getData(const QVariant &cycle);

protected:
    std::optional<RunProgress> progress() const override;
    void fileWritten(const QString &path) override;

private:
    bool createDataFiles(const SettingsRecord &settings);
    // The path used for a new file holding only the header row, or nothing (the error shown).
    std::optional<QString> checkPathSaveInitial(const QString &directory, const QString &fileName,
                                                const QStringList &headers);
    void savePDTempData(const LifetimeReadout &stats);
    void saveMetricData(const CycleRecord &cycle);
    void saveJVData(const CycleRecord &cycle);
    // A row per sweep of the cycle with its diode fit.
    void saveDiodeFits(const CycleRecord &cycle);
    // Each sweep's T80 and TS80 so far, rewritten whole after every cycle.
    void saveT80();
    // T80 and TS80 from the cycle's figures; says so when a sweep reaches one or is left out.
    void followT80(const CycleRecord &cycle);
    void appendRow(const QString &path, const CsvFile::Columns &row);
    // The run's catalogue entry: its start with its files (no cycle), a cycle's sweeps, or its end;
    // each with the T80 summary as it stands.
    void catalogue(const CycleRecord *cycle, bool ended);

    LifetimeViewInterface &m_lifeView;
    LifetimeModel &m_model;
    bool m_autoSave = true;
    bool m_holdColumns = false; // the pixel files carry the tracked hold
    QStringList m_filePaths;
    QString m_pdTempPath;
    QString m_t80Path;
    QString m_fitPath;
    SettingsRecord m_settings; // of the run under way
    QStringList m_runFiles;    // its files, the curve files of its cycles aside
    // The cycle under way's curve file and light reading, for its catalogue entry.
    std::optional<QString> m_cycleCurveFile;
    std::optional<CatalogueEntry::Readout> m_cycleReadout;
    int m_readoutsSaved = 0;          // rows of the run's light file
    bool m_saidNoTemperature = false; // that the board read none this run
    bool m_creatingFiles = false;
    T80Tracker m_t80;
    RunProgress::Cycles m_cycles;
    QElapsedTimer m_runClock;
};
