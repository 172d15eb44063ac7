#pragma once

#include "core/SettingsRecord.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>

// Duration, interval and the hold point between cycles: LIFETIME.
class LifetimeSettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit LifetimeSettings(QWidget *parent = nullptr);

    QDoubleSpinBox *duration;
    QDoubleSpinBox *interval;
    QComboBox *hold_v;

    void getSettings(SettingsRecord &record) const;
    void setSettings(const SettingsRecord &profile);
    void enableUI(bool enabled = true);
};
