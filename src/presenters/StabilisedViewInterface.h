#pragma once

#include "core/Records.h"
#include "presenters/TabViewInterface.h"

// What the stabilised presenter asks of its tab view beyond the common operations.
class StabilisedViewInterface : public virtual PixelRunViewInterface
{
public:
    // Draws the pixel's current density over time, or its power density while tracking.
    virtual void plotData(const StabilisedRecord &record) = 0;
    // Power density (tracking) or current density, from the next curve on.
    virtual void showPower(bool power) = 0;
};
