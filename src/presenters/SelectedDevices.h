#pragma once

#include "presenters/ResultsViewInterface.h"

// What the Results tab plots of the devices selected in its table.
namespace SelectedDevices {

struct Plots
{
    QVector<ResultsCurve> curves;
    QVector<ResultsTrace> traces;
    int withoutCurve = 0; // devices whose curve the catalogue does not keep
};

// The devices' J-V curves and, of lifetime devices, their normalised PCE over time; each run read
// once. A run gone from the catalogue since the search brings nothing. Throws ResultsCatalogue::Error.
Plots read(ResultsCatalogue &catalogue, const QVector<ResultsDevice> &devices);

// The sweep's PCE over the run's cycles, over its T80 reference (the first valid cycle's PCE when
// the run has none yet); empty when that is not a positive number.
ResultsTrace traceOf(const CatalogueEntry &entry, const SweepId &id);

} // namespace SelectedDevices
