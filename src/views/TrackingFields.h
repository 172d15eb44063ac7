#pragma once

#include "core/SettingsRecord.h"
#include "widgets/KavrinWidgets.h"

#include <QDoubleSpinBox>

class QGridLayout;

// The terms of maximum power point tracking, as the stabilised and lifetime panels both offer them:
// its voltage range (never left), step and settle time, stored under one section's mpp_sweep_start,
// mpp_sweep_end, mpp_step and mpp_settle. The panel that holds them owns the widgets.
class TrackingFields
{
public:
    // The widgets, ranged as section's keys are.
    explicit TrackingFields(const QString &section);

    VoltSpinBox *range_start;
    VoltSpinBox *range_end;
    QDoubleSpinBox *step;   // V
    QDoubleSpinBox *settle; // s

    // Adds the four labelled rows to layout from row on; returns the row after them.
    int addRows(QGridLayout *layout, int row) const;
    void getSettings(SettingsRecord &record) const;
    void setSettings(const SettingsRecord &profile);
    void setEnabled(bool enabled);

private:
    QString m_section;
};
