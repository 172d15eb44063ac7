/*
 * Runs the stabilised measurement for its tab: records from the worker go to the plot, and when
 * tracking, each pixel's averaged output is worked out and printed as soon as the next pixel
 * starts. The final result replaces those running records and is what the files and the catalogue
 * entry are made from. The same Metrics::stabilisedOutput call, with the run's illumination and
 * drift limit, serves the messages, the outputs file and the catalogue, so the three agree. A
 * recovered run enters through takeRecovered and showResult instead of the worker. Runs at a fixed
 * voltage skip the output figures throughout.
 */
#include "presenters/StabilisedPresenter.h"

#include "core/DisplayUnits.h"
#include "core/Settings.h"
#include "engines/Metrics.h"
#include "presenters/RunFileNames.h"
#include "storage/SettingsFileRows.h"

#include <cmath>

using CsvFile::Column;

namespace {} // namespace

const QString StabilisedPresenter::key = QStringLiteral("stabilised");
const QString StabilisedPresenter::tab = QStringLiteral("Stabilised Current");

StabilisedPresenter::StabilisedPresenter(StabilisedViewInterface &view, StabilisedModel &model,
                                         QThreadPool &thread_pool, OperatorDialogs &dialogs, QObject *parent)
    : MeasurementPresenter(view, model, thread_pool, dialogs, key, tab, parent), m_stabilisedView(view), m_model(model)
{}

bool StabilisedPresenter::tracking(const SettingsRecord &settings)
{
    return Settings::Stabilised::of(settings).tracking;
}

// Clears what the last run left behind. Without the reset of m_readingPixel, a reading of the
// earlier run could pass for one of the new run's first pixel, and without that of m_outputsShown
// its first outputs would go unreported.
void StabilisedPresenter::resetViewForRun(const SettingsRecord &settings)
{
    m_pixels = Settings::Device::of(settings).pixel_list;
    m_stabilisedView.showPower(tracking(settings));
    m_stabilisedView.resetPlot();
    // The setting is in minutes, while progress counts in seconds.
    m_pixelDuration = Settings::Stabilised::of(settings).duration * 60;
    m_readingPixel = -1;
    m_latest = StabilisedRecord();
    m_outputsShown = 0;
}

// The held time is the latest reading's own time plus the time since it arrived, so the countdown
// runs on between readings. A reading at 12 s that arrived 1.5 s ago gives 13.5 s.
std::optional<RunProgress> StabilisedPresenter::progress() const
{
    if (!runActive())
        return std::nullopt;
    const int pixel = curveUnderWay();
    std::optional<double> held;
    // Until the pixel under way has sent a reading, the latest one belongs to the pixel before it;
    // held then stays empty and the pixel is shown as setting up.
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
    // Connected before the shared addCurve, so it runs while the last pixel is still the one under way.
    connect(worker->workerSignals(), &WorkerSignals::next_signal, this, &StabilisedPresenter::pixelStarting);
    return worker;
}

void StabilisedPresenter::plotData(const QVariant &record)
{
    const auto data = record.value<StabilisedRecord>();
    // A record without readings still reaches the plot but does not start the pixel's clock.
    if (!data.time.empty()) {
        m_readingPixel = curveUnderWay();
        m_readingTime = data.time.back();
        m_sinceReading.start();
    }
    m_latest = data;
    m_stabilisedView.plotData(data);
}

// The result must be stored before reportOutputs, which reads it. The last pixel's output is
// printed here, as no further pixel starts to trigger it.
void StabilisedPresenter::getResult(const QVariant &result)
{
    m_result = result.value<StabilisedResult>();
    reportOutputs();
    resultArrived();
}

// Runs while curveUnderWay still gives the pixel that has just ended. When the third pixel starts,
// previous is 1: the second pixel's output is printed and m_outputsShown becomes 2.
void StabilisedPresenter::pixelStarting()
{
    const int previous = curveUnderWay();
    // The first pixel has none before it to report.
    if (previous < 0)
        return;
    showOutput(m_pixels.value(previous), m_latest);
    // Emptied so that a pixel that sends no readings is not reported with the figures of the one
    // before it.
    m_latest = StabilisedRecord();
    m_outputsShown = previous + 1;
}

// Takes up where pixelStarting left off: with three pixels in the result and two already shown,
// only the third is printed. A second call prints nothing.
void StabilisedPresenter::reportOutputs()
{
    for (int i = m_outputsShown; i < m_result.pixels.size(); ++i)
        showOutput(m_result.pixels[i].first, m_result.pixels[i].second);
    m_outputsShown = int(m_result.pixels.size());
}

// Prints one line for a tracked pixel: its figures, and whether they count as stabilised or why
// not. A record from which no output can be had prints nothing.
void StabilisedPresenter::showOutput(int pixel, const StabilisedRecord &record)
{
    if (!tracking(runSettings()))
        return;
    const auto output = Metrics::stabilisedOutput(record, illumination(), driftLimit());
    if (!output)
        return;
    using namespace DisplayUnits;
    QString quality =
        QStringLiteral("drift %1, spread %2")
            .arg(fixedForm(output->drift, 2, QStringLiteral("%/min")), powerDensity().text(output->spread));
    // The held power over the start sweep's greatest: how near the hold kept to the maximum that sweep saw.
    if (output->tracking_efficiency)
        quality = QStringLiteral("held at %1 of the start sweep's maximum power, ")
                      .arg(percent().text(*output->tracking_efficiency)) +
                  quality;
    const QString figures = QStringLiteral("PCE %1 (%2 at %3, mean of the last %4; %5)")
                                .arg(percent().text(output->pce), powerDensity().text(output->power),
                                     voltage().text(output->voltage), time().text(output->window), quality);
    // The reasons are tried in order. Too short a window comes first, because a drift found over
    // it would say little; then a drift that is a number, which must be over the limit; what is
    // left has no drift at all.
    if (output->stabilised())
        printMessage(QStringLiteral("Pixel %1: stabilised %2").arg(pixel).arg(figures));
    else if (output->window < Metrics::StabilisedOutput::kMinimumWindow)
        printMessage(QStringLiteral("Pixel %1: not stabilised, held under %2 s: %3")
                         .arg(pixel)
                         .arg(10 * Metrics::StabilisedOutput::kMinimumWindow)
                         .arg(figures));
    else if (std::isfinite(output->drift))
        printMessage(QStringLiteral("Pixel %1: not stabilised, drifting beyond %2 %/min: %3")
                         .arg(pixel)
                         .arg(output->driftLimit, 0, 'g', 3)
                         .arg(figures));
    else // no power to measure a drift against
        printMessage(QStringLiteral("Pixel %1: not stabilised, its drift cannot be had: %2").arg(pixel).arg(figures));
}

// From mW/cm2 in the settings to W/cm2, the unit of the power it is compared with: 100 becomes
// 0.1.
double StabilisedPresenter::illumination() const { return Settings::Stabilised::of(runSettings()).illumination / 1000; }

double StabilisedPresenter::driftLimit() const { return Settings::Stabilised::of(runSettings()).drift_limit; }

QStringList StabilisedPresenter::extraFileNames() const { return {RunFileNames::kStabilisedOutputs}; }

// A run at a fixed voltage has no outputs to save, and that counts as success. The run's own
// settings decide this, while the settings passed in say where to save.
bool StabilisedPresenter::saveExtraFiles(const SettingsRecord &settings)
{
    return !tracking(runSettings()) || writeOnce(QStringLiteral("outputs"), [&] { return saveOutputs(settings); });
}

bool StabilisedPresenter::saveOutputs(const SettingsRecord &settings)
{
    const Settings::Save save = Settings::Save::of(settings);
    const auto path = freePath(save.directory, save.device + RunFileNames::kStabilisedOutputs);
    // freePath has already printed why there is no path.
    if (!path)
        return false;
    CsvFile::Columns columns = {{QStringLiteral("Pixel")},
                                {QStringLiteral("Stabilised PCE (%)")},
                                {QStringLiteral("Power (W.cm^-2)")},
                                {QStringLiteral("Voltage (V)")},
                                {QStringLiteral("Averaged Over (s)")},
                                {QStringLiteral("Stabilised")},
                                {QStringLiteral("Tracking Efficiency (%)")},
                                {QStringLiteral("Drift (%/min)")},
                                {QStringLiteral("Spread (W.cm^-2)")}};
    for (const auto &[pixel, record] : m_result.pixels) {
        const auto output = Metrics::stabilisedOutput(record, illumination(), driftLimit());
        // A pixel without an output gets no row, so the file may list fewer pixels than were
        // measured.
        if (!output)
            continue;
        // The cells must stand in the order of the headings above, one for each, as the loop below
        // pairs them by index. A missing tracking efficiency is an empty cell, which keeps the
        // later rows of that column level with the others.
        const QVector<CsvFile::Cell> row = {QStringLiteral("Pixel %1").arg(pixel),
                                            output->pce,
                                            output->power,
                                            output->voltage,
                                            output->window,
                                            output->stabilised(),
                                            output->tracking_efficiency ? CsvFile::Cell(*output->tracking_efficiency)
                                                                        : CsvFile::Cell(),
                                            output->drift,
                                            output->spread};
        for (int c = 0; c < columns.size(); ++c)
            columns[c] << row[c];
    }
    return writeNewCsv(columns, *path, QStringLiteral("Error saving data")).has_value();
}

// Unlike the outputs file, this adds a row for every pixel in the result. Its readings and data
// file are always given; the figures stay unset for a fixed voltage or when no output can be had.
void StabilisedPresenter::catalogueResult(CatalogueEntry &entry) const
{
    for (const auto &[pixel, record] : m_result.pixels) {
        CatalogueEntry::Stabilised row;
        row.pixel = pixel;
        row.readings = qint64(record.time.size());
        row.file = dataFile();
        if (tracking(runSettings())) {
            if (const auto output = Metrics::stabilisedOutput(record, illumination(), driftLimit())) {
                row.pce = output->pce;
                row.power = output->power;
                row.voltage = output->voltage;
                row.averaged_over = output->window;
                row.stabilised = output->stabilised();
                row.tracking_efficiency = output->tracking_efficiency;
                row.drift = output->drift;
                row.spread = output->spread;
            }
        }
        entry.stabilised << row;
    }
}

// An upper estimate of the readings in the whole run, or nothing when the settings allow none. For
// 10 minutes at 0.5 s, a pixel has 600 / 0.5 + 2 = 1202, and four pixels have 4808.
std::optional<qint64> StabilisedPresenter::mostReadings(const SettingsRecord &settings) const
{
    // A pixel's readings come at least an interval apart, for its duration.
    const Settings::Stabilised stabilised = Settings::Stabilised::of(settings);
    // The negated comparison also turns away an interval that is NaN.
    if (!(stabilised.interval > 0) || !std::isfinite(stabilised.duration))
        return std::nullopt;
    const double perPixel = std::ceil(stabilised.duration * 60 / stabilised.interval) + 2;
    // An empty pixel list is counted as one pixel.
    const double pixels = std::max(1, int(Settings::Device::of(settings).pixel_list.size()));
    // Checked while still a double, since converting one too large for qint64 is undefined.
    if (!(perPixel * pixels < 1e12))
        return std::nullopt;
    return qint64(perPixel * pixels);
}

// Rebuilds the result from a recovered run. Pixels are appended, so the result must be empty
// beforehand.
void StabilisedPresenter::takeRecovered(const RecoveredRun &run)
{
    m_result.pd_temp = run.readout;
    for (const RecoveredRun::Series &series : run.series) {
        // The three columns are taken by position as time, voltage and current density, so a
        // series of any other width is left out.
        if (series.columns.size() == readingWidth())
            m_result.pixels.append({series.sweep.pixel, StabilisedRecord{series.columns[0], series.columns[1],
                                                                         series.columns[2], series.figures}});
    }
}

void StabilisedPresenter::showResult()
{
    for (const auto &[pixel, record] : m_result.pixels) {
        // The curve is added first, because plotData is not told which pixel its record belongs
        // to.
        m_stabilisedView.addCurve(SweepId{pixel, false});
        m_stabilisedView.plotData(record);
    }
    reportOutputs();
}

// Three columns for each pixel in the result's order, with the pixel's name over the first of them
// only.
CsvFile::SeriesColumns StabilisedPresenter::dataColumns() const
{
    CsvFile::SeriesColumns columns;
    for (const auto &[pixel, record] : m_result.pixels) {
        columns.append({Column{QStringLiteral("Pixel %1").arg(pixel), QStringLiteral("T (s)")}, record.time});
        columns.append({Column{QString(), QStringLiteral("V (V)")}, record.voltage});
        columns.append({Column{QString(), QStringLiteral("J (A/cm^2)")}, record.current_density});
    }
    return columns;
}

// Gives nothing when one of the entries checked here is missing, so that no settings file is made
// up from values the run did not have.
std::optional<TabPresenter::Rows> StabilisedPresenter::settingsRows(const SettingsRecord &run) const
{
    const auto system = systemRows(run);
    const auto device = deviceRows(run);
    for (const char *key : {"voltage", "duration", "interval"}) {
        if (!run.contains(Settings::kStabilised, QLatin1String(key)))
            return std::nullopt;
    }
    if (!system || !device)
        return std::nullopt;
    const Settings::Stabilised stabilised = Settings::Stabilised::of(run);
    // The rows run from system to measurement to device, with those of tracking put in before the
    // device's.
    Rows rows = *system + Rows{
                              {QStringLiteral("Voltage (V)"), stabilised.voltage},
                              {QStringLiteral("Total Time (mins)"), stabilised.duration},
                              {QStringLiteral("Measurement Interval (s)"), stabilised.interval},
                          };
    // Fixed-voltage runs keep the rows they always had.
    if (stabilised.tracking) {
        rows += Rows{
            {QStringLiteral("Mode"), QStringLiteral("Maximum Power Point")},
            {QStringLiteral("Tracking Start"),
             stabilised.mpp_from_sweep ? QStringLiteral("Sweep") : QStringLiteral("Voltage")},
            {QStringLiteral("Sweep Start (V)"), stabilised.mpp_sweep_start},
            {QStringLiteral("Sweep End (V)"), stabilised.mpp_sweep_end},
            {QStringLiteral("Tracking Step (V)"), stabilised.mpp_step},
            {SettingsFileRows::kIllumination, stabilised.illumination},
            {SettingsFileRows::kSettleTime, stabilised.mpp_settle},
            {QStringLiteral("Drift Limit (%/min)"), stabilised.drift_limit},
        };
    }
    return rows + *device;
}
