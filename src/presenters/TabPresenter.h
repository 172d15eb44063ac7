#pragma once

#include "presenters/ProfileFlows.h"
#include "presenters/TabViewInterface.h"

#include "models/EngineCore.h"
#include "models/GrowingSeries.h"
#include "util/FileFunctions.h"
#include "util/OperatorDialogs.h"

#include <QObject>
#include <QThreadPool>

#include <optional>

// What every tab's presenter shares: the main window's signals, enabling, addresses, messages, the
// directory chooser, profiles, and the file helpers. User-interface thread.
class TabPresenter : public QObject
{
    Q_OBJECT
public:
    static const QString software;        // "Photrel Legacy"
    static const QString default_profile; // "Last Used"

    using Rows = QVector<QPair<QString, FileFunctions::Cell>>;

    QString config_path() const { return m_profiles.config_path(); }

public slots:
    virtual void startMeasurement() = 0;
    virtual void stopMeasurement();
    void measurementFinished();
    void setEnabled(bool enabled);
    void getDeviceAddresses();
    void setDeviceAddresses(const DeviceAddressMap &addresses);
    void printMessage(const QString &message);
    void printError(const QString &error);
    void updateDirectory(const QString &directory);

    void loadSettings(const QString &profile_name);
    void getProfileName();
    void deleteProfile(const QString &profile_name);
    void findSettingsProfiles(const QString &profile_name = default_profile);

signals:
    void start_signal();
    void finish_signal();
    void refresh_signal();
    void unsaved_signal(); // J-V and stabilised tabs only
    void saved_signal();   // J-V and stabilised tabs only

protected:
    // tab: the profile folder below `software`.
    TabPresenter(TabViewInterface &view, EngineCore &engine, QThreadPool &thread_pool, OperatorDialogs &dialogs,
                 const QString &tab, QObject *parent);

    static std::optional<QString> checkSaveFields(const SettingsRecord &settings);
    // A free, valid path for the name in the directory, or nothing (the check's message shown).
    std::optional<QString> freePath(const QString &directory, const QString &fileName);
    // Writes columns, showing failureMessage on a write failure; true when written.
    bool writeCsv(const FileFunctions::Columns &columns, const QString &path, const QString &failureMessage);
    static FileFunctions::Column numbers(const SeriesView<double> &values);
    // The rows the settings files share: range and sampling rate; the sweep; the device.
    static std::optional<Rows> systemRows(const SettingsRecord &run);
    static std::optional<Rows> sweepRows(const SettingsRecord &run);
    static std::optional<Rows> deviceRows(const SettingsRecord &run);
    // Writes the settings file into <directory>/Settings; rows of nothing means a setting was missing.
    void writeSettingsFile(const SettingsRecord &settings, const QString &fileName, const std::optional<Rows> &rows);

    TabViewInterface &m_view;
    EngineCore &m_engine;
    QThreadPool &m_pool;
    OperatorDialogs &m_dialogs;
    ProfileFlows m_profiles;
};
