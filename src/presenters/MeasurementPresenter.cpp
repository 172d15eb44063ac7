#include "presenters/MeasurementPresenter.h"

#include "util/FilePathCheck.h"

#include <QDir>

using FileFunctions::Cell;
using FileFunctions::Column;
using FileFunctions::Columns;

const QString MeasurementPresenter::software = QStringLiteral("Photrel Legacy");
const QString MeasurementPresenter::default_profile = QStringLiteral("Last Used");

namespace {

const QString kSave = QStringLiteral("SAVE");
const QString kErrorSavingData = QStringLiteral("Error saving data");
const QString kErrorSavingSettings = QStringLiteral("Error saving settings");

using Rows = QVector<QPair<QString, Cell>>;

QString directoryOf(const SettingsRecord &settings) { return settings.toText(kSave, QStringLiteral("directory")); }
QString deviceOf(const SettingsRecord &settings) { return settings.toText(kSave, QStringLiteral("device")); }

bool hasAll(const SettingsRecord &run, const QStringList &entries)
{
    for (const QString &entry : entries) {
        if (!run.contains(entry.section('/', 0, 0), entry.section('/', 1)))
            return false;
    }
    return true;
}

} // namespace

MeasurementPresenter::MeasurementPresenter(TabViewInterface &view, EngineCore &engine, QThreadPool &thread_pool,
                                           OperatorDialogs &dialogs, const QString &tab, QObject *parent)
    : QObject(parent), m_view(view), m_engine(engine), m_pool(thread_pool), m_dialogs(dialogs),
      m_profiles(view, dialogs, software + QLatin1Char('/') + tab)
{
    m_profiles.findSettingsProfiles();
}

void MeasurementPresenter::startMeasurement()
{
    clearResult();
    m_stop = false;
    emit saved_signal();
    emit start_signal();
    const SettingsRecord settings = m_view.getSettings();
    if (settings.toInt(kSave, QStringLiteral("auto_save")) != 0) {
        if (const auto problem = checkSaveFields(settings)) {
            m_view.printError(*problem);
            emit finish_signal();
            return;
        }
    }
    resetViewForRun(settings);
    m_profiles.saveSettings(default_profile);

    Worker *worker = makeWorker(settings);
    WorkerSignals *signalSet = worker->workerSignals();
    connect(signalSet, &WorkerSignals::switch_, this, &MeasurementPresenter::nextPixel);
    connect(signalSet, &WorkerSignals::message, this, &MeasurementPresenter::printMessage);
    connect(signalSet, &WorkerSignals::error, this, &MeasurementPresenter::printError);
    connect(signalSet, &WorkerSignals::next_signal, this, &MeasurementPresenter::addCurve);
    connect(signalSet, &WorkerSignals::finished, this, &MeasurementPresenter::measurementFinished);
    m_view.printMessage(QStringLiteral("Measurement started"));
    m_pool.start(worker);
}

void MeasurementPresenter::stopMeasurement()
{
    m_stop = true;
    m_engine.setStop();
}

void MeasurementPresenter::measurementFinished()
{
    emit finish_signal();
    m_view.printMessage(QStringLiteral("Measurement finished"));
}

void MeasurementPresenter::setEnabled(bool enabled) { m_view.enableUI(enabled); }

void MeasurementPresenter::getDeviceAddresses() { emit refresh_signal(); }

void MeasurementPresenter::setDeviceAddresses(const DeviceAddressMap &addresses) { m_view.setAddresses(addresses); }

void MeasurementPresenter::printMessage(const QString &message) { m_view.printMessage(message); }

void MeasurementPresenter::printError(const QString &error) { m_view.printError(error); }

void MeasurementPresenter::addCurve(const QString &pixelText) { m_view.addCurve(pixelText); }

void MeasurementPresenter::resultArrived()
{
    const bool autoSave = m_view.getSettings().toInt(kSave, QStringLiteral("auto_save")) != 0;
    if (autoSave && !m_stop)
        saveData();
    else if (!autoSave && !resultEmpty())
        emit unsaved_signal();
}

void MeasurementPresenter::updateDirectory(const QString &directory)
{
    const QString chosen = m_dialogs.chooseDirectory(directory);
    if (!chosen.isEmpty())
        m_view.setDirectory(chosen);
}

std::optional<QString> MeasurementPresenter::checkSaveFields(const SettingsRecord &settings)
{
    const bool noDirectory = directoryOf(settings).isEmpty();
    const bool noDevice = deviceOf(settings).isEmpty();
    if (noDirectory && noDevice)
        return QStringLiteral("No save directory or device label entered");
    if (noDirectory)
        return QStringLiteral("No save directory entered");
    if (noDevice)
        return QStringLiteral("No device label entered");
    return std::nullopt;
}

std::optional<QString> MeasurementPresenter::freePath(const QString &directory, const QString &fileName)
{
    const QString path = FilePathCheck::checkExisting(QDir(directory).filePath(fileName));
    const auto [valid, message] = FilePathCheck::validFullPathCheck(path);
    if (!valid) {
        m_view.printError(message);
        return std::nullopt;
    }
    return path;
}

bool MeasurementPresenter::writeCsv(const Columns &columns, const QString &path, const QString &failureMessage)
{
    try {
        FileFunctions::saveToCsv(columns, path);
        return true;
    } catch (const FileFunctions::FileError &error) {
        qWarning("%s", error.what());
        m_view.printError(failureMessage);
        return false;
    }
}

Column MeasurementPresenter::numbers(const SeriesView<double> &values)
{
    Column column;
    column.reserve(int(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        column << values[i];
    return column;
}

void MeasurementPresenter::saveData()
{
    if (resultEmpty()) {
        m_view.printError(QStringLiteral("No data to save"));
        return;
    }
    const SettingsRecord settings = m_view.getSettings();
    if (const auto problem = checkSaveFields(settings)) {
        m_view.printError(*problem);
        return;
    }
    const auto dataPath = freePath(directoryOf(settings), deviceOf(settings) + dataFileName());
    if (!dataPath)
        return;
    if (const auto pdTemp = takePdTemp())
        savePDTempData(settings, *pdTemp);
    if (!writeCsv(dataColumns(), *dataPath, kErrorSavingData))
        return;
    saveExtraFiles(settings);
    saveMeasurementSettings(settings);
    emit saved_signal();
    m_view.printMessage(QStringLiteral("Data saved to ") + directoryOf(settings));
}

void MeasurementPresenter::savePDTempData(const SettingsRecord &settings, const ReadoutRecord &pd_temp)
{
    const auto path = freePath(directoryOf(settings), deviceOf(settings) + QStringLiteral(" Light Temperature Data.csv"));
    if (!path)
        return;
    Column pd{QStringLiteral("Photodiode Current (A)")};
    Column temp{QStringLiteral("Temperature (C)")};
    for (double value : pd_temp.pd)
        pd << value;
    for (double value : pd_temp.temp)
        temp << value;
    writeCsv({pd, temp}, *path, kErrorSavingData);
}

void MeasurementPresenter::saveMeasurementSettings(const SettingsRecord &settings)
{
    QDir directory(directoryOf(settings));
    if (!directory.exists(QStringLiteral("Settings")) && !directory.mkdir(QStringLiteral("Settings"))) {
        m_view.printError(kErrorSavingSettings);
        return;
    }
    const auto path = freePath(directory.filePath(QStringLiteral("Settings")), deviceOf(settings) + settingsFileName());
    if (!path)
        return;
    const auto rows = settingsRows(m_engine.setting_dict());
    if (!rows) {
        m_view.printError(kErrorSavingSettings);
        return;
    }
    Column headers;
    Column values;
    for (const auto &[header, value] : *rows) {
        headers << header;
        values << value;
    }
    writeCsv({headers, values}, *path, QStringLiteral("Error saving settings."));
}

std::optional<Rows> MeasurementPresenter::systemRows(const SettingsRecord &run)
{
    if (!hasAll(run, {"SYSTEM/i_range", "SYSTEM/osr"}))
        return std::nullopt;
    return Rows{{QStringLiteral("Current Range"), static_cast<long long>(run.toInt("SYSTEM", "i_range"))},
                {QStringLiteral("Sampling Rate"), static_cast<long long>(1LL << (run.toInt("SYSTEM", "osr") + 7))}};
}

std::optional<Rows> MeasurementPresenter::deviceRows(const SettingsRecord &run)
{
    if (!hasAll(run, {"DEVICE/switching", "DEVICE/pixel_list", "DEVICE/pixel_area", "DEVICE/inverted"}))
        return std::nullopt;
    QStringList pixels;
    for (int pixel : run.toPixelList("DEVICE", "pixel_list"))
        pixels << QString::number(pixel);
    return Rows{
        {QStringLiteral("Pixel Switching"),
         run.toInt("DEVICE", "switching") != 0 ? QStringLiteral("Manual") : QStringLiteral("Automated")},
        {QStringLiteral("Pixels to Measure"), QLatin1Char('[') + pixels.join(QStringLiteral(", ")) + QLatin1Char(']')},
        {QStringLiteral("Pixel Area (cm^2)"), run.toDouble("DEVICE", "pixel_area")},
        {QStringLiteral("Inverted Device"), run.toInt("DEVICE", "inverted") != 0},
    };
}

void MeasurementPresenter::nextPixel(int pixel) { m_view.showSwitchDialog(pixel); }

void MeasurementPresenter::nextPixelClicked() { m_engine.setSwitchClicked(); }

void MeasurementPresenter::loadSettings(const QString &profile_name) { m_profiles.loadSettings(profile_name); }

void MeasurementPresenter::getProfileName() { m_profiles.getProfileName(); }

void MeasurementPresenter::deleteProfile(const QString &profile_name) { m_profiles.deleteProfile(profile_name); }

void MeasurementPresenter::findSettingsProfiles(const QString &profile_name)
{
    m_profiles.findSettingsProfiles(profile_name);
}
