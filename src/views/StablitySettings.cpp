#include "views/StablitySettings.h"

#include "util/ProfileValues.h"

#include <QGridLayout>
#include <QLabel>

namespace {
const QString kStabilised = QStringLiteral("STABILISED");
}

StablitySettings::StablitySettings(QWidget *parent)
    : QGroupBox(parent), voltage(new VoltSpinBox(1)), duration(new QDoubleSpinBox), interval(new QDoubleSpinBox)
{
    duration->setRange(0.01, 1000);
    duration->setDecimals(2);
    duration->setValue(1);
    interval->setRange(0, 300);
    interval->setDecimals(2);

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Voltage (V)")), 0, 0);
    layout->addWidget(voltage, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Total Time (mins)")), 1, 0);
    layout->addWidget(duration, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Measurement Interval (s)")), 2, 0);
    layout->addWidget(interval, 2, 1);
}

void StablitySettings::getSettings(SettingsRecord &record) const
{
    record.set(kStabilised, QStringLiteral("voltage"), voltage->value());
    record.set(kStabilised, QStringLiteral("duration"), duration->value());
    record.set(kStabilised, QStringLiteral("interval"), interval->value());
}

void StablitySettings::setSettings(const SettingsRecord &profile)
{
    voltage->setValue(ProfileValues::value(profile, kStabilised, QStringLiteral("voltage")).toDouble());
    duration->setValue(ProfileValues::value(profile, kStabilised, QStringLiteral("duration")).toDouble());
    interval->setValue(ProfileValues::value(profile, kStabilised, QStringLiteral("interval")).toDouble());
}

void StablitySettings::enableUI(bool enabled)
{
    for (QWidget *widget : std::initializer_list<QWidget *>{voltage, duration, interval})
        widget->setEnabled(enabled);
}
