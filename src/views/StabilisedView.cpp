/*
 * Joins the shared panels with the stabilised settings and plot into one tab. Settings pass
 * through the four panels in turn, each handling its own section of the same record, while plot
 * calls go straight to stabilised_plot. addCurve must come before plotData, which draws on the
 * active curve.
 */
#include "views/StabilisedView.h"

StabilisedView::StabilisedView(QWidget *parent)
    : MeasurementView(parent), stabilised_settings(new StablitySettings), stabilised_plot(new StabilisedPlot)
{
    buildLayout({stabilised_settings}, stabilised_plot, nullptr, false);
    exportsFromTheSaveFields({stabilised_plot->tools});
}

SettingsRecord StabilisedView::getSettings()
{
    SettingsRecord record;
    system->getSettings(record);
    stabilised_settings->getSettings(record);
    device->getSettings(record);
    save->getSettings(record);
    return record;
}

void StabilisedView::setSettings(const SettingsRecord &profile)
{
    system->setSettings(profile);
    stabilised_settings->setSettings(profile);
    device->setSettings(profile);
    save->setSettings(profile);
}

void StabilisedView::resetPlot()
{
    stabilised_plot->resetPlot();
    stabilised_plot->resetView();
}

void StabilisedView::addCurve(const SweepId &id) { stabilised_plot->addCurve(id); }

void StabilisedView::plotData(const StabilisedRecord &record) { stabilised_plot->updatePlot(record); }
