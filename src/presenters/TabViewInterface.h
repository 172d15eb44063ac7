#pragma once

#include "core/DeviceAddressMap.h"
#include "core/SweepId.h"
#include "presenters/ProfileView.h"

// What every tab presenter asks of its view.
class TabViewInterface : public ProfileView
{
public:
    virtual void enableUI(bool enabled = true) = 0;
    virtual void setAddresses(const DeviceAddressMap &addresses = DeviceAddressMap()) = 0;
    virtual void setDirectory(const QString &directory) = 0;
    virtual void setLabel(const QString &label) = 0;
    // The run's progress under the controls: a line or two of text and the share done (0 to 1).
    virtual void showProgress(const QString &text, double fraction) = 0;
    virtual void clearProgress() = 0;
};

// What the J-V and stabilised presenters ask beyond that: a plot of one curve per sweep or pixel,
// and the pixel-change prompt.
class PixelRunViewInterface : public virtual TabViewInterface
{
public:
    // Clears the plot for a run and returns it to automatic ranging.
    virtual void resetPlot() = 0;
    virtual void addCurve(const SweepId &id) = 0;
    // The modal "Change Pixel" prompt; its answer goes to the presenter's pixelSwitchAnswered.
    virtual void showSwitchDialog(int pixel) = 0;
};
