/*
 * Builds the form for a stabilised-current run, moves its values to and from the STABILISED
 * section, and greys out fields that the chosen mode does not use. The tracking range, step and
 * settle time belong to the tracking member, which adds its own rows and handles its own keys;
 * sweep_start, sweep_end, tracking_step and settle_time point to the same widgets. The
 * constructor, enableUI and a changed choice in either combo box all lead to enableTracking, which
 * decides what is live.
 */
#include "views/StablitySettings.h"

#include "core/ProfileValues.h"
#include "core/Settings.h"
#include "core/SettingsTable.h"

#include <QGridLayout>
#include <QLabel>

namespace {
using Settings::kStabilised;

int intOf(const SettingsRecord &profile, const char *key)
{
    return ProfileValues::value(profile, kStabilised, QLatin1String(key)).toInt();
}

double realOf(const SettingsRecord &profile, const char *key)
{
    return ProfileValues::value(profile, kStabilised, QLatin1String(key)).toDouble();
}
} // namespace

// Members are built in declaration order, so tracking must stay declared before the four pointers
// copied from it.
StablitySettings::StablitySettings(QWidget *parent)
    : QGroupBox(parent), mode(new QComboBox), voltage(new VoltSpinBox(1)), duration(new QDoubleSpinBox),
      interval(new QDoubleSpinBox), tracking_start(new QComboBox), tracking(kStabilised),
      sweep_start(tracking.range_start), sweep_end(tracking.range_end), tracking_step(tracking.step),
      settle_time(tracking.settle), illumination(new QDoubleSpinBox), drift_limit(new QDoubleSpinBox)
{
    // The order of the items matters: the index is stored as "mode", and enableTracking takes 1 as
    // tracking.
    mode->addItems({QStringLiteral("Fixed Voltage"), QStringLiteral("Maximum Power Point")});
    mode->setToolTip(
        QStringLiteral("Hold each pixel at the voltage, or track its maximum power point by perturb and observe"));
    duration->setRange(SettingsTable::range("STABILISED", "duration")->low,
                       SettingsTable::range("STABILISED", "duration")->high);
    duration->setDecimals(2);
    duration->setValue(1);
    // interval is given no starting value: a spin box begins at 0, and setRange lifts it to the
    // low limit if that is higher.
    interval->setRange(SettingsTable::range("STABILISED", "interval")->low,
                       SettingsTable::range("STABILISED", "interval")->high);
    interval->setDecimals(2);
    tracking_start->addItems({QStringLiteral("Sweep"), QStringLiteral("Voltage")});
    tracking_start->setToolTip(
        QStringLiteral("Start at the maximum power point of a short sweep, or at the voltage above"));
    sweep_start->setToolTip(
        QStringLiteral("Tracking sweeps from here to Range End to find its start, and never leaves that range"));
    sweep_end->setToolTip(sweep_start->toolTip());
    illumination->setRange(SettingsTable::range("STABILISED", "illumination")->low,
                           SettingsTable::range("STABILISED", "illumination")->high);
    illumination->setDecimals(3);
    illumination->setValue(100);
    illumination->setToolTip(
        QStringLiteral("The light's power, for the stabilised efficiency (0: dark, no efficiency)"));
    drift_limit->setRange(SettingsTable::range("STABILISED", "drift_limit")->low,
                          SettingsTable::range("STABILISED", "drift_limit")->high);
    drift_limit->setDecimals(2);
    drift_limit->setValue(1);
    drift_limit->setToolTip(QStringLiteral(
        "A pixel's output is stabilised when its power over the last window drifts no more than this either way"));

    auto *layout = new QGridLayout(this);
    const QList<QPair<QString, QWidget *>> rows = {
        {QStringLiteral("Mode"), mode},
        {QStringLiteral("Voltage (V)"), voltage},
        {QStringLiteral("Total Time (mins)"), duration},
        {QStringLiteral("Measurement Interval (s)"), interval},
        {QStringLiteral("Tracking Start"), tracking_start},
    };
    for (int row = 0; row < rows.size(); ++row) {
        layout->addWidget(new QLabel(rows[row].first), row, 0);
        layout->addWidget(rows[row].second, row, 1);
    }
    // The five rows above fill 0 to 4, so tracking takes 5 to 8 and returns 9 for the
    // illumination; the drift limit follows at 10.
    const int after = tracking.addRows(layout, rows.size());
    layout->addWidget(new QLabel(QStringLiteral("Illumination (mW.cm<sup>-2</sup>)")), after, 0);
    layout->addWidget(illumination, after, 1);
    layout->addWidget(new QLabel(QStringLiteral("Drift Limit (%/min)")), after + 1, 0);
    layout->addWidget(drift_limit, after + 1, 1);
    connect(mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &StablitySettings::enableTracking);
    connect(tracking_start, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &StablitySettings::enableTracking);
    // The boxes were filled before the connections were made, so no signal has set the starting
    // state yet.
    enableTracking();
}

void StablitySettings::getSettings(SettingsRecord &record) const
{
    record.set(kStabilised, QStringLiteral("voltage"), voltage->value());
    record.set(kStabilised, QStringLiteral("duration"), duration->value());
    record.set(kStabilised, QStringLiteral("interval"), interval->value());
    record.set(kStabilised, QStringLiteral("mode"), mode->currentIndex());
    // The flag runs opposite to the index: Sweep (index 0) is stored as 1, Voltage (index 1) as 0.
    record.set(kStabilised, QStringLiteral("mpp_from_sweep"), tracking_start->currentIndex() == 0 ? 1 : 0);
    tracking.getSettings(record);
    record.set(kStabilised, QStringLiteral("illumination"), illumination->value());
    record.set(kStabilised, QStringLiteral("drift_limit"), drift_limit->value());
}

void StablitySettings::setSettings(const SettingsRecord &profile)
{
    voltage->setValue(realOf(profile, "voltage"));
    duration->setValue(realOf(profile, "duration"));
    interval->setValue(realOf(profile, "interval"));
    mode->setCurrentIndex(intOf(profile, "mode") == 1 ? 1 : 0);
    // Only 0 selects Voltage; any other number selects Sweep. If the index changes, the connection
    // runs enableTracking as well.
    tracking_start->setCurrentIndex(intOf(profile, "mpp_from_sweep") == 0 ? 1 : 0);
    tracking.setSettings(profile);
    illumination->setValue(realOf(profile, "illumination"));
    drift_limit->setValue(realOf(profile, "drift_limit"));
}

void StablitySettings::enableUI(bool enabled)
{
    // Remembered because a changed choice in a combo box runs enableTracking alone, which must not
    // wake fields while the form is off.
    m_enabled = enabled;
    for (QWidget *widget : std::initializer_list<QWidget *>{mode, voltage, duration, interval})
        widget->setEnabled(enabled);
    // Runs last, since it may switch the voltage off again after the loop switched it on.
    enableTracking();
}

void StablitySettings::enableTracking()
{
    const bool on = m_enabled && mode->currentIndex() == 1;
    for (QWidget *widget : std::initializer_list<QWidget *>{tracking_start, illumination, drift_limit})
        widget->setEnabled(on);
    tracking.setEnabled(on);
    // With mode 1 and tracking_start 0, on and sweep are both true and the voltage is greyed; with
    // tracking_start 1 sweep is false and the voltage stays live.
    const bool sweep = on && tracking_start->currentIndex() == 0;
    // The voltage is the hold, or the tracking's start without a sweep.
    voltage->setEnabled(m_enabled && (!on || !sweep));
}
