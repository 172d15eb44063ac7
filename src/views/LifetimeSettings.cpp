/*
 * Edits the LIFETIME section: how long to run, how often to measure, what to hold in between and
 * how many cycles confirm a T80. The fields for the tracked hold belong to a TrackingFields
 * member, which adds its own rows and reads and writes its own settings. Those fields are live
 * only when the panel is enabled and the tracked hold is chosen, and enableTracking() recomputes
 * this after either changes.
 */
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
    : QGroupBox(parent), duration(new QDoubleSpinBox), interval(new QDoubleSpinBox), hold_v(new QComboBox),
      t80_cycles(new QSpinBox), tracking(kLifetime)
{
    duration->setRange(SettingsTable::range("LIFETIME", "duration")->low,
                       SettingsTable::range("LIFETIME", "duration")->high);
    // The interval gets no starting value, so it stays at 0, or at the nearest bound if the
    // table's range excludes 0.
    interval->setRange(SettingsTable::range("LIFETIME", "interval")->low,
                       SettingsTable::range("LIFETIME", "interval")->high);
    duration->setDecimals(2);
    duration->setValue(24);
    interval->setDecimals(2);
    // The position in this list is what gets stored and what is compared with TrackedMaximumPower,
    // so the order of the names must match those constants.
    hold_v->addItems(Settings::Lifetime::holdNames());
    hold_v->setCurrentIndex(1);
    // The longest choice would widen the whole settings column: its list shows it whole.
    hold_v->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With the policy above, this length rather than the longest entry decides the width of the
    // box.
    hold_v->setMinimumContentsLength(14);
    hold_v->setItemData(Settings::Lifetime::TrackedMaximumPower,
                        QStringLiteral("Each pixel tracked to its own maximum power point from its last sweep's; the "
                                       "pixels take turns on the one channel, open between their turns"),
                        Qt::ToolTipRole);
    // The table keeps its bounds as floating point while this box counts whole cycles, hence the
    // casts.
    t80_cycles->setRange(int(SettingsTable::range("LIFETIME", "t80_cycles")->low),
                         int(SettingsTable::range("LIFETIME", "t80_cycles")->high));
    t80_cycles->setValue(2);
    t80_cycles->setToolTip(QStringLiteral("T80 and TS80 count once the PCE stays at or below 80 % for this many "
                                          "cycles in a row (1: the first fall)"));

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Duration (Hours)")), 0, 0);
    layout->addWidget(duration, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Interval (mins)")), 1, 0);
    layout->addWidget(interval, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Hold Voltage")), 2, 0);
    layout->addWidget(hold_v, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("T80 Confirmed By (cycles)")), 3, 0);
    layout->addWidget(t80_cycles, 3, 1);
    // This panel's own rows are 0 to 3, so tracking starts at 4; a row added above must move this
    // number too.
    tracking.addRows(layout, 4);
    connect(hold_v, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &LifetimeSettings::enableTracking);
    // The selection was made before the signal was connected, so the tracking fields are brought
    // in line once by hand.
    enableTracking();
}

void LifetimeSettings::getSettings(SettingsRecord &record) const
{
    record.set(kLifetime, QStringLiteral("duration"), duration->value());
    record.set(kLifetime, QStringLiteral("interval"), interval->value());
    record.set(kLifetime, QStringLiteral("hold_v"), hold_v->currentIndex());
    record.set(kLifetime, QStringLiteral("t80_cycles"), t80_cycles->value());
    // Written whichever hold is chosen, so the tracking terms survive a save made with another
    // hold.
    tracking.getSettings(record);
}

void LifetimeSettings::setSettings(const SettingsRecord &profile)
{
    duration->setValue(ProfileValues::value(profile, kLifetime, QStringLiteral("duration")).toDouble());
    interval->setValue(ProfileValues::value(profile, kLifetime, QStringLiteral("interval")).toDouble());
    const int hold = ProfileValues::value(profile, kLifetime, QStringLiteral("hold_v")).toInt();
    // An index outside the list keeps the present hold. A changed index reaches enableTracking()
    // through the signal, so nothing more is needed here.
    if (hold >= 0 && hold < hold_v->count())
        hold_v->setCurrentIndex(hold);
    t80_cycles->setValue(ProfileValues::value(profile, kLifetime, QStringLiteral("t80_cycles")).toInt());
    tracking.setSettings(profile);
}

void LifetimeSettings::enableUI(bool enabled)
{
    // Stored before enableTracking() reads it, and kept so that loading a profile with the tracked
    // hold into a disabled panel does not wake the tracking fields.
    m_enabled = enabled;
    for (QWidget *widget : std::initializer_list<QWidget *>{duration, interval, hold_v, t80_cycles})
        widget->setEnabled(enabled);
    enableTracking();
}

void LifetimeSettings::enableTracking()
{
    // Both conditions must hold: choosing the tracked hold in a disabled panel, or enabling the
    // panel with another hold, leaves the fields off.
    tracking.setEnabled(m_enabled && hold_v->currentIndex() == Settings::Lifetime::TrackedMaximumPower);
}
