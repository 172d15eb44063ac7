#pragma once

#include "core/Records.h"
#include "presenters/TabViewInterface.h"

// What the lifetime presenter asks of its tab view.
class LifetimeViewInterface : public virtual TabViewInterface
{
public:
    // Empties the traces and the latest sweeps for a run of these pixels.
    virtual void resetPlot(const QList<int> &pixels) = 0;
    // Adds one point per forward sweep of a completed cycle to the figure traces; throws when an
    // entry cannot be plotted.
    virtual void plotData(const CycleRecord &cycle) = 0;
    // Redraws one sweep of the cycle under way.
    virtual void plotJVData(const SweepId &id, const LifetimeSweep &sweep) = 0;
};
