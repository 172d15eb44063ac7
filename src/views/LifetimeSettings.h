#pragma once

#include "core/SettingsRecord.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSpinBox>

// Duration, interval, the hold point between cycles and the cycles that make a T80: LIFETIME.
class LifetimeSettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit LifetimeSettings(QWidget *parent = nullptr);

    QDoubleSpinBox *duration;
    QDoubleSpinBox *interval;
    QComboBox *hold_v;
    QSpinBox *t80_cycles;

    void getSettings(SettingsRecord &record) const;
    void setSettings(const SettingsRecord &profile);
    void enableUI(bool enabled = true);
};
