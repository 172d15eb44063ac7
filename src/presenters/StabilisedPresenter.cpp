#include "presenters/StabilisedPresenter.h"

using FileFunctions::Column;

const QString StabilisedPresenter::tab = QStringLiteral("Stabilised Current");

StabilisedPresenter::StabilisedPresenter(StabilisedViewInterface &view, StabilisedModel &model,
                                         QThreadPool &thread_pool, OperatorDialogs &dialogs, QObject *parent)
    : MeasurementPresenter(view, model, thread_pool, dialogs, tab, parent), m_stabilisedView(view), m_model(model)
{
}

void StabilisedPresenter::resetViewForRun(const SettingsRecord &settings)
{
    m_pixels = settings.toPixelList(QStringLiteral("DEVICE"), QStringLiteral("pixel_list"));
    m_stabilisedView.resetPlot(m_pixels.size());
    m_pixelDuration = settings.toDouble(QStringLiteral("STABILISED"), QStringLiteral("duration")) * 60;
    m_readingPixel = -1;
}

std::optional<RunProgress> StabilisedPresenter::progress() const
{
    if (!runActive())
        return std::nullopt;
    const int pixel = curveUnderWay();
    std::optional<double> held;
    if (pixel >= 0 && pixel == m_readingPixel)
        held = m_readingTime + m_sinceReading.elapsed() / 1000.0;
    return RunProgress::ofHolds(m_pixels, pixel, held, m_pixelDuration, QDateTime::currentDateTime());
}

Worker *StabilisedPresenter::makeWorker(const SettingsRecord &settings)
{
    auto *worker = new Worker(m_model.runner(), settings);
    worker->coalesceData(); // each record is the series so far: the plot needs only the latest
    connect(worker->workerSignals(), &WorkerSignals::measdata, this, &StabilisedPresenter::plotData);
    connect(worker->workerSignals(), &WorkerSignals::result, this, &StabilisedPresenter::getResult);
    return worker;
}

void StabilisedPresenter::plotData(const QVariant &record)
{
    const auto data = record.value<StabilisedRecord>();
    if (!data.time.empty()) {
        m_readingPixel = curveUnderWay();
        m_readingTime = data.time.back();
        m_sinceReading.start();
    }
    m_stabilisedView.plotData(data);
}

void StabilisedPresenter::getResult(const QVariant &result)
{
    m_result = result.value<StabilisedResult>();
    resultArrived();
}

void StabilisedPresenter::takeRecovered(const RecoveredRun &run)
{
    m_result.pd_temp = run.readout;
    for (const RecoveredRun::Series &series : run.series) {
        if (series.columns.size() == readingWidth())
            m_result.pixels.append(
                {series.text.toInt(), StabilisedRecord{series.columns[0], series.columns[1], series.columns[2]}});
    }
}

void StabilisedPresenter::showResult()
{
    for (const auto &[pixel, record] : m_result.pixels) {
        m_stabilisedView.addCurve(QString::number(pixel));
        m_stabilisedView.plotData(record);
    }
}

FileFunctions::SeriesColumns StabilisedPresenter::dataColumns() const
{
    FileFunctions::SeriesColumns columns;
    for (const auto &[pixel, record] : m_result.pixels) {
        columns.append({Column{QStringLiteral("Pixel %1").arg(pixel), QStringLiteral("T (s)")}, record.time});
        columns.append({Column{QString(), QStringLiteral("V (V)")}, record.voltage});
        columns.append({Column{QString(), QStringLiteral("J (A/cm^2)")}, record.current_density});
    }
    return columns;
}

std::optional<TabPresenter::Rows> StabilisedPresenter::settingsRows(const SettingsRecord &run) const
{
    const auto system = systemRows(run);
    const auto device = deviceRows(run);
    const QString section = QStringLiteral("STABILISED");
    for (const char *key : {"voltage", "duration", "interval"}) {
        if (!run.contains(section, QLatin1String(key)))
            return std::nullopt;
    }
    if (!system || !device)
        return std::nullopt;
    return *system + Rows{
                         {QStringLiteral("Voltage (V)"), run.toDouble(section, "voltage")},
                         {QStringLiteral("Total Time (mins)"), run.toDouble(section, "duration")},
                         {QStringLiteral("Measurement Interval (s)"), run.toDouble(section, "interval")},
                     } +
           *device;
}
