#pragma once

#include "plots/LifetimeJVPlot.h"
#include "plots/LifetimePlot.h"
#include "presenters/LifetimeViewInterface.h"
#include "views/IVSettings.h"
#include "views/LifetimeSettings.h"
#include "views/TabView.h"

// The Lifetime tab: settings panels on the left, the figure traces in the middle, the latest
// cycle's sweeps, messages and the logo on the right. The manual pixel count is fixed at 1.
class LifetimeView : public TabView, public LifetimeViewInterface
{
    Q_OBJECT
public:
    explicit LifetimeView(QWidget *parent = nullptr);

    IVSettings *life_jv;
    LifetimeSettings *life_settings;
    LifetimePlot *life_plot;
    LifetimeJVPlot *life_jv_plot;

    // Sections SYSTEM, JV, LIFETIME, DEVICE, SAVE.
    SettingsRecord getSettings() override;
    void setSettings(const SettingsRecord &profile) override;
    void resetPlot(const QList<int> &pixels) override;
    void plotData(const CycleRecord &cycle) override;
    void plotJVData(const SweepId &id, const LifetimeSweep &sweep) override;
};
