#pragma once

#include "presenters/ProfileView.h"

#include "models/Records.h"
#include "util/DeviceAddressMap.h"

#include <QPair>
#include <QVector>

// What the J-V presenter asks of its tab view.
class JVViewInterface : public ProfileView
{
public:
    virtual void enableUI(bool enabled = true) = 0;
    virtual void setAddresses(const DeviceAddressMap &addresses = DeviceAddressMap()) = 0;
    virtual void setDirectory(const QString &directory) = 0;
    // Clears the plot for a run of that many pixels and returns it to automatic ranging.
    virtual void resetPlot(int pixels) = 0;
    virtual void addCurve(const QString &pixelText) = 0;
    virtual void plotData(const SweepData &sweep) = 0;
    virtual void resetResults() = 0;
    virtual void updateResults(const QString &pixelText, const QVector<QPair<QString, QString>> &figures) = 0;
    // The modal "Change Pixel" prompt; the view reports its closing to the presenter's nextPixelClicked.
    virtual void showSwitchDialog(int pixel) = 0;
};
