/*
 * Puts the lifetime tab together from its panels and two plots, and hands profiles and measured
 * data on to them. A profile passes through the same five panels in both directions, while cycles
 * go to one plot and their sweeps to the other.
 */
#include "views/LifetimeView.h"

LifetimeView::LifetimeView(QWidget *parent)
    : TabView(QStringLiteral("Life"), parent), life_jv(new IVSettings), life_settings(new LifetimeSettings),
      life_plot(new LifetimePlot), life_jv_plot(new LifetimeJVPlot)
{
    // A manual lifetime run measures exactly one pixel, pixel 1.
    device->pixel_count->setRange(1, 1);
    device->pixel_count->setEnabled(false);
    buildLayout({life_jv, life_settings}, life_plot, life_jv_plot, false);
    exportsFromTheSaveFields({life_plot->tools, life_jv_plot->tools});
}

SettingsRecord LifetimeView::getSettings()
{
    SettingsRecord record;
    // Each panel adds its own part to the one record, so a panel skipped here or in setSettings
    // would drop out of the profile.
    system->getSettings(record);
    life_jv->getSettings(record);
    life_settings->getSettings(record);
    device->getSettings(record);
    save->getSettings(record);
    return record;
}

void LifetimeView::setSettings(const SettingsRecord &profile)
{
    system->setSettings(profile);
    life_jv->setSettings(profile);
    life_settings->setSettings(profile);
    device->setSettings(profile);
    save->setSettings(profile);
}

void LifetimeView::resetPlot(const QList<int> &pixels)
{
    life_plot->resetPlot(pixels);
    life_jv_plot->resetPlot(pixels);
}

void LifetimeView::plotData(const CycleRecord &cycle) { life_plot->updatePlot(cycle); }

void LifetimeView::plotJVData(const SweepId &id, const LifetimeSweep &sweep) { life_jv_plot->updatePlot(id, sweep); }
