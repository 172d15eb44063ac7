#pragma once

#include "presenters/ProfileFlows.h"
#include "presenters/TabViewInterface.h"

#include "models/EngineCore.h"
#include "models/Records.h"
#include "util/FileFunctions.h"
#include "util/OperatorDialogs.h"
#include "util/ThreadWorker.h"

#include <QObject>
#include <QThreadPool>

#include <optional>

// The run control, pixel-change hand-shake, saving and profiles that the J-V and stabilised
// presenters share; each adds what its tab shows and writes. User-interface thread.
class MeasurementPresenter : public QObject
{
    Q_OBJECT
public:
    static const QString software;        // "Photrel Legacy"
    static const QString default_profile; // "Last Used"

    QString config_path() const { return m_profiles.config_path(); }

public slots:
    void startMeasurement();
    void stopMeasurement();
    void measurementFinished();
    void setEnabled(bool enabled);
    void getDeviceAddresses();
    void setDeviceAddresses(const DeviceAddressMap &addresses);
    void printMessage(const QString &message);
    void printError(const QString &error);
    void addCurve(const QString &pixelText);
    void updateDirectory(const QString &directory);
    void saveData();
    void nextPixel(int pixel);
    void nextPixelClicked();

    void loadSettings(const QString &profile_name);
    void getProfileName();
    void deleteProfile(const QString &profile_name);
    void findSettingsProfiles(const QString &profile_name = default_profile);

signals:
    void start_signal();
    void finish_signal();
    void refresh_signal();
    void unsaved_signal();
    void saved_signal();

protected:
    // tab: the profile folder below `software` ("Characterisation", "Stabilised Current").
    MeasurementPresenter(TabViewInterface &view, EngineCore &engine, QThreadPool &thread_pool,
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
    // The settings file's (header, value) rows from the engine's record of the run; nothing when a
    // setting is missing.
    virtual std::optional<QVector<QPair<QString, FileFunctions::Cell>>> settingsRows(const SettingsRecord &run) const = 0;

    // The end of a run: save automatically, or mark the tab unsaved.
    void resultArrived();
    // A free, valid path for the name in the directory, or nothing (the check's message shown).
    std::optional<QString> freePath(const QString &directory, const QString &fileName);
    // Writes columns, showing failureMessage on a write failure; true when written.
    bool writeCsv(const FileFunctions::Columns &columns, const QString &path, const QString &failureMessage);
    static std::optional<QString> checkSaveFields(const SettingsRecord &settings);
    static FileFunctions::Column numbers(const SeriesView<double> &values);
    // Rows shared by both settings files: range, sampling rate; and the device rows.
    static std::optional<QVector<QPair<QString, FileFunctions::Cell>>> systemRows(const SettingsRecord &run);
    static std::optional<QVector<QPair<QString, FileFunctions::Cell>>> deviceRows(const SettingsRecord &run);

    TabViewInterface &m_view;
    EngineCore &m_engine;
    QThreadPool &m_pool;
    OperatorDialogs &m_dialogs;
    ProfileFlows m_profiles;
    bool m_stop = false;

private:
    void savePDTempData(const SettingsRecord &settings, const ReadoutRecord &pd_temp);
    void saveMeasurementSettings(const SettingsRecord &settings);
};
