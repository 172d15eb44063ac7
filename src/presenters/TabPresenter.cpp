/*
 * Holds what the measurement tabs share: the busy state and its progress display, how a run ended,
 * messages, checks before a start, and the writing of files. A run's ending starts as Finished in
 * announceStart, is changed by a stop or an error while the tab is busy, and is read once in
 * measurementFinished. For the files, stampRun and numberRun come first, as writeSettingsFile uses
 * the stamp and the number; catalogueRun comes last, as it takes the stamp and the settings text
 * kept by then. File errors end up in printError and so mark a busy run as failed.
 */
#include "presenters/TabPresenter.h"

#include "core/FilePathCheck.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "engines/SensorReadout.h"
#include "presenters/RunFileNames.h"
#include "storage/SettingsFileRows.h"

#include <QDir>

#include <filesystem>
#include <system_error>

using CsvFile::Cell;
using CsvFile::Column;
using CsvFile::Columns;

const QString TabPresenter::software = QStringLiteral("Photrel Legacy");

namespace {

const QString kErrorSavingSettings = QStringLiteral("Error saving settings");

// Entries are written "SECTION/key" and split at the first slash: "SYSTEM/osr" asks for the key
// osr in SYSTEM.
bool hasAll(const SettingsRecord &run, const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (!run.contains(entry.section('/', 0, 0), entry.section('/', 1)))
            return false;
    }
    return true;
}

} // namespace

TabPresenter::TabPresenter(TabViewInterface &view, EngineCore &engine, QThreadPool &thread_pool,
                           OperatorDialogs &dialogs, const QString &tab, QObject *parent)
    : QObject(parent), m_view(view), m_engine(engine), m_pool(thread_pool), m_dialogs(dialogs),
      m_profiles(view, dialogs, software + QLatin1Char('/') + tab)
{
    m_profiles.findSettingsProfiles();
    // In milliseconds: four times a second, so that times counted in seconds move on smoothly even
    // when no new data comes.
    m_progressTimer.setInterval(250);
    connect(&m_progressTimer, &QTimer::timeout, this, &TabPresenter::showProgress);
}

// Only a run that would have finished becomes a stopped one; one that has already failed keeps
// that ending. The engine is told to stop even when the tab is not busy.
void TabPresenter::stopMeasurement()
{
    if (m_busy && m_ending == Ending::Finished)
        m_ending = Ending::Stopped;
    m_engine.setStop();
}

void TabPresenter::closeMeasurement(const QString &notice)
{
    if (m_busy)
        m_view.printMessage(notice);
    // The class is named so that this stop runs whatever a derived class puts in its place.
    TabPresenter::stopMeasurement();
}

// Without this reset the run would be announced with the ending of the one before it.
void TabPresenter::announceStart()
{
    m_ending = Ending::Finished;
    m_view.printMessage(QStringLiteral("Measurement started"));
}

void TabPresenter::rememberLastUsed()
{
    if (m_remembersLastUsed)
        m_profiles.saveSettings(Settings::kDefaultProfile);
}

// A call that changes nothing is ignored, so each start_signal is matched by one finish_signal and
// the timer is not restarted midway.
void TabPresenter::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        // The timer first fires after a full interval, so the progress is also shown at once.
        m_progressTimer.start();
        showProgress();
        emit start_signal();
    } else {
        m_progressTimer.stop();
        m_view.clearProgress();
        emit finish_signal();
    }
}

void TabPresenter::progressChanged()
{
    // An update that comes after the run has ended must not bring back the progress just cleared.
    if (m_busy)
        showProgress();
}

void TabPresenter::showProgress()
{
    if (const auto shown = progress())
        m_view.showProgress(shown->text, shown->fraction);
    else
        m_view.clearProgress();
}

// The tab leaves the busy state first, so finish_signal goes out before the closing message. What
// is connected to it directly may still print, but an error printed then no longer changes the
// ending.
void TabPresenter::measurementFinished()
{
    setBusy(false);
    switch (m_ending) {
    case Ending::Finished: m_view.printMessage(QStringLiteral("Measurement finished")); break;
    case Ending::Stopped: m_view.printMessage(QStringLiteral("Measurement stopped")); break;
    case Ending::Failed: m_view.printMessage(QStringLiteral("Measurement failed")); break;
    }
}

void TabPresenter::setEnabled(bool enabled) { m_view.enableUI(enabled); }

void TabPresenter::askForDeviceRefresh() { emit refresh_signal(); }

void TabPresenter::setDeviceAddresses(const DeviceAddressMap &addresses)
{
    m_addresses = addresses;
    m_view.setAddresses(addresses);
    if (addresses.isEmpty())
        m_view.printMessage(QStringLiteral("No instrument found: connect one and press refresh, or type its address"));
}

// Passes on a plausible cell temperature and turns any other into nothing. The caller keeps said,
// so the message appears once for as long as the caller leaves it set, however many readings are
// bad.
std::optional<double> TabPresenter::keptTemperature(double celsius, bool &said)
{
    if (SensorReadout::isCellTemperature(celsius))
        return celsius;
    if (!said)
        printMessage(QStringLiteral("The switch board read no temperature (%1 °C): the light file's temperatures "
                                    "are left empty")
                         .arg(celsius, 0, 'f', 2));
    said = true;
    return std::nullopt;
}

void TabPresenter::printMessage(const QString &message)
{
    // The engines say a lost link as a message; it is the run's failure.
    if (message == EngineCore::kCommunicationError)
        printError(message);
    else
        m_view.printMessage(message);
}

// An error during a run makes it a failed one, even after a stop was asked for. With no run under
// way it is only printed.
void TabPresenter::printError(const QString &error)
{
    if (m_busy)
        m_ending = Ending::Failed;
    m_view.printError(error);
}

void TabPresenter::updateDirectory(const QString &directory)
{
    const QString chosen = m_dialogs.chooseDirectory(directory);
    // An empty choice leaves the directory in the view as it was.
    if (!chosen.isEmpty())
        m_view.setDirectory(chosen);
}

void TabPresenter::loadSettings(const QString &profile_name) { m_profiles.loadSettings(profile_name); }

void TabPresenter::saveUnderNewName() { m_profiles.saveUnderNewName(); }

void TabPresenter::deleteProfile(const QString &profile_name) { m_profiles.deleteProfile(profile_name); }

void TabPresenter::findSettingsProfiles(const QString &profile_name) { m_profiles.findSettingsProfiles(profile_name); }

std::optional<QString> TabPresenter::checkSaveFields(const SettingsRecord &settings)
{
    const Settings::Save save = Settings::Save::of(settings);
    const bool noDirectory = save.directory.isEmpty();
    const bool noDevice = save.device.isEmpty();
    // Both missing is tested first, so the operator learns of the two at once.
    if (noDirectory && noDevice)
        return QStringLiteral("No save directory or device label entered");
    if (noDirectory)
        return QStringLiteral("No save directory entered");
    if (noDevice)
        return QStringLiteral("No device label entered");
    return std::nullopt;
}

// Goes from the simplest check to the most telling: both fields filled, then the label's form,
// then the folder and label together. The first problem found is the one returned.
std::optional<QString> TabPresenter::checkSaveFolder(const SettingsRecord &settings)
{
    if (const auto problem = checkSaveFields(settings))
        return problem;
    const Settings::Save save = Settings::Save::of(settings);
    if (const auto problem = FilePathCheck::labelProblem(save.device))
        return QStringLiteral("Device label not valid: ") + *problem;
    const auto [valid, message] = FilePathCheck::validSaveCheck(save.directory, save.device);
    if (!valid)
        return message;
    return std::nullopt;
}

std::optional<QString> TabPresenter::startProblem(const SettingsRecord &settings) const
{
    if (const auto problem = m_engine.settingsProblem(settings))
        return problem;
    // The folder matters at the start only when the run will save itself; otherwise it may still
    // be chosen afterwards.
    if (Settings::Save::of(settings).auto_save)
        return checkSaveFolder(settings);
    return std::nullopt;
}

// One number is found for all the names together, so that the run's files can share it. It must be
// set before freePath is asked for a path numbered with the run.
void TabPresenter::numberRun(const QString &directory, const QStringList &names)
{
    m_runNumber = FilePathCheck::freeRunNumber(directory, names);
}

void TabPresenter::stampRun(const SettingsRecord &settings)
{
    const QString address = Settings::System::of(settings).address;
    m_runStamp = RunStamp::now(address, m_addresses.label(address));
}

// Gives a path that passes the checks, or prints the reason and gives nothing, so callers need not
// report it again. The numbering starts from the run's number, or from 1 for a file that does not
// follow the run.
std::optional<QString> TabPresenter::freePath(const QString &directory, const QString &fileName, Numbering numbering)
{
    const QString path =
        FilePathCheck::freeRunPath(QDir(directory).filePath(fileName), numbering == Numbering::OfRun ? m_runNumber : 1);
    const auto [valid, message] = FilePathCheck::validFullPathCheck(path);
    if (!valid) {
        printError(message);
        return std::nullopt;
    }
    return path;
}

bool TabPresenter::writeCsv(const Columns &columns, const QString &path, const QString &failureMessage)
{
    return written(
               [&] {
                   CsvFile::saveToCsv(columns, path);
                   return path;
               },
               failureMessage)
        .has_value();
}

// The path returned is the one saveToNewCsv gives back, so callers should go by it and not by the
// one they passed in.
std::optional<QString> TabPresenter::writeNewCsv(const Columns &columns, const QString &path,
                                                 const QString &failureMessage)
{
    return written([&] { return CsvFile::saveToNewCsv(columns, path); }, failureMessage);
}

// The one place where a failed write is handled: the full error goes to the log, its detail to the
// operator, and the caller gets nothing. Only FileError is caught; any other exception passes
// through.
std::optional<QString> TabPresenter::written(const std::function<QString()> &write, const QString &failureMessage)
{
    try {
        const QString path = write();
        // Reached only when the write did not throw, so a file that failed is not reported as
        // written.
        fileWritten(path);
        return path;
    } catch (const FileError &error) {
        rootLog().warning(QString::fromUtf8(error.what()));
        printFileError(failureMessage, error.detail());
        return std::nullopt;
    }
}

void TabPresenter::printFileError(const QString &failureMessage, const QString &detail)
{
    // "Error saving settings." is followed by a space and the detail, "Error saving data" by a
    // colon first.
    const QString joint = failureMessage.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(": ");
    printError(failureMessage + joint + detail);
}

Column TabPresenter::numbers(const SeriesView<double> &values)
{
    Column column;
    column.reserve(int(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        column << values[i];
    return column;
}

// Writes two columns, headings and values, with the stamp's rows last. False means that nothing
// was written and that the reason has been printed.
bool TabPresenter::writeSettingsFile(const SettingsRecord &settings, const QString &fileName,
                                     const std::optional<Rows> &rows)
{
    const Settings::Save save = Settings::Save::of(settings);
    QDir directory(save.directory);
    if (!directory.exists(RunFileNames::kSettingsFolder)) {
        std::error_code error;
        // With an error_code this does not throw, and it gives a reason to show. A folder made by
        // another program since the check above is no error, so the save goes on.
        std::filesystem::create_directory(
            QFile::encodeName(directory.filePath(RunFileNames::kSettingsFolder)).toStdString(), error);
        if (error) {
            printFileError(kErrorSavingSettings,
                           QStringLiteral("Settings: ") + QString::fromStdString(error.message()));
            return false;
        }
    }
    const auto path = freePath(directory.filePath(RunFileNames::kSettingsFolder), save.device + fileName);
    if (!path)
        return false;
    // The caller found entries missing from the run's settings; an incomplete file is not written.
    if (!rows) {
        printError(kErrorSavingSettings);
        return false;
    }
    Column headers;
    Column values;
    for (const auto &[header, value] : *rows + m_runStamp.rows()) {
        headers << header;
        values << value;
    }
    // Kept before the write, so the catalogue entry can have the settings even when the file
    // cannot be saved.
    m_settingsText = QString::fromLocal8Bit(CsvFile::csvText({headers, values}));
    return writeNewCsv({headers, values}, *path, QStringLiteral("Error saving settings.")).has_value();
}

// Needs stampRun and writeSettingsFile to have run for this measurement; before that the stamp and
// the settings text are empty or those of an earlier run.
CatalogueEntry::Run TabPresenter::catalogueRun(const QString &tabKey, const SettingsRecord &settings) const
{
    const Settings::Save save = Settings::Save::of(settings);
    CatalogueEntry::Run run;
    run.id = m_runStamp.run_id;
    run.tab = tabKey;
    run.host = m_runStamp.host;
    run.started = m_runStamp.started;
    run.program = m_runStamp.version;
    run.address = m_runStamp.address;
    run.board = m_runStamp.board;
    run.label = save.device;
    run.folder = QDir(save.directory).absolutePath(); // a relative folder means nothing to another station
    run.settings = m_settingsText;
    run.describeFromSettings();
    return run;
}

// Like the two functions below, checks that the entries are there before reading them, and gives
// nothing if one is missing.
std::optional<TabPresenter::Rows> TabPresenter::systemRows(const SettingsRecord &run)
{
    if (!hasAll(run, {"SYSTEM/i_range", "SYSTEM/osr"}))
        return std::nullopt;
    const Settings::System system = Settings::System::of(run);
    return Rows{{QStringLiteral("Current Range"), static_cast<long long>(system.i_range)},
                {QStringLiteral("Sampling Rate"), static_cast<long long>(system.samplingRate())}};
}

std::optional<TabPresenter::Rows> TabPresenter::sweepRows(const SettingsRecord &run)
{
    if (!hasAll(run, {"JV/start_v", "JV/end_v", "JV/inc_v", "JV/settle_time", "JV/illumination", "JV/hysteresis"}))
        return std::nullopt;
    const Settings::Sweep sweep = Settings::Sweep::of(run);
    return Rows{
        {QStringLiteral("Start Voltage (V)"), sweep.start_v},  {QStringLiteral("End Voltage (V)"), sweep.end_v},
        {SettingsFileRows::kVoltageIncrement, sweep.inc_v},    {SettingsFileRows::kSettleTime, sweep.settle_time},
        {SettingsFileRows::kIllumination, sweep.illumination}, {QStringLiteral("Hysteresis I-V"), sweep.hysteresis},
    };
}

std::optional<TabPresenter::Rows> TabPresenter::deviceRows(const SettingsRecord &run)
{
    if (!hasAll(run, {"DEVICE/switching", "DEVICE/pixel_list", "DEVICE/pixel_area", "DEVICE/inverted"}))
        return std::nullopt;
    const Settings::Device device = Settings::Device::of(run);
    // Written as a bracketed list: pixels 1, 2 and 4 give "[1, 2, 4]", and none gives "[]".
    QStringList pixels;
    for (int pixel : device.pixel_list)
        pixels << QString::number(pixel);
    return Rows{
        {QStringLiteral("Pixel Switching"), device.manual ? QStringLiteral("Manual") : QStringLiteral("Automated")},
        {QStringLiteral("Pixels to Measure"), QLatin1Char('[') + pixels.join(QStringLiteral(", ")) + QLatin1Char(']')},
        {SettingsFileRows::kPixelArea, device.pixel_area},
        {QStringLiteral("Inverted Device"), device.inverted},
    };
}
