/*
 * Runs J-V measurements for the tab and turns their results into plot curves, results text,
 * clipboard text and files. During a run the worker's signals feed the plot and fill m_figures and
 * m_fits, which back the results box and the clipboard; the complete result arrives at the end in
 * m_result, from which the files and the catalogue entry are made. A recovered run enters through
 * m_result instead, and showResult() then fills the two lists from it. The hysteresis index is not
 * stored: it is worked out from whichever list of figures is at hand, and needs both sweeps of a
 * pixel in it.
 */
#include "presenters/JVPresenter.h"

#include "core/DisplayUnits.h"
#include "core/Settings.h"
#include "engines/DiodeFit.h"
#include "engines/Metrics.h"
#include "engines/SensorReadout.h"
#include "presenters/DiodeFitTable.h"
#include "presenters/RunFileNames.h"

#include <cmath>

using CsvFile::Cell;
using CsvFile::Column;
using CsvFile::Columns;

const QString JVPresenter::key = QStringLiteral("jv");
const QString JVPresenter::tab = QStringLiteral("Characterisation");

namespace {

// Shared by the results box and the clipboard, so both show the index alike.
constexpr int kHysteresisDecimals = 3;

// Returns the first match, or null when the sweep has no entry. The pointer goes into the vector
// itself, so it must not be kept across an append to that same vector.
template<typename T>
const T *entryOf(const QVector<QPair<SweepId, T>> &entries, const SweepId &id)
{
    for (const auto &entry : entries) {
        if (entry.first == id)
            return &entry.second;
    }
    return nullptr;
}

} // namespace

JVPresenter::JVPresenter(JVViewInterface &view, JVModel &model, QThreadPool &thread_pool, OperatorDialogs &dialogs,
                         QObject *parent)
    : MeasurementPresenter(view, model, thread_pool, dialogs, key, tab, parent), m_jvView(view), m_model(model)
{}

// The voltage and current density at maximum power are not among these; they appear in the
// clipboard table and the metrics file.
QVector<QPair<QString, QString>> JVPresenter::figureTexts(const MetricRecord &m)
{
    using namespace DisplayUnits;
    return {
        {QStringLiteral("PCE"), percent().text(m.pce)},
        {QStringLiteral("FF"), percent().text(m.ff)},
        {QStringLiteral("J<sub>sc</sub>"), currentDensity().text(m.jsc)},
        {QStringLiteral("V<sub>oc</sub>"), voltage().text(m.voc)},
        // A power density: the metrics file keeps its "Maximum Power (W)" header, which scripts read.
        {QStringLiteral("P<sub>max</sub>"), powerDensity().text(m.p_max)},
        {QStringLiteral("R<sub>sh</sub>"), resistance().text(m.shunt)},
        {QStringLiteral("R<sub>S</sub>"), resistance().text(m.series)},
    };
}

// Empties what the last run showed and works out the size of the coming one. Both lists must be
// cleared here, since the slots only append and look sweeps up by id: an old entry for the same
// pixel would be found first.
void JVPresenter::resetViewForRun(const SettingsRecord &settings)
{
    const QList<int> pixels = Settings::Device::of(settings).pixel_list;
    m_jvView.resetPlot();
    m_jvView.resetResults();
    m_figures.clear();
    m_fits.clear();
    const Settings::Sweep sweep = Settings::Sweep::of(settings);
    m_sweeps = SweepId::ofPixels(pixels, sweep.hysteresis);
    m_steps = SweepEngine::stepCount(sweep.start_v, sweep.end_v, sweep.inc_v);
    m_stepsDone = 0;
    // Belongs to no sweep yet; with the step count at zero, progress starts from nothing.
    m_stepsSweep = -1;
}

// The step count still belongs to the previous sweep until the new one sends a point. Comparing
// the sweep indexes gives 0 in that gap, where a finished sweep's 61 steps would otherwise be
// credited to the one just begun.
std::optional<RunProgress> JVPresenter::progress() const
{
    if (!runActive())
        return std::nullopt;
    const int sweep = curveUnderWay();
    return RunProgress::ofSweeps(m_sweeps, sweep, m_stepsSweep == sweep ? m_stepsDone : 0, m_steps);
}

Worker *JVPresenter::makeWorker(const SettingsRecord &settings)
{
    auto *worker = new Worker(m_model.runner(), settings);
    worker->coalesceData(); // each record is the series so far: the plot needs only the latest
    connect(worker->workerSignals(), &WorkerSignals::measdata, this, &JVPresenter::plotData);
    connect(worker->workerSignals(), &WorkerSignals::metrics, this, &JVPresenter::updateResults);
    connect(worker->workerSignals(), &WorkerSignals::diodeFit, this, &JVPresenter::updateFit);
    connect(worker->workerSignals(), &WorkerSignals::result, this, &JVPresenter::getResult);
    return worker;
}

// The step count is assigned and not added to, because a record carries the whole series so far;
// records dropped by coalescing therefore cost no steps.
void JVPresenter::plotData(const QVariant &sweep)
{
    const auto data = sweep.value<SweepData>();
    m_stepsDone = static_cast<int>(data.voltage.size());
    m_stepsSweep = curveUnderWay();
    m_jvView.plotData(data);
}

// Whichever of this slot and updateFit() comes second for a sweep shows its block. The figures are
// appended first because showFigures() looks in m_figures for this sweep's own PCE when it works
// out the hysteresis index.
void JVPresenter::updateResults(const SweepId &id, const QVariant &metrics)
{
    m_figures.append({id, metrics.value<MetricRecord>()});
    if (const DiodeFitRecord *fit = entryOf(m_fits, id))
        showFigures(id, m_figures.last().second, *fit);
}

// The mirror of updateResults(): the fit is kept even if the figures are not there yet, and is
// then picked up by that slot.
void JVPresenter::updateFit(const SweepId &id, const QVariant &fit)
{
    m_fits.append({id, fit.value<DiodeFitRecord>()});
    if (const MetricRecord *metrics = entryOf(m_figures, id))
        showFigures(id, *metrics, m_fits.last().second);
}

// The index depends on the forward sweep being in m_figures already; if it is not, the block is
// shown without that row. The fit row is likewise left out when there is no fit.
void JVPresenter::showFigures(const SweepId &id, const MetricRecord &metrics, const std::optional<DiodeFitRecord> &fit)
{
    auto texts = figureTexts(metrics);
    if (const auto hysteresis = hysteresisOf(m_figures, id))
        texts.append({QStringLiteral("Hysteresis index"), fixedForm(hysteresis->index, kHysteresisDecimals)});
    if (fit)
        texts.append({QStringLiteral("Diode fit"), DiodeFitTable::line(*fit)});
    m_jvView.updateResults(id, texts);
}

// Searches the list for the same pixel in both directions. Since a forward id gives nothing, a
// caller that walks through all sweeps gets at most one answer per pixel from a list without
// duplicates.
std::optional<JVPresenter::Hysteresis> JVPresenter::hysteresisOf(const SweepFigures &figures,
                                                                 const SweepId &reverseSweep)
{
    if (!reverseSweep.reverse)
        return std::nullopt;
    const SweepId forwardSweep{reverseSweep.pixel, false};
    // Optionals keep a PCE of zero apart from a sweep that is absent: the first still gives a
    // result, the second does not.
    std::optional<double> forward, reverse;
    for (const auto &[id, m] : figures) {
        if (id == forwardSweep)
            forward = m.pce;
        else if (id == reverseSweep)
            reverse = m.pce;
    }
    if (!forward || !reverse)
        return std::nullopt;
    // Undefined (a dark curve, a reverse sweep without power) is said, never left out unseen.
    return Hysteresis{*forward, *reverse, Metrics::hysteresisIndex(*forward, *reverse).value_or(std::nan(""))};
}

// Reads the lists behind the results box and not m_result, so figures can be copied while a run is
// still going.
void JVPresenter::copyFigures()
{
    if (m_figures.isEmpty()) {
        printError(QStringLiteral("No figures to copy"));
        return;
    }
    m_jvView.copyToClipboard(CsvFile::tabSeparatedText(screenColumns(m_figures, m_fits)));
    m_view.printMessage(QStringLiteral("Figures copied to the clipboard"));
}

// The result is stored before resultArrived() is called, because overrides such as dataColumns()
// and saveExtraFiles() read m_result.
void JVPresenter::getResult(const QVariant &result)
{
    m_result = result.value<JVResult>();
    resultArrived();
}

std::optional<qint64> JVPresenter::mostReadings(const SettingsRecord &settings) const
{
    // A reading a step: each pixel's sweep from start to end, and back with hysteresis.
    const Settings::Sweep sweep = Settings::Sweep::of(settings);
    // An upper bound, not the exact count: 0 to 1 V by 0.25 V gives 4 + 2 = 6 where five points
    // fit, which leaves room for a quotient rounded down. With 8 pixels and hysteresis that makes
    // 6 * 8 * 2 = 96. A zero increment gives 0 steps and avoids the division.
    const double steps =
        std::abs(sweep.inc_v) > 0 ? std::floor(std::abs(sweep.end_v - sweep.start_v) / std::abs(sweep.inc_v)) + 2 : 0;
    // An empty pixel list counts as one pixel.
    const double pixels = std::max(1, int(Settings::Device::of(settings).pixel_list.size()));
    const double readings = steps * pixels * (sweep.hysteresis ? 2 : 1);
    // Written as a negated "less than" so that a result that is not a number is refused too, along
    // with an infinite or huge one; converting those to an integer would be undefined.
    if (!(readings < 1e12))
        return std::nullopt;
    return qint64(readings);
}

// Rebuilds m_result from a recovered run, so that showing and saving work from it as they do from
// a measured one.
void JVPresenter::takeRecovered(const RecoveredRun &run)
{
    m_result.pd_temp = run.readout;
    // The fits are not in the journal: fitted again as the run did, from the same readings and the
    // temperature read before the first pixel; a few milliseconds a sweep, once.
    const bool dark = Settings::Sweep::of(run.settings).illumination == 0;
    const std::optional<double> celsius =
        run.readout ? DiodeFit::measuredCelsius(run.readout->temp.mid(0, SensorReadout::kReadings)) : std::nullopt;
    for (const RecoveredRun::Series &series : run.series) {
        // The columns are read by index below, so a series without exactly voltage and current
        // density is skipped.
        if (series.columns.size() != readingWidth())
            continue;
        std::optional<DiodeFitRecord> fit;
        // Figures mark a sweep that finished. One cut short gets no fit but is still added, so its
        // points can be drawn and saved.
        if (series.figures)
            fit = DiodeFit::fit(series.columns[0].toVector(), series.columns[1].toVector(), dark, celsius);
        m_result.sweeps.append({series.sweep, SweepData{series.columns[0], series.columns[1], series.figures, fit}});
    }
}

// Draws a stored result sweep by sweep. It appends to m_figures and m_fits, so they must be empty
// beforehand or the clipboard table would repeat its rows.
void JVPresenter::showResult()
{
    for (const auto &[id, sweep] : m_result.sweeps) {
        m_jvView.addCurve(id);
        m_jvView.plotData(sweep);
        if (!sweep.metrics)
            continue;
        // Added before showFigures(), and in the result's order, so a reverse sweep finds its
        // forward partner only if that comes earlier.
        m_figures.append({id, *sweep.metrics});
        if (sweep.diode_fit)
            m_fits.append({id, *sweep.diode_fit});
        showFigures(id, *sweep.metrics, sweep.diode_fit);
    }
}

// Two columns for each sweep, cut ones included. Headers take two rows, and the pixel's name
// stands over the voltage only, so the current density has a blank there.
CsvFile::SeriesColumns JVPresenter::dataColumns() const
{
    CsvFile::SeriesColumns columns;
    for (const auto &[id, sweep] : m_result.sweeps) {
        columns.append({Column{QStringLiteral("Pixel ") + id.text(), QStringLiteral("V (V)")}, sweep.voltage});
        columns.append({Column{QString(), QStringLiteral("J (A/cm^2)")}, sweep.current_density});
    }
    return columns;
}

// These are the names the three save functions below write to; a file added there belongs here as
// well.
QStringList JVPresenter::extraFileNames() const
{
    return {RunFileNames::kMetrics, RunFileNames::kHysteresis, RunFileNames::kDiodeFit};
}

// The first two outcomes are kept in variables, and the third write comes first in the final
// expression, so a failed file does not stop the others from being attempted. The result is true
// only if all three succeeded.
bool JVPresenter::saveExtraFiles(const SettingsRecord &settings)
{
    const bool metrics = writeOnce(QStringLiteral("metrics"), [&] { return saveMetrics(settings); });
    const bool hysteresis = writeOnce(QStringLiteral("hysteresis"), [&] { return saveHysteresis(settings); });
    return writeOnce(QStringLiteral("diode fit"), [&] { return saveDiodeFits(settings); }) && metrics && hysteresis;
}

// A finished sweep whose fit failed still has a record, so it gets a row with the reason. Having
// no rows at all counts as success, and no file is written.
bool JVPresenter::saveDiodeFits(const SettingsRecord &settings)
{
    Columns columns = {{QStringLiteral("Pixel")}};
    for (const QString &header : DiodeFitTable::fileHeaders())
        columns << Column{header};
    for (const auto &[id, sweep] : m_result.sweeps) {
        if (!sweep.diode_fit)
            continue;
        columns[0] << QStringLiteral("Pixel ") + id.text();
        // The pixel's name takes column 0, so the fit's cells go one column to the right of their
        // own index.
        const QVector<Cell> cells = DiodeFitTable::fileCells(sweep.diode_fit);
        for (int c = 0; c < cells.size(); ++c)
            columns[c + 1] << cells[c];
    }
    if (columns[0].size() == 1)
        return true; // no sweep finished
    const Settings::Save save = Settings::Save::of(settings);
    const auto path = freePath(save.directory, save.device + RunFileNames::kDiodeFit);
    return path && writeNewCsv(columns, *path, QStringLiteral("Error saving data"));
}

// Built from the finished sweeps of m_result, not from what the screen shows. Forward sweeps yield
// nothing, so the rows come from the reverse ones, and a run without hysteresis writes no file and
// still succeeds.
bool JVPresenter::saveHysteresis(const SettingsRecord &settings)
{
    const SweepFigures figures = finishedFigures();
    Columns columns = {{QStringLiteral("Pixel")},
                       {QStringLiteral("PCE Forward (%)")},
                       {QStringLiteral("PCE Reverse (%)")},
                       {QStringLiteral("Hysteresis Index")}};
    for (const auto &entry : figures) {
        const auto hysteresis = hysteresisOf(figures, entry.first);
        if (!hysteresis)
            continue;
        const QVector<Cell> row = {QStringLiteral("Pixel %1").arg(entry.first.pixel), hysteresis->pceForward,
                                   hysteresis->pceReverse, hysteresis->index};
        for (int c = 0; c < columns.size(); ++c)
            columns[c] << row[c];
    }
    if (columns[0].size() == 1)
        return true; // no pixel swept both ways to the end
    const Settings::Save save = Settings::Save::of(settings);
    const auto path = freePath(save.directory, save.device + RunFileNames::kHysteresis);
    return path && writeNewCsv(columns, *path, QStringLiteral("Error saving data"));
}

// Unlike the other two, there is no early return for a table without rows: with no finished sweep
// the header row alone is handed on to be written.
bool JVPresenter::saveMetrics(const SettingsRecord &settings)
{
    const Settings::Save save = Settings::Save::of(settings);
    const auto path = freePath(save.directory, save.device + RunFileNames::kMetrics);
    if (!path)
        return false;
    return writeNewCsv(metricsColumns(finishedFigures()), *path, QStringLiteral("Error saving data")).has_value();
}

// Adds a row for every sweep in the result, cut ones too: those have found set to false and no
// figures, but keep their points. The index is set on reverse sweeps only, and may be not a
// number.
void JVPresenter::catalogueResult(CatalogueEntry &entry) const
{
    const SweepFigures figures = finishedFigures();
    // Copies a series into a plain vector for the entry.
    const auto points = [](const SeriesView<double> &series) {
        const std::vector<double> values = series.toVector();
        return QVector<double>(values.begin(), values.end());
    };
    for (const auto &[id, sweep] : m_result.sweeps) {
        CatalogueEntry::Sweep row;
        row.id = id;
        row.found = sweep.metrics.has_value();
        row.figures = sweep.metrics;
        if (const auto hysteresis = hysteresisOf(figures, id))
            row.hysteresis_index = hysteresis->index;
        row.fit = sweep.diode_fit;
        row.voltage = points(sweep.voltage);
        row.current_density = points(sweep.current_density);
        entry.sweeps << row;
    }
}

// Keeps the order of the result and drops sweeps without metrics.
JVPresenter::SweepFigures JVPresenter::finishedFigures() const
{
    SweepFigures figures;
    for (const auto &[id, sweep] : m_result.sweeps) {
        if (sweep.metrics)
            figures.append({id, *sweep.metrics});
    }
    return figures;
}

// Builds 11 columns here and 13 more from DiodeFitTable, each starting with its header. The row
// below must list its cells in the same order, since values are matched to columns by index.
Columns JVPresenter::screenColumns(const SweepFigures &figures, const SweepFits &fits)
{
    using namespace DisplayUnits;
    const auto header = [](const QString &name, const DisplayQuantity &quantity) -> Column {
        return {QStringLiteral("%1 (%2)").arg(name, quantity.plainUnit)};
    };
    Columns columns = {{QStringLiteral("Pixel")},
                       header(QStringLiteral("PCE"), percent()),
                       header(QStringLiteral("FF"), percent()),
                       header(QStringLiteral("Jsc"), currentDensity()),
                       header(QStringLiteral("Voc"), voltage()),
                       header(QStringLiteral("Pmax"), powerDensity()),
                       header(QStringLiteral("Vmp"), voltage()),
                       header(QStringLiteral("Jmp"), currentDensity()),
                       header(QStringLiteral("Rsh"), resistance()),
                       header(QStringLiteral("Rs"), resistance()),
                       {QStringLiteral("Hysteresis Index")}};
    columns += DiodeFitTable::screenHeaders();
    for (const auto &[id, m] : figures) {
        const auto hysteresis = hysteresisOf(figures, id);
        // A null pointer means no fit has come for this sweep; screenCells() then returns blanks,
        // so the row keeps its full 24 cells.
        const DiodeFitRecord *fit = entryOf(fits, id);
        const QVector<Cell> row =
            QVector<Cell>{QStringLiteral("Pixel ") + id.text(),
                          percent().shown(m.pce),
                          percent().shown(m.ff),
                          currentDensity().shown(m.jsc),
                          voltage().shown(m.voc),
                          powerDensity().shown(m.p_max),
                          voltage().shown(m.p_max_v),
                          currentDensity().shown(m.p_max_j),
                          resistance().shown(m.shunt),
                          resistance().shown(m.series),
                          hysteresis ? Cell(fixedForm(hysteresis->index, kHysteresisDecimals)) : Cell()} +
            DiodeFitTable::screenCells(fit ? std::optional(*fit) : std::nullopt);
        for (int c = 0; c < columns.size(); ++c)
            columns[c] << row[c];
    }
    return columns;
}

// Values go in unrounded and unconverted, unlike screenColumns(). The ten cells of a row follow
// the ten headers in order.
Columns JVPresenter::metricsColumns(const SweepFigures &figures)
{
    Columns columns = {
        {QStringLiteral("Pixel")},
        {QStringLiteral("PCE (%)")},
        {QStringLiteral("FF (%)")},
        {QStringLiteral("Jsc (A.cm^-2)")},
        {QStringLiteral("Voc (V)")},
        // Scripts read the file's "Maximum Power (W)" header: kept, though the figure is per cm^2.
        {QStringLiteral("Maximum Power (W)")},
        {QStringLiteral("Vmp (V)")},
        {QStringLiteral("Jmp (A.cm^-2)")},
        {QStringLiteral("R Shunt (Ohm.cm^2)")},
        {QStringLiteral("R Series (Ohm.cm^2)")},
    };
    for (const auto &[id, m] : figures) {
        const QVector<Cell> row = {QStringLiteral("Pixel ") + id.text(),
                                   m.pce,
                                   m.ff,
                                   m.jsc,
                                   m.voc,
                                   m.p_max,
                                   m.p_max_v,
                                   m.p_max_j,
                                   m.shunt,
                                   m.series};
        for (int c = 0; c < columns.size(); ++c)
            columns[c] << row[c];
    }
    return columns;
}

// If one of the three groups is missing there are no rows at all, rather than a partial list.
std::optional<TabPresenter::Rows> JVPresenter::settingsRows(const SettingsRecord &run) const
{
    const auto system = systemRows(run);
    const auto sweep = sweepRows(run);
    const auto device = deviceRows(run);
    if (!system || !sweep || !device)
        return std::nullopt;
    return *system + *sweep + *device;
}
