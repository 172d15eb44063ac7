#pragma once

#include "plots/StabilisedPlot.h"
#include "presenters/StabilisedViewInterface.h"
#include "views/MeasurementView.h"
#include "views/StablitySettings.h"

// The Stabilised Current tab: settings panels on the left, current density over time in the
// middle, messages and the logo on the right.
class StabilisedView : public MeasurementView, public StabilisedViewInterface
{
    Q_OBJECT
public:
    explicit StabilisedView(QWidget *parent = nullptr);

    StablitySettings *stabilised_settings;
    StabilisedPlot *stabilised_plot;

    // Sections SYSTEM, STABILISED, DEVICE, SAVE.
    SettingsRecord getSettings() override;
    void setSettings(const SettingsRecord &profile) override;
    void resetPlot() override;
    void addCurve(const SweepId &id) override;
    void plotData(const StabilisedRecord &record) override;
    void showPower(bool power) override { stabilised_plot->showPower(power); }
};
