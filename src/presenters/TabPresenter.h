#pragma once

#include "core/GrowingSeries.h"
#include "core/Settings.h"
#include "engines/EngineCore.h"
#include "presenters/OperatorDialogs.h"
#include "presenters/ProfileFlows.h"
#include "presenters/RunProgress.h"
#include "presenters/RunStamp.h"
#include "presenters/TabViewInterface.h"
#include "storage/CatalogueWriter.h"
#include "storage/CsvFile.h"
#include "storage/FileError.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <optional>

// What every tab's presenter shares: the main window's signals, enabling, addresses, messages, the
// directory chooser, profiles, and the file helpers. User-interface thread.
class TabPresenter : public QObject
{
    Q_OBJECT
public:
    static const QString software; // "Photrel Legacy"

    using Rows = QVector<QPair<QString, CsvFile::Cell>>;

    QString config_path() const { return m_profiles.config_path(); }

    // True from the start of a run (or of a save that takes a while) until its finish_signal.
    // The save fields, then the folder itself (exists, writable, a label fit for a file name).
    static std::optional<QString> checkSaveFolder(const SettingsRecord &settings);
    // Why a run of the settings cannot start, said before "Measurement started" and before any
    // instrument traffic: the engine's refusal (channel, address, sweep), then a save folder the
    // run could not write to when it saves.
    std::optional<QString> startProblem(const SettingsRecord &settings) const;
    bool busy() const { return m_busy; }
    // The tab holds a result whose files are not all written (the tab's "*").
    virtual bool unsaved() const { return false; }
    // Ends a run from outside the tab (the window closing, a signal to a headless run): no question,
    // and what was measured is kept as at the end of a run (written when saving is on). The notice
    // is shown when a run was under way.
    void closeMeasurement(const QString &notice);
    // Whether a run's start stores the panels as the tab's "Last Used" profile (a headless run,
    // which is not the operator's, does not).
    void setRemembersLastUsed(bool remembers) { m_remembersLastUsed = remembers; }
    // Where the tab's runs are catalogued as their files are written; none: nowhere.
    void setCatalogue(CatalogueWriter *catalogue) { m_catalogue = catalogue; }

public slots:
    virtual void startMeasurement() = 0;
    // The operator's Abort.
    virtual void stopMeasurement();
    // "Measurement finished", "stopped" (after Abort or a close) or "failed" (after an error
    // was shown during the run or its save).
    void measurementFinished();
    void setEnabled(bool enabled);
    void askForDeviceRefresh();
    void setDeviceAddresses(const DeviceAddressMap &addresses);
    void printMessage(const QString &message);
    void printError(const QString &error);
    // Something the operator should act on that does not fail the run.
    void printWarning(const QString &warning) { m_view.printWarning(warning); }
    // A temperature the board read as the run's files and catalogue keep it: nothing when it is no
    // cell's (the board has no sensor), which is said once while said is false.
    std::optional<double> keptTemperature(double celsius, bool &said);
    void updateDirectory(const QString &directory);

    void loadSettings(const QString &profile_name);
    void saveUnderNewName();
    void deleteProfile(const QString &profile_name);
    void findSettingsProfiles(const QString &profile_name = Settings::kDefaultProfile);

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

    // start_signal when the tab becomes busy, finish_signal when it is idle again. While busy the
    // view shows progress() a few times a second.
    void setBusy(bool busy);
    // A run begins: "Measurement started", and its ending is "finished" until a stop or a
    // failure says otherwise (measurementFinished says which).
    void announceStart();
    // Stores the panels as "Last Used" unless told not to.
    void rememberLastUsed();
    // What the view shows of the run under way; nothing when no run is (a save after it).
    virtual std::optional<RunProgress> progress() const = 0;
    // The run has moved on to another sweep or cycle: shown at once, not at the next tick.
    void progressChanged();

    static std::optional<QString> checkSaveFields(const SettingsRecord &settings);
    // Whether a file is one of the run's, numbered with its files, or stands alone (a lifetime
    // cycle's curves, named by their time).
    enum class Numbering { OfRun, Own };
    // A free, valid path for the name in the directory, or nothing (the check's message shown).
    // A run's file takes the run's number (numberRun) unless another file took it meanwhile.
    std::optional<QString> freePath(const QString &directory, const QString &fileName,
                                    Numbering numbering = Numbering::OfRun);
    // Chooses the number the run's files share: the first free for all of the names (relative to
    // the directory).
    void numberRun(const QString &directory, const QStringList &names);
    // Notes when, where and by what the run now starting is made, for its settings file.
    void stampRun(const SettingsRecord &settings);
    // Writes columns over the file at path, showing failureMessage with the file and the reason on
    // a write failure; true when written.
    bool writeCsv(const CsvFile::Columns &columns, const QString &path, const QString &failureMessage);
    // Writes columns into a new file, at path or the next free number should it be taken by then
    // (never over another file); the path written, or nothing with the failure shown.
    std::optional<QString> writeNewCsv(const CsvFile::Columns &columns, const QString &path,
                                       const QString &failureMessage);
    // The path write gave, or nothing with its FileError shown after failureMessage.
    std::optional<QString> written(const std::function<QString()> &write, const QString &failureMessage);
    // A file the tab wrote through written.
    virtual void fileWritten(const QString &) {}
    // The catalogue's row of the run now stamped, with the tab's key and the save fields of
    // settings, and the text of the settings file last written.
    CatalogueEntry::Run catalogueRun(const QString &tabKey, const SettingsRecord &settings) const;
    // The failure message followed by the file's name and the system's reason.
    void printFileError(const QString &failureMessage, const QString &detail);
    static CsvFile::Column numbers(const SeriesView<double> &values);
    // The rows the settings files share: range and sampling rate; the sweep; the device.
    static std::optional<Rows> systemRows(const SettingsRecord &run);
    static std::optional<Rows> sweepRows(const SettingsRecord &run);
    static std::optional<Rows> deviceRows(const SettingsRecord &run);
    // Writes the settings file into <directory>/Settings, the run's stamp after the rows; rows of
    // nothing means a setting was missing. True when written.
    bool writeSettingsFile(const SettingsRecord &settings, const QString &fileName, const std::optional<Rows> &rows);

    TabViewInterface &m_view;
    EngineCore &m_engine;
    QThreadPool &m_pool;
    OperatorDialogs &m_dialogs;
    ProfileFlows m_profiles;
    RunStamp m_runStamp;
    CatalogueWriter *m_catalogue = nullptr;
    QString m_settingsText; // of the settings file last written

private:
    enum class Ending { Finished, Stopped, Failed };

    void showProgress();

    bool m_busy = false;
    bool m_remembersLastUsed = true;
    Ending m_ending = Ending::Finished;
    DeviceAddressMap m_addresses; // the last found, for the board label of an address
    int m_runNumber = 1;
    QTimer m_progressTimer;
};
