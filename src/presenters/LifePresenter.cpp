/*
 * Runs a lifetime measurement and keeps its plots, files and catalogue entries in step with it.
 * startMeasurement reads the settings once, creates the run's files with their headers when saving
 * is on, then starts a worker whose signals lead back here. plotJVData draws the sweep under way,
 * while getData takes each finished cycle: it counts, plots, follows T80, then saves and
 * catalogues. The saving methods must add cells in the column order createDataFiles fixed.
 * m_cycles feeds the progress report; m_cycleCurveFile and m_cycleReadout carry results from the
 * saving methods to catalogue.
 */
#include "presenters/LifePresenter.h"

#include "core/Log.h"
#include "core/Settings.h"
#include "presenters/DiodeFitTable.h"
#include "presenters/RunFileNames.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <cmath>

using CsvFile::Column;
using CsvFile::Columns;

const QString LifePresenter::key = QStringLiteral("lifetime");
const QString LifePresenter::tab = QStringLiteral("Lifetime");

namespace {

const QString kErrorSavingCycleData = QStringLiteral("Error saving data.");
// saveT80 fills these columns by number, 0 to 7, so a header moved or inserted here needs the same
// change there.
const QStringList kT80Headers = {"Pixel",    "First PCE (%)", "T80 (s)",         "T80 (h)",
                                 "TS80 (s)", "TS80 (h)",      "Highest PCE (%)", "Cycles Left Out"};
const QString kNotReached = QStringLiteral("not reached");
// The tracked hold before each sweep, after the figures: what the pixel gave while it aged.
const QStringList kHoldHeaders = {"Hold Voltage (V)", "Hold Power (W.cm^-2)", "Hold Power Least (W.cm^-2)",
                                  "Hold Power Greatest (W.cm^-2)"};
// The diode fit of each sweep, after the hold: how the cell's junction and contacts age.
const QStringList kFitHeaders = {"Ideality Factor n", "Diode Fit Rs (Ohm.cm^2)"};

// "25.8 s", "12.5 min", "3.42 h": three figures or so at any length.
QString durationText(double seconds)
{
    // The limits belong to the larger unit: 60 s reads "1.0 min" and 3600 s reads "1.00 h". The
    // unit is chosen before rounding.
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds, 0, 'f', 1);
    if (seconds < 3600)
        return QStringLiteral("%1 min").arg(seconds / 60, 0, 'f', 1);
    return QStringLiteral("%1 h").arg(seconds / 3600, 0, 'f', 2);
}

} // namespace

// The view and the model are held by reference, under their lifetime types here, so both must
// outlive the presenter.
LifePresenter::LifePresenter(LifetimeViewInterface &view, LifetimeModel &model, QThreadPool &thread_pool,
                             OperatorDialogs &dialogs, QObject *parent)
    : TabPresenter(view, model, thread_pool, dialogs, tab, parent), m_lifeView(view), m_model(model)
{}

void LifePresenter::startMeasurement()
{
    // A second start during a run would reset the counters, paths and T80 tracker the running one
    // still writes through.
    if (busy())
        return;
    // One copy of the settings serves the file headers, the worker and the catalogue, so edits in
    // the window after this point do not reach them.
    const SettingsRecord settings = m_view.getSettings();
    if (const auto problem = startProblem(settings)) {
        printError(*problem);
        return;
    }
    const QList<int> pixels = Settings::Device::of(settings).pixel_list;
    // A fresh record drops the last run's cycle count, sweep under way and next due time before
    // progress is asked for again.
    m_cycles = RunProgress::Cycles();
    m_cycles.sweeps = SweepId::ofPixels(pixels, Settings::Sweep::of(settings).hysteresis);
    // The setting is in hours and the progress record counts in seconds, as progress() does: 2 h
    // becomes 7200.
    m_cycles.duration = Settings::Lifetime::of(settings).duration * 3600;
    m_t80 = T80Tracker(Settings::Lifetime::of(settings).t80_cycles);
    m_runClock.start();
    setBusy(true);
    m_lifeView.resetPlot(pixels);
    rememberLastUsed();
    stampRun(settings);
    m_autoSave = Settings::Save::of(settings).auto_save;
    m_settings = settings;
    m_runFiles.clear();
    // fileWritten collects paths only while this flag is up, so m_runFiles holds the files made at
    // the start and not the curve files that follow with each cycle.
    m_creatingFiles = true;
    const bool created = !m_autoSave || createDataFiles(settings);
    m_creatingFiles = false;
    // Files that cannot be created end the start before a worker exists, so only the busy state
    // has to be taken back. Files already made by then stay on disk.
    if (!created) {
        setBusy(false);
        return;
    }
    // The opening entry, with neither a cycle nor an end, is the one that carries m_runFiles; it
    // must follow createDataFiles, which fills that list.
    if (m_autoSave)
        catalogue(nullptr, false);
    // All connections are made before the worker starts, so that no early message, error or cycle
    // goes unheard.
    auto *worker = new Worker(m_model.runner(), settings);
    WorkerSignals *signalSet = worker->workerSignals();
    connect(signalSet, &WorkerSignals::message, this, &LifePresenter::printMessage);
    connect(signalSet, &WorkerSignals::error, this, &LifePresenter::printError);
    connect(signalSet, &WorkerSignals::measdata, this, &LifePresenter::getData);
    connect(signalSet, &WorkerSignals::curve, this, &LifePresenter::plotJVData);
    connect(signalSet, &WorkerSignals::finished, this, [this] {
        // The closing entry is submitted while m_settings and the T80 tracker still describe this
        // run; measurementFinished comes after it.
        if (m_autoSave)
            catalogue(nullptr, true);
        measurementFinished();
    });
    announceStart();
    worker->start(m_pool);
}

void LifePresenter::stopMeasurement()
{
    // Answering no leaves the run untouched. With no run under way the question is skipped and the
    // call goes straight to the base class.
    if (busy() && !m_dialogs.confirmStop(QStringLiteral("Stop the lifetime measurement?")))
        return;
    TabPresenter::stopMeasurement();
}

std::optional<QString> LifePresenter::checkPathSaveInitial(const QString &directory, const QString &fileName,
                                                           const QStringList &headers)
{
    const auto path = freePath(directory, fileName);
    if (!path)
        return std::nullopt;
    // Each column gets its header as its sole cell, which makes a file of one row for appendRow to
    // extend.
    Columns columns;
    for (const QString &header : headers)
        columns << Column{header};
    return writeNewCsv(columns, *path, QStringLiteral("Error creating data files."));
}

bool LifePresenter::createDataFiles(const SettingsRecord &settings)
{
    if (const auto problem = checkSaveFields(settings)) {
        printError(*problem);
        return false;
    }
    const Settings::Save save = Settings::Save::of(settings);
    const QString directory = save.directory;
    const QString device = save.device;
    QStringList pixelHeaders = {"Time (s)",
                                "PCE (%)",
                                "FF (%)",
                                "Jsc (A.cm^-2)",
                                "Voc (V)",
                                "Maximum Power (W)",
                                "R Shunt (Ohm.cm^2)",
                                "R Series (Ohm.cm^2)"};
    // Kept for the whole run, because saveMetricData must add the four hold cells exactly when the
    // header has them. With tracking a row has 1 + 7 + 4 + 2 = 14 cells, without it 10.
    m_holdColumns = Settings::Lifetime::of(settings).hold_v == Settings::Lifetime::TrackedMaximumPower;
    if (m_holdColumns)
        pixelHeaders += kHoldHeaders;
    pixelHeaders += kFitHeaders;
    m_filePaths.clear();
    // The order of this list becomes the order of m_filePaths, and saveMetricData matches files to
    // a cycle's sweeps by position alone.
    const QVector<SweepId> sweeps =
        SweepId::ofPixels(Settings::Device::of(settings).pixel_list, Settings::Sweep::of(settings).hysteresis);
    const auto pixelFileName = [&](const SweepId &id) { return device + RunFileNames::lifetimePixel(id.text()); };
    QStringList names = {device + RunFileNames::kT80, device + RunFileNames::kLight, device + RunFileNames::kDiodeFit,
                         RunFileNames::kSettingsFolder + QLatin1Char('/') + device + RunFileNames::kLifetimeSettings};
    for (const SweepId &id : sweeps)
        names << pixelFileName(id);
    // The number is settled once from the names of the whole set, before the first file is made,
    // so that the files of one run can be told to belong together.
    numberRun(directory, names);
    for (const SweepId &id : sweeps) {
        const auto path = checkPathSaveInitial(directory, pixelFileName(id), pixelHeaders);
        if (!path)
            return false;
        m_filePaths << *path;
        if (!QDir(directory).mkpath(RunFileNames::kCurveFolder)) {
            printError(QStringLiteral("Error creating data directories."));
            return false;
        }
    }
    const auto t80 = checkPathSaveInitial(directory, device + RunFileNames::kT80, kT80Headers);
    if (!t80)
        return false;
    m_t80Path = *t80;
    const auto fits = checkPathSaveInitial(directory, device + RunFileNames::kDiodeFit,
                                           QStringList{"Time (s)", "Pixel"} + DiodeFitTable::fileHeaders());
    if (!fits)
        return false;
    m_fitPath = *fits;
    // An empty path means the run has no light file: a manual device leaves it so, and
    // savePDTempData then returns at once. Clearing it also keeps an earlier run's file from being
    // appended to.
    m_pdTempPath.clear();
    if (!Settings::Device::of(settings).manual) {
        const auto path = checkPathSaveInitial(directory, device + RunFileNames::kLight,
                                               {"Time (s)", "Photodiode Current (A)", "Temperature (C)"});
        if (!path)
            return false;
        m_pdTempPath = *path;
        m_readoutsSaved = 0;
        m_saidNoTemperature = false;
    }
    const auto system = systemRows(settings);
    const auto sweep = sweepRows(settings);
    const auto deviceRowsOfRun = deviceRows(settings);
    // Stays without a value unless the system, sweep and device rows and the three lifetime
    // settings are all there; writeSettingsFile is called either way, and its outcome does not
    // stop the run.
    std::optional<Rows> rows;
    const QString &section = Settings::kLifetime;
    if (system && sweep && deviceRowsOfRun && settings.contains(section, "duration") &&
        settings.contains(section, "interval") && settings.contains(section, "hold_v")) {
        const Settings::Lifetime lifetime = Settings::Lifetime::of(settings);
        // The hold setting indexes a list of names, so a value outside it, such as -1, falls back
        // to maximum power instead of reading past the list.
        const int hold = lifetime.hold_v >= 0 && lifetime.hold_v < Settings::Lifetime::holdNames().size()
                             ? lifetime.hold_v
                             : int(Settings::Lifetime::MaximumPower);
        rows = *system + *sweep + *deviceRowsOfRun +
               Rows{{QStringLiteral("Duration (Hours)"), lifetime.duration},
                    {QStringLiteral("Interval (mins)"), lifetime.interval},
                    {QStringLiteral("Hold Voltage (V)"), Settings::Lifetime::holdNames()[hold]},
                    {QStringLiteral("T80 Confirmed By (cycles)"), static_cast<long long>(lifetime.t80_cycles)}};
        if (hold == Settings::Lifetime::TrackedMaximumPower)
            *rows += Rows{{QStringLiteral("Tracking Range Start (V)"), lifetime.mpp_sweep_start},
                          {QStringLiteral("Tracking Range End (V)"), lifetime.mpp_sweep_end},
                          {QStringLiteral("Tracking Step (V)"), lifetime.mpp_step},
                          {QStringLiteral("Tracking Settle Time (s)"), lifetime.mpp_settle}};
    }
    writeSettingsFile(settings, RunFileNames::kLifetimeSettings, rows);
    return true;
}

std::optional<RunProgress> LifePresenter::progress() const
{
    // Works on a copy, so asking for progress changes nothing in the run's own record. The clock
    // gives milliseconds: 90500 becomes 90.5 s.
    RunProgress::Cycles now = m_cycles;
    now.elapsed = m_runClock.elapsed() / 1000.0;
    return RunProgress::ofCycles(now, QDateTime::currentDateTime());
}

void LifePresenter::plotJVData(const SweepId &id, const QVariant &sweep)
{
    // The same sweep arrives again and again as it grows, and each arrival is drawn; progress is
    // reported only when the id changes. After getData has cleared sweepUnderWay, even the id of
    // the previous cycle counts as another.
    const auto data = sweep.value<LifetimeSweep>();
    // Each cycle first blanks its curves with empty ones: a sweep is under way from its first reading.
    const bool another = !data.voltage.empty() && m_cycles.sweepUnderWay != id;
    if (another)
        m_cycles.sweepUnderWay = id;
    m_lifeView.plotJVData(id, data);
    if (another)
        progressChanged();
}

void LifePresenter::getData(const QVariant &record)
{
    CycleRecord cycle = record.value<CycleRecord>();
    // The closing record must not reach the count, the plots or the T80 tracker, since it is no
    // cycle; it only adds a row to each pixel file.
    if (cycle.closing) { // the hold after the last cycle: its rows only
        if (m_autoSave)
            saveMetricData(cycle);
        return;
    }
    ++m_cycles.cyclesDone;
    // Cleared so that the first sweep of the next cycle is noticed even when the run has a single
    // sweep, whose id would otherwise be unchanged.
    m_cycles.sweepUnderWay.reset();
    m_cycles.nextDue = cycle.next_due;
    m_cycles.hold = cycle.hold_v;
    m_cycles.tracking = cycle.hold_tracked;
    progressChanged();
    // Without this, a cycle that brings no light reading would be catalogued with the reading of
    // the cycle before.
    m_cycleReadout.reset();
    if (cycle.stats) {
        const LifetimeReadout stats = *cycle.stats;
        cycle.stats.reset();
        if (m_autoSave)
            savePDTempData(stats);
    }
    // The view throws on an entry it cannot plot. Catching it here lets the T80 and the files of
    // the same cycle still be dealt with.
    try {
        m_lifeView.plotData(cycle);
    } catch (const std::exception &error) {
        rootLog().warning(QString::fromUtf8(error.what()));
        printError(QStringLiteral("Error plotting lifetime data"));
    }
    // This must come before saveT80 and catalogue, which both write the tracker's state as it
    // stands after this cycle.
    followT80(cycle);
    if (m_autoSave) {
        saveMetricData(cycle);
        saveT80();
        // Last of the steps, because the entry takes the curve file set by saveJVData, the reading
        // set by savePDTempData and the crossings found by followT80.
        catalogue(&cycle, false);
    }
}

void LifePresenter::fileWritten(const QString &path)
{
    if (m_creatingFiles)
        m_runFiles << path;
}

void LifePresenter::catalogue(const CycleRecord *cycle, bool ended)
{
    if (!m_catalogue)
        return;
    CatalogueEntry entry;
    entry.run = catalogueRun(key, m_settings);
    if (ended)
        entry.run.ended = QDateTime::currentDateTime();
    // A cycle's entry names only its own curve file, and the closing entry names none, so the
    // starting files are listed once.
    if (!cycle && !ended)
        entry.run.files = m_runFiles;
    if (cycle) {
        if (m_cycleCurveFile)
            entry.run.files << *m_cycleCurveFile;
        if (m_cycleReadout)
            entry.readouts << *m_cycleReadout;
        for (const auto &[id, sweep] : cycle->sweeps) {
            CatalogueEntry::Sweep row;
            // getData has already counted this cycle, so the first one is number 1.
            row.cycle = m_cycles.cyclesDone;
            row.id = id;
            row.elapsed = sweep.time;
            // A sweep left out has its figures' gap, as in its file.
            row.found = sweep.figures_found && sweep.metrics;
            if (row.found) {
                row.figures = sweep.metrics;
                // Figures the lifetime engine does not find: undefined, not 0.
                row.figures->p_max_v = std::nan("");
                row.figures->p_max_j = std::nan("");
            }
            row.fit = sweep.diode_fit;
            if (const std::optional<HoldRecord> &hold = sweep.hold_before)
                row.hold = CatalogueEntry::Hold{hold->voltage, hold->power, hold->least, hold->greatest};
            // Stops at the end of the shorter list, so each voltage kept has its current density:
            // 50 voltages with 49 densities give 49 points.
            for (std::size_t p = 0; p < sweep.voltage.size() && p < sweep.current_density.size(); ++p) {
                row.voltage << sweep.voltage[p];
                row.current_density << sweep.current_density[p];
            }
            entry.sweeps << row;
        }
    }
    for (const T80Tracker::Sweep &followed : m_t80.sweeps())
        entry.crossings << CatalogueEntry::Crossings{followed.id,        followed.t80.reference,
                                                     followed.t80.time,  followed.ts80.reference,
                                                     followed.ts80.time, followed.leftOut};
    m_catalogue->submit(entry);
}

void LifePresenter::followT80(const CycleRecord &cycle)
{
    for (const auto &[id, sweep] : cycle.sweeps) {
        // A sweep without metrics, such as one with no efficiency to follow, is not offered to the
        // tracker and is not counted as left out.
        if (!sweep.metrics)
            continue;
        // The sweep is added even when its figures were not found: the flag passed along lets the
        // tracker count it as left out. Adding comes first, so the lookup on the next line has an
        // entry to return.
        const T80Tracker::Reached reached = m_t80.add(id, sweep.time, sweep.metrics->pce, sweep.figures_found);
        const T80Tracker::Sweep &followed = *m_t80.sweep(id);
        if (!sweep.figures_found)
            printMessage(QStringLiteral("Pixel %1: its figures could not be found this cycle; left out of its "
                                        "trends and T80 (%2 so far)")
                             .arg(id.text())
                             .arg(followed.leftOut));
        if (reached.t80)
            printMessage(QStringLiteral("Pixel %1: T80 reached at %2 (PCE down to 80 % of the first cycle's %3 %)")
                             .arg(id.text(), durationText(*followed.t80.time))
                             .arg(*followed.t80.reference, 0, 'f', 2));
        if (reached.ts80)
            printMessage(QStringLiteral("Pixel %1: TS80 reached at %2 (PCE down to 80 % of the highest, %3 %)")
                             .arg(id.text(), durationText(*followed.ts80.time))
                             .arg(*followed.ts80.reference, 0, 'f', 2));
    }
}

void LifePresenter::saveT80()
{
    Columns columns;
    for (const QString &header : kT80Headers)
        columns << Column{header};
    // One crossing fills two columns by its factor: 9000 s is written as 9000 and, times 1/3600,
    // as 2.5 h. A crossing still to come is written as words, so it cannot be taken for a time of
    // zero.
    const auto time = [](const T80Tracker::Crossing &crossing, double perSecond) {
        return crossing.time ? CsvFile::Cell(*crossing.time * perSecond) : CsvFile::Cell(kNotReached);
    };
    const auto reference = [](const T80Tracker::Crossing &crossing) {
        return crossing.reference ? CsvFile::Cell(*crossing.reference) : CsvFile::Cell(QStringLiteral("none"));
    };
    for (const T80Tracker::Sweep &sweep : m_t80.sweeps()) {
        columns[0] << QStringLiteral("Pixel ") + sweep.id.text();
        // The row still names its pixel, and blanks pad the other columns so that later sweeps
        // stay on their own rows. A sweep with nothing measured but some cycles left out goes on
        // below, where that count is shown.
        if (!sweep.measured && sweep.leftOut == 0) { // no efficiency to follow (a dark run): nothing in numbers
            for (int c = 1; c < columns.size(); ++c)
                columns[c] << CsvFile::Cell();
            continue;
        }
        columns[1] << reference(sweep.t80);
        columns[2] << time(sweep.t80, 1);
        columns[3] << time(sweep.t80, 1.0 / 3600);
        columns[4] << time(sweep.ts80, 1);
        columns[5] << time(sweep.ts80, 1.0 / 3600);
        columns[6] << reference(sweep.ts80);
        columns[7] << CsvFile::Cell(static_cast<long long>(sweep.leftOut));
    }
    if (!m_t80Path.isEmpty())
        writeCsv(columns, m_t80Path, kErrorSavingCycleData);
}

void LifePresenter::appendRow(const QString &path, const Columns &row)
{
    // A failed write is logged and shown but not passed on, so the other files of the cycle still
    // get their rows and the run goes on.
    try {
        CsvFile::appendToCsv(row, path);
    } catch (const FileError &error) {
        rootLog().warning(QString::fromUtf8(error.what()));
        printFileError(kErrorSavingCycleData, error.detail());
    }
}

void LifePresenter::savePDTempData(const LifetimeReadout &stats)
{
    if (m_pdTempPath.isEmpty())
        return;
    // The flag outlives the call, so the absence of a temperature can be told once per run and not
    // with each cycle. The cell is then left empty.
    const std::optional<double> celsius = keptTemperature(stats.temp, m_saidNoTemperature);
    appendRow(m_pdTempPath,
              {Column{stats.time}, Column{stats.pd}, Column{celsius ? CsvFile::Cell(*celsius) : CsvFile::Cell()}});
    // The catalogue keeps it as the light file's row it is.
    m_cycleReadout = CatalogueEntry::Readout{m_readoutsSaved++, stats.time, stats.pd, celsius};
}

void LifePresenter::saveMetricData(const CycleRecord &cycle)
{
    // Goes no further than the shorter of the two lists, so neither a missing file nor a missing
    // sweep is indexed.
    const int pairs = std::min(int(m_filePaths.size()), int(cycle.sweeps.size()));
    for (int i = 0; i < pairs; ++i) {
        const LifetimeSweep &sweep = cycle.sweeps[i].second;
        Columns row{Column{sweep.time}};
        if (sweep.metrics && sweep.figures_found) {
            const MetricRecord &m = *sweep.metrics;
            // These seven follow the header from "PCE (%)" to "R Series (Ohm.cm^2)". The gap below
            // has the same seven cells, which keeps the hold and fit columns in place.
            for (double figure : {m.pce, m.ff, m.jsc, m.voc, m.p_max, m.shunt, m.series})
                row << Column{figure};
        } else { // left out (or no sweep: the last hold), a gap, not figures of zero
            for (int figure = 0; figure < 7; ++figure)
                row << Column{CsvFile::Cell()};
        }
        if (m_holdColumns) {
            const std::optional<HoldRecord> &hold = sweep.hold_before;
            // The zeros only stand in so that the list can be built without a hold; the cells are
            // then written empty.
            for (double value :
                 {hold ? hold->voltage : 0, hold ? hold->power : 0, hold ? hold->least : 0, hold ? hold->greatest : 0})
                row << Column{hold ? CsvFile::Cell(value) : CsvFile::Cell()};
        }
        // The ideality factor needs found figures and a fit that succeeded. The series resistance
        // also needs to be a value and not an upper limit, so a row can hold the first and a blank
        // for the second.
        const bool fitted = sweep.figures_found && sweep.diode_fit && !sweep.diode_fit->noFit;
        row << Column{fitted ? CsvFile::Cell(sweep.diode_fit->value.n) : CsvFile::Cell()}
            << Column{fitted && !sweep.diode_fit->rsAtMost ? CsvFile::Cell(sweep.diode_fit->value.rs)
                                                           : CsvFile::Cell()}; // a bound is no value
        appendRow(m_filePaths[i], row);
    }
    // The closing record holds no sweeps to fit or draw, so it gets no fit rows and no curve file.
    if (!cycle.closing) {
        saveDiodeFits(cycle);
        saveJVData(cycle);
    }
}

void LifePresenter::saveDiodeFits(const CycleRecord &cycle)
{
    // The first two columns are time and pixel, and the fit's cells start at index 2, as in the
    // header from createDataFiles. A cycle's rows are gathered and appended in one write; sweeps
    // without a fit add none.
    Columns rows(2 + DiodeFitTable::fileHeaders().size());
    for (const auto &[id, sweep] : cycle.sweeps) {
        if (!sweep.diode_fit)
            continue;
        rows[0] << sweep.time;
        rows[1] << QStringLiteral("Pixel ") + id.text();
        const QVector<CsvFile::Cell> cells = DiodeFitTable::fileCells(sweep.diode_fit);
        for (int c = 0; c < cells.size(); ++c)
            rows[c + 2] << cells[c];
    }
    if (!rows[0].isEmpty())
        appendRow(m_fitPath, rows);
}

void LifePresenter::saveJVData(const CycleRecord &cycle)
{
    // Cleared first, so that if no file can be made, catalogue does not name the previous cycle's
    // curve file again.
    m_cycleCurveFile.reset();
    const SettingsRecord settings = m_view.getSettings();
    const QString folder = QDir(Settings::Save::of(settings).directory).filePath(RunFileNames::kCurveFolder);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd_HH-mm-ss"));
    // Each cycle's file takes a number of its own if it needs one, apart from the number shared by
    // the run's other files.
    const auto path = freePath(folder, stamp + QStringLiteral(" J-V Data.csv"), Numbering::Own);
    if (!path)
        return;
    Columns columns;
    for (const auto &[id, sweep] : cycle.sweeps) {
        // A sweep takes two columns with two heading rows: the pixel over "V (V)", and a blank
        // over "J (A/cm^2)". The readings start in the third row.
        columns << (Column{QStringLiteral("Pixel ") + id.text(), QStringLiteral("V (V)")} + numbers(sweep.voltage));
        columns << (Column{QString(), QStringLiteral("J (A/cm^2)")} + numbers(sweep.current_density));
    }
    m_cycleCurveFile = writeNewCsv(columns, *path, kErrorSavingCycleData);
}
