#pragma once

#include "core/SettingsRecord.h"
#include "widgets/ChoicePair.h"
#include "widgets/KavrinWidgets.h"

#include <QGroupBox>

// Start, end and increment voltage, settle time, illumination and reverse sweeps: JV.
class IVSettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit IVSettings(QWidget *parent = nullptr);

    VoltSpinBox *start_v;
    VoltSpinBox *end_v;
    VoltSpinBox *inc_v;
    QDoubleSpinBox *settle_time;
    QDoubleSpinBox *illumination;
    ChoicePair *hysteresis;

    void getSettings(SettingsRecord &record) const;
    void setSettings(const SettingsRecord &profile);
    void enableUI(bool enabled = true);
};
