#include "views/LifetimeSettings.h"

#include "core/ProfileValues.h"
#include "core/Settings.h"
#include "core/SettingsTable.h"

#include <QGridLayout>
#include <QLabel>

namespace {
using Settings::kLifetime;
}

LifetimeSettings::LifetimeSettings(QWidget *parent)
    : QGroupBox(parent), duration(new QDoubleSpinBox), interval(new QDoubleSpinBox), hold_v(new QComboBox)
{
    duration->setRange(SettingsTable::range("LIFETIME", "duration")->low,
                       SettingsTable::range("LIFETIME", "duration")->high);
    interval->setRange(SettingsTable::range("LIFETIME", "interval")->low,
                       SettingsTable::range("LIFETIME", "interval")->high);
    duration->setDecimals(2);
    duration->setValue(24);
    interval->setDecimals(2);
    hold_v->addItems(Settings::Lifetime::holdNames());
    hold_v->setCurrentIndex(1);

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Duration (Hours)")), 0, 0);
    layout->addWidget(duration, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Interval (mins)")), 1, 0);
    layout->addWidget(interval, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Hold Voltage")), 2, 0);
    layout->addWidget(hold_v, 2, 1);
}

void LifetimeSettings::getSettings(SettingsRecord &record) const
{
    record.set(kLifetime, QStringLiteral("duration"), duration->value());
    record.set(kLifetime, QStringLiteral("interval"), interval->value());
    record.set(kLifetime, QStringLiteral("hold_v"), hold_v->currentIndex());
}

void LifetimeSettings::setSettings(const SettingsRecord &profile)
{
    duration->setValue(ProfileValues::value(profile, kLifetime, QStringLiteral("duration")).toDouble());
    interval->setValue(ProfileValues::value(profile, kLifetime, QStringLiteral("interval")).toDouble());
    const int hold = ProfileValues::value(profile, kLifetime, QStringLiteral("hold_v")).toInt();
    if (hold >= 0 && hold < hold_v->count())
        hold_v->setCurrentIndex(hold);
}

void LifetimeSettings::enableUI(bool enabled)
{
    for (QWidget *widget : std::initializer_list<QWidget *>{duration, interval, hold_v})
        widget->setEnabled(enabled);
}
