#pragma once

#include "core/SettingsRecord.h"
#include "views/TrackingFields.h"
#include "widgets/KavrinWidgets.h"

#include <QComboBox>
#include <QGroupBox>

// A stabilised-current run, STABILISED: fixed voltage or maximum power point tracking, the voltage
// (the tracking's start when not found by a sweep), total time and interval, and the tracking's
// voltage range (which its sweep covers and it never leaves), step, settle time, illumination and
// the drift a stabilised output may have, which only tracking uses.
class StablitySettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit StablitySettings(QWidget *parent = nullptr);

    QComboBox *mode; // "Fixed Voltage", "Maximum Power Point"
    VoltSpinBox *voltage;
    QDoubleSpinBox *duration;
    QDoubleSpinBox *interval;
    QComboBox *tracking_start; // "Sweep", "Voltage"
    TrackingFields tracking;
    VoltSpinBox *sweep_start; // the tracking range, which its sweep covers
    VoltSpinBox *sweep_end;
    QDoubleSpinBox *tracking_step; // V
    QDoubleSpinBox *settle_time;   // s
    QDoubleSpinBox *illumination;  // mW/cm2
    QDoubleSpinBox *drift_limit;   // %/min

    void getSettings(SettingsRecord &record) const;
    void setSettings(const SettingsRecord &profile);
    void enableUI(bool enabled = true);

private:
    // The tracking's fields are live only while tracking.
    void enableTracking();

    bool m_enabled = true;
};
