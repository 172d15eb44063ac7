#pragma once

#include "presenters/TabViewInterface.h"

#include "models/Records.h"

// What the stabilised presenter asks of its tab view beyond the common operations.
class StabilisedViewInterface : public virtual PixelRunViewInterface
{
public:
    // Draws the pixel's current density over time.
    virtual void plotData(const StabilisedRecord &record) = 0;
};
