#pragma once

#include "core/SettingsRecord.h"
#include "widgets/ChoicePair.h"
#include "widgets/KavrinWidgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

// Pixel switching, the pixels (ticked boxes with the switch board, a count when switched by hand),
// pixel area and polarity: DEVICE.
class DeviceSettings : public QGroupBox
{
    Q_OBJECT
public:
    explicit DeviceSettings(QWidget *parent = nullptr);

    QComboBox *switching_box;
    QLabel *pixel_label;
    QList<QCheckBox *> pixel_boxes;
    QWidget *pixel_grid;
    QLabel *count_label;
    MinOneSpinBox *pixel_count;
    QDoubleSpinBox *pixel_area;
    ChoicePair *inverted;

    void getSettings(SettingsRecord &record) const;
    // Switching first, so the pixel widgets shown follow it.
    void setSettings(const SettingsRecord &profile);
    // The ticked pixel numbers, ascending.
    QList<int> getPixelSelection() const;
    void changeSwitchingType(int switching);
};
