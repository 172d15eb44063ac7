/*
 * Turns the devices selected in the results table into curves and traces ready to plot. read
 * fetches each device's run from the catalogue, gives the device a colour and picks its stored
 * curve, and for a lifetime run has traceOf build the efficiency over time. traceOf needs only the
 * entry and a sweep id; read adds the name, colour and direction afterwards.
 */
#include "presenters/SelectedDevices.h"

#include "presenters/LifePresenter.h"

#include <QHash>
#include <QPointF>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSecondsPerHour = 3600;

// The device's curve as stored: its own cycle's sweep (0 in a J-V run).
const CatalogueEntry::Sweep *storedCurve(const CatalogueEntry &entry, const ResultsCatalogue::FigureRow &device)
{
    for (const CatalogueEntry::Sweep &sweep : entry.sweeps) {
        // A sweep may be listed without its points, so one with no voltages counts as not stored.
        if (sweep.cycle == device.cycle && sweep.id == device.id && !sweep.voltage.isEmpty())
            return &sweep;
    }
    return nullptr;
}

} // namespace

namespace SelectedDevices {

ResultsTrace traceOf(const CatalogueEntry &entry, const SweepId &id)
{
    ResultsTrace trace;
    const auto crossing = std::find_if(entry.crossings.begin(), entry.crossings.end(),
                                       [&id](const CatalogueEntry::Crossings &c) { return c.id == id; });
    const bool crossed = crossing != entry.crossings.end();
    // NaN until known: the run's T80 reference, else its first valid cycle's PCE.
    double reference = crossed && crossing->t80_reference ? *crossing->t80_reference : std::nan("");
    QVector<QPointF> points;
    for (const CatalogueEntry::Sweep &sweep : entry.sweeps) {
        // A cycle without valid figures or a time leaves a gap in the trace; it is neither drawn
        // as zero nor taken as the reference.
        if (sweep.id != id || !sweep.found || !sweep.figures || !sweep.elapsed || !std::isfinite(sweep.figures->pce))
            continue;
        if (std::isnan(reference))
            reference = sweep.figures->pce;
        points << QPointF(*sweep.elapsed / kSecondsPerHour, sweep.figures->pce);
    }
    // Written as a negation so that NaN, which fails every comparison, is caught as well.
    if (!(reference > 0) || !std::isfinite(reference))
        return trace; // nothing to normalise to (a dark cell)
    for (const QPointF &point : points) {
        trace.hours << point.x();
        trace.normalised << point.y() / reference;
    }
    if (crossed && crossing->t80)
        trace.t80Hours = *crossing->t80 / kSecondsPerHour;
    if (crossed && crossing->ts80 && crossing->ts80_reference) {
        trace.ts80Hours = *crossing->ts80 / kSecondsPerHour;
        // The level is 80 % of Ts80's own reference on the trace's scale: with a trace reference
        // of 20 and a Ts80 reference of 18 it is 0.8 * 18 / 20 = 0.72.
        trace.ts80Level = 0.8 * *crossing->ts80_reference / reference;
    }
    return trace;
}

Plots read(ResultsCatalogue &catalogue, const QVector<ResultsDevice> &devices)
{
    Plots plots;
    // A run that could not be found is kept here too, as an empty entry, so it is looked up only
    // once however many of its devices are selected.
    QHash<qint64, std::optional<CatalogueEntry>> entries;
    QVector<QPair<qint64, int>> colours; // a run's pixel is one device, one colour
    for (const ResultsDevice &device : devices) {
        const ResultsCatalogue::RunRow &run = device.figures.run;
        if (!entries.contains(run.id))
            entries.insert(run.id, catalogue.read(run.uuid));
        const std::optional<CatalogueEntry> &entry = entries[run.id];
        if (!entry)
            continue;
        const QPair<qint64, int> pixel{run.id, device.figures.id.pixel};
        if (!colours.contains(pixel))
            colours << pixel;
        // The position in the list is the colour, so forward and reverse sweeps, or several
        // cycles, of one pixel share it. Runs that are gone take no colour.
        const int colour = int(colours.indexOf(pixel));
        const QString name = QStringLiteral("%1, pixel %2").arg(run.label).arg(device.figures.id.pixel);
        if (const CatalogueEntry::Sweep *sweep = storedCurve(*entry, device.figures))
            plots.curves << ResultsCurve{name, colour, sweep->id.reverse, sweep->voltage, sweep->current_density};
        else
            ++plots.withoutCurve;
        // The trace is added even when traceOf finds nothing to normalise to; it then has a name
        // and colour but no points.
        if (run.tab == LifePresenter::key) {
            ResultsTrace trace = traceOf(*entry, device.figures.id);
            trace.name = name;
            trace.colour = colour;
            trace.reverse = device.figures.id.reverse;
            plots.traces << trace;
        }
    }
    return plots;
}

} // namespace SelectedDevices
