#pragma once

#include "core/SettingsRecord.h"
#include "views/TrackingFields.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSpinBox>

// Duration, interval, the hold between cycles (with the tracked hold's terms) and the cycles that
// make a T80: LIFETIME.
class LifetimeSettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit LifetimeSettings(QWidget *parent = nullptr);

    QDoubleSpinBox *duration;
    QDoubleSpinBox *interval;
    QComboBox *hold_v;
    QSpinBox *t80_cycles;
    TrackingFields tracking; // the tracked hold's terms, live only when it is chosen

    void getSettings(SettingsRecord &record) const;
    void setSettings(const SettingsRecord &profile);
    void enableUI(bool enabled = true);

private:
    void enableTracking();

    bool m_enabled = true;
};
