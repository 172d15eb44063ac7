#pragma once

#include "presenters/JVViewInterface.h"
#include "presenters/ProfileFlows.h"

#include "models/JVModel.h"
#include "util/FileFunctions.h"

#include <QObject>
#include <QThreadPool>

// The logic of the Characterisation tab: starts and stops J-V runs on the shared pool, passes live
// sweeps to the plot and figures to the results box, drives the pixel-change prompt, and writes
// the last run's result to its four files, automatically or on request. User-interface thread.
class JVPresenter : public QObject
{
    Q_OBJECT
public:
    static const QString software;       // "Photrel Legacy"
    static const QString tab;            // "Characterisation"
    static const QString default_profile; // "Last Used"

    JVPresenter(JVViewInterface &view, JVModel &model, QThreadPool &thread_pool, OperatorDialogs &dialogs,
                QObject *parent = nullptr);

    const JVResult &result() const { return m_result; }
    QString config_path() const { return m_profiles.config_path(); }

    // The results box texts of a sweep's figures, in display order.
    static QVector<QPair<QString, QString>> figureTexts(const MetricRecord &metrics);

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
    void plotData(const QVariant &sweep);
    void updateResults(const QString &pixelText, const QVariant &metrics);
    void getResult(const QVariant &result);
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

private:
    // The first failing save-field rule's message, or nothing.
    static std::optional<QString> checkSaveFields(const SettingsRecord &settings);
    // A free, valid path for the file name in the directory, or nothing (the error shown).
    std::optional<QString> freePath(const QString &directory, const QString &fileName);
    void savePDTempData(const SettingsRecord &settings, const ReadoutRecord &pd_temp);
    void saveMetrics(const SettingsRecord &settings);
    void saveMeasurementSettings(const SettingsRecord &settings);

    JVViewInterface &m_view;
    JVModel &m_model;
    QThreadPool &m_pool;
    ProfileFlows m_profiles;
    OperatorDialogs &m_dialogs;
    JVResult m_result;
    bool m_stop = false;
};
