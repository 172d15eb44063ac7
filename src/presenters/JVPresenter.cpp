#include "presenters/JVPresenter.h"

#include "util/FilePathCheck.h"
#include "util/SiForm.h"
#include "util/ThreadWorker.h"

#include <QDir>

#include <cmath>

using FileFunctions::Column;
using FileFunctions::Columns;

const QString JVPresenter::software = QStringLiteral("Photrel Legacy");
const QString JVPresenter::tab = QStringLiteral("Characterisation");
const QString JVPresenter::default_profile = QStringLiteral("Last Used");

namespace {

const QString kSave = QStringLiteral("SAVE");
const QString kErrorSavingData = QStringLiteral("Error saving data");
const QString kErrorSavingSettings = QStringLiteral("Error saving settings");

bool isEmpty(const JVResult &result) { return !result.pd_temp && result.sweeps.isEmpty(); }

Column numbers(const SeriesView<double> &values)
{
    Column column;
    column.reserve(int(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        column << values[i];
    return column;
}

Column numbers(const QVector<double> &values)
{
    Column column;
    for (double value : values)
        column << value;
    return column;
}

QString percent(double value) { return QString::number(value, 'f', 2) + QStringLiteral(" %"); }

} // namespace

JVPresenter::JVPresenter(JVViewInterface &view, JVModel &model, QThreadPool &thread_pool, OperatorDialogs &dialogs,
                         QObject *parent)
    : QObject(parent), m_view(view), m_model(model), m_pool(thread_pool),
      m_profiles(view, dialogs, software + QLatin1Char('/') + tab), m_dialogs(dialogs)
{
    m_profiles.findSettingsProfiles();
}

QVector<QPair<QString, QString>> JVPresenter::figureTexts(const MetricRecord &m)
{
    const QString ohm = QStringLiteral("\u03a9.cm<sup>2</sup>");
    return {
        {QStringLiteral("PCE"), percent(m.pce)},
        {QStringLiteral("FF"), percent(m.ff)},
        {QStringLiteral("J<sub>sc</sub>"), siForm(m.jsc, QStringLiteral("A.cm<sup>-2</sup>"))},
        {QStringLiteral("V<sub>oc</sub>"), siForm(m.voc, QStringLiteral("V"))},
        {QStringLiteral("P<sub>max</sub>"), siForm(m.p_max, QStringLiteral("W"))},
        {QStringLiteral("R<sub>sh</sub>"), siForm(m.shunt, ohm)},
        {QStringLiteral("R<sub>S</sub>"), siForm(m.series, ohm)},
    };
}

void JVPresenter::startMeasurement()
{
    m_result = JVResult();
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
    m_view.resetPlot(settings.toPixelList(QStringLiteral("DEVICE"), QStringLiteral("pixel_list")).size());
    m_view.resetResults();
    m_profiles.saveSettings(default_profile);

    auto *worker = new Worker(m_model.runner(), settings);
    WorkerSignals *signalSet = worker->workerSignals();
    connect(signalSet, &WorkerSignals::switch_, this, &JVPresenter::nextPixel);
    connect(signalSet, &WorkerSignals::message, this, &JVPresenter::printMessage);
    connect(signalSet, &WorkerSignals::error, this, &JVPresenter::printError);
    connect(signalSet, &WorkerSignals::next_signal, this, &JVPresenter::addCurve);
    connect(signalSet, &WorkerSignals::measdata, this, &JVPresenter::plotData);
    connect(signalSet, &WorkerSignals::metrics, this, &JVPresenter::updateResults);
    connect(signalSet, &WorkerSignals::result, this, &JVPresenter::getResult);
    connect(signalSet, &WorkerSignals::finished, this, &JVPresenter::measurementFinished);
    m_view.printMessage(QStringLiteral("Measurement started"));
    m_pool.start(worker);
}

void JVPresenter::stopMeasurement()
{
    m_stop = true;
    m_model.setStop();
}

void JVPresenter::measurementFinished()
{
    emit finish_signal();
    m_view.printMessage(QStringLiteral("Measurement finished"));
}

void JVPresenter::setEnabled(bool enabled) { m_view.enableUI(enabled); }

void JVPresenter::getDeviceAddresses() { emit refresh_signal(); }

void JVPresenter::setDeviceAddresses(const DeviceAddressMap &addresses) { m_view.setAddresses(addresses); }

void JVPresenter::printMessage(const QString &message) { m_view.printMessage(message); }

void JVPresenter::printError(const QString &error) { m_view.printError(error); }

void JVPresenter::addCurve(const QString &pixelText) { m_view.addCurve(pixelText); }

void JVPresenter::plotData(const QVariant &sweep) { m_view.plotData(sweep.value<SweepData>()); }

void JVPresenter::updateResults(const QString &pixelText, const QVariant &metrics)
{
    m_view.updateResults(pixelText, figureTexts(metrics.value<MetricRecord>()));
}

void JVPresenter::getResult(const QVariant &result)
{
    m_result = result.value<JVResult>();
    const bool autoSave = m_view.getSettings().toInt(kSave, QStringLiteral("auto_save")) != 0;
    if (autoSave && !m_stop)
        saveData();
    else if (!autoSave && !isEmpty(m_result))
        emit unsaved_signal();
}

void JVPresenter::updateDirectory(const QString &directory)
{
    const QString chosen = m_dialogs.chooseDirectory(directory);
    if (!chosen.isEmpty())
        m_view.setDirectory(chosen);
}

std::optional<QString> JVPresenter::checkSaveFields(const SettingsRecord &settings)
{
    const bool noDirectory = settings.toText(kSave, QStringLiteral("directory")).isEmpty();
    const bool noDevice = settings.toText(kSave, QStringLiteral("device")).isEmpty();
    if (noDirectory && noDevice)
        return QStringLiteral("No save directory or device label entered");
    if (noDirectory)
        return QStringLiteral("No save directory entered");
    if (noDevice)
        return QStringLiteral("No device label entered");
    return std::nullopt;
}

std::optional<QString> JVPresenter::freePath(const QString &directory, const QString &fileName)
{
    const QString path = FilePathCheck::checkExisting(QDir(directory).filePath(fileName));
    const auto [valid, message] = FilePathCheck::validFullPathCheck(path);
    if (!valid) {
        m_view.printError(message);
        return std::nullopt;
    }
    return path;
}

void JVPresenter::saveData()
{
    if (isEmpty(m_result)) {
        m_view.printError(QStringLiteral("No data to save"));
        return;
    }
    const SettingsRecord settings = m_view.getSettings();
    if (const auto problem = checkSaveFields(settings)) {
        m_view.printError(*problem);
        return;
    }
    const QString directory = settings.toText(kSave, QStringLiteral("directory"));
    const QString device = settings.toText(kSave, QStringLiteral("device"));
    const auto dataPath = freePath(directory, device + QStringLiteral(" J-V Data.csv"));
    if (!dataPath)
        return;
    if (m_result.pd_temp) {
        // Taken out, so saving the same result again writes no second light file.
        const ReadoutRecord pdTemp = *m_result.pd_temp;
        m_result.pd_temp.reset();
        savePDTempData(settings, pdTemp);
    }

    Columns columns;
    for (const auto &[pixelText, sweep] : m_result.sweeps) {
        columns << (Column{QStringLiteral("Pixel ") + pixelText, QStringLiteral("V (V)")} + numbers(sweep.voltage));
        columns << (Column{QString(), QStringLiteral("J (A/cm^2)")} + numbers(sweep.current_density));
    }
    try {
        FileFunctions::saveToCsv(columns, *dataPath);
    } catch (const FileFunctions::FileError &error) {
        qWarning("%s", error.what());
        m_view.printError(kErrorSavingData);
        return;
    }
    saveMetrics(settings);
    saveMeasurementSettings(settings);
    emit saved_signal();
    m_view.printMessage(QStringLiteral("Data saved to ") + directory);
}

void JVPresenter::savePDTempData(const SettingsRecord &settings, const ReadoutRecord &pd_temp)
{
    const auto path = freePath(settings.toText(kSave, QStringLiteral("directory")),
                               settings.toText(kSave, QStringLiteral("device")) + QStringLiteral(" Light Temperature Data.csv"));
    if (!path)
        return;
    try {
        FileFunctions::saveToCsv({Column{QStringLiteral("Photodiode Current (A)")} + numbers(pd_temp.pd),
                                  Column{QStringLiteral("Temperature (C)")} + numbers(pd_temp.temp)},
                                 *path);
    } catch (const FileFunctions::FileError &error) {
        qWarning("%s", error.what());
        m_view.printError(kErrorSavingData);
    }
}

void JVPresenter::saveMetrics(const SettingsRecord &settings)
{
    const auto path = freePath(settings.toText(kSave, QStringLiteral("directory")),
                               settings.toText(kSave, QStringLiteral("device")) + QStringLiteral(" Metrics.csv"));
    if (!path)
        return;
    Columns columns = {
        {QStringLiteral("Pixel")},         {QStringLiteral("PCE (%)")},           {QStringLiteral("FF (%)")},
        {QStringLiteral("Jsc (A.cm^-2)")}, {QStringLiteral("Voc (V)")},           {QStringLiteral("Maximum Power (W)")},
        {QStringLiteral("Vmp (V)")},       {QStringLiteral("Jmp (A.cm^-2)")},     {QStringLiteral("R Shunt (Ohm.cm^2)")},
        {QStringLiteral("R Series (Ohm.cm^2)")},
    };
    for (const auto &[pixelText, sweep] : m_result.sweeps) {
        if (!sweep.metrics) {
            m_view.printError(kErrorSavingData); // a sweep cut short by a stop has no figures
            return;
        }
        const MetricRecord &m = *sweep.metrics;
        const QVector<FileFunctions::Cell> row = {QStringLiteral("Pixel ") + pixelText, m.pce, m.ff, m.jsc, m.voc,
                                                  m.p_max, m.p_max_v, m.p_max_j, m.shunt, m.series};
        for (int c = 0; c < columns.size(); ++c)
            columns[c] << row[c];
    }
    try {
        FileFunctions::saveToCsv(columns, *path);
    } catch (const FileFunctions::FileError &error) {
        qWarning("%s", error.what());
        m_view.printError(kErrorSavingData);
    }
}

void JVPresenter::saveMeasurementSettings(const SettingsRecord &settings)
{
    QDir directory(settings.toText(kSave, QStringLiteral("directory")));
    if (!directory.exists(QStringLiteral("Settings")) && !directory.mkdir(QStringLiteral("Settings"))) {
        m_view.printError(kErrorSavingSettings);
        return;
    }
    const auto path = freePath(directory.filePath(QStringLiteral("Settings")),
                               settings.toText(kSave, QStringLiteral("device")) + QStringLiteral(" J-V Settings.csv"));
    if (!path)
        return;

    const SettingsRecord &run = m_model.setting_dict();
    const QStringList needed = {"SYSTEM/i_range", "SYSTEM/osr",     "JV/start_v",         "JV/end_v",
                                "JV/inc_v",       "JV/settle_time", "JV/illumination",    "JV/hysteresis",
                                "DEVICE/switching", "DEVICE/pixel_list", "DEVICE/pixel_area", "DEVICE/inverted"};
    for (const QString &entry : needed) {
        if (!run.contains(entry.section('/', 0, 0), entry.section('/', 1))) {
            m_view.printError(kErrorSavingSettings);
            return;
        }
    }
    QStringList pixels;
    for (int pixel : run.toPixelList("DEVICE", "pixel_list"))
        pixels << QString::number(pixel);
    const Column headers = {QStringLiteral("Current Range"), QStringLiteral("Sampling Rate"),
                            QStringLiteral("Start Voltage (V)"), QStringLiteral("End Voltage (V)"),
                            QStringLiteral("Voltage Increment (V)"), QStringLiteral("Settle Time (s)"),
                            QStringLiteral("Illumination (mW/cm^-2)"), QStringLiteral("Hysteresis I-V"),
                            QStringLiteral("Pixel Switching"), QStringLiteral("Pixels to Measure"),
                            QStringLiteral("Pixel Area (cm^2)"), QStringLiteral("Inverted Device")};
    const Column values = {
        static_cast<long long>(run.toInt("SYSTEM", "i_range")),
        static_cast<long long>(1LL << (run.toInt("SYSTEM", "osr") + 7)),
        run.toDouble("JV", "start_v"),
        run.toDouble("JV", "end_v"),
        run.toDouble("JV", "inc_v"),
        run.toDouble("JV", "settle_time"),
        run.toDouble("JV", "illumination"),
        run.toInt("JV", "hysteresis") != 0,
        run.toInt("DEVICE", "switching") != 0 ? QStringLiteral("Manual") : QStringLiteral("Automated"),
        QLatin1Char('[') + pixels.join(QStringLiteral(", ")) + QLatin1Char(']'),
        run.toDouble("DEVICE", "pixel_area"),
        run.toInt("DEVICE", "inverted") != 0,
    };
    try {
        FileFunctions::saveToCsv({headers, values}, *path);
    } catch (const FileFunctions::FileError &error) {
        qWarning("%s", error.what());
        m_view.printError(QStringLiteral("Error saving settings."));
    }
}

void JVPresenter::nextPixel(int pixel) { m_view.showSwitchDialog(pixel); }

void JVPresenter::nextPixelClicked() { m_model.setSwitchClicked(); }

void JVPresenter::loadSettings(const QString &profile_name) { m_profiles.loadSettings(profile_name); }

void JVPresenter::getProfileName() { m_profiles.getProfileName(); }

void JVPresenter::deleteProfile(const QString &profile_name) { m_profiles.deleteProfile(profile_name); }

void JVPresenter::findSettingsProfiles(const QString &profile_name) { m_profiles.findSettingsProfiles(profile_name); }
