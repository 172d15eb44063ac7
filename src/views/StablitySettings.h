#pragma once

#include "util/KavrinWidgets.h"
#include "util/SettingsRecord.h"

#include <QGroupBox>

// The constant voltage, total time and interval of a stabilised-current run: STABILISED.
class StablitySettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit StablitySettings(QWidget *parent = nullptr);

    VoltSpinBox *voltage;
    QDoubleSpinBox *duration;
    QDoubleSpinBox *interval;

    void getSettings(SettingsRecord &record) const;
    void setSettings(const SettingsRecord &profile);
    void enableUI(bool enabled = true);
};
