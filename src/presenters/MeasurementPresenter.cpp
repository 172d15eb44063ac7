#include "presenters/MeasurementPresenter.h"

using FileFunctions::Column;

namespace {

const QString kSave = QStringLiteral("SAVE");
const QString kErrorSavingData = QStringLiteral("Error saving data");

QString directoryOf(const SettingsRecord &settings) { return settings.toText(kSave, QStringLiteral("directory")); }
QString deviceOf(const SettingsRecord &settings) { return settings.toText(kSave, QStringLiteral("device")); }

} // namespace

MeasurementPresenter::MeasurementPresenter(PixelRunViewInterface &view, EngineCore &engine, QThreadPool &thread_pool,
                                           OperatorDialogs &dialogs, const QString &tab, QObject *parent)
    : TabPresenter(view, engine, thread_pool, dialogs, tab, parent), m_runView(view)
{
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
    TabPresenter::stopMeasurement();
}

void MeasurementPresenter::addCurve(const QString &pixelText) { m_runView.addCurve(pixelText); }

void MeasurementPresenter::resultArrived()
{
    const bool autoSave = m_view.getSettings().toInt(kSave, QStringLiteral("auto_save")) != 0;
    if (autoSave && !m_stop)
        saveData();
    else if (!autoSave && !resultEmpty())
        emit unsaved_signal();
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
    writeSettingsFile(settings, settingsFileName(), settingsRows(m_engine.setting_dict()));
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

void MeasurementPresenter::nextPixel(int pixel) { m_runView.showSwitchDialog(pixel); }

void MeasurementPresenter::nextPixelClicked() { m_engine.setSwitchClicked(); }
