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

StablitySettings::StablitySettings(QWidget *parent)
    : QGroupBox(parent), mode(new QComboBox), voltage(new VoltSpinBox(1)), duration(new QDoubleSpinBox),
      interval(new QDoubleSpinBox), tracking_start(new QComboBox), sweep_start(new VoltSpinBox(0.0)),
      sweep_end(new VoltSpinBox(1.2)), tracking_step(new QDoubleSpinBox), settle_time(new QDoubleSpinBox),
      illumination(new QDoubleSpinBox)
{
    mode->addItems({QStringLiteral("Fixed Voltage"), QStringLiteral("Maximum Power Point")});
    mode->setToolTip(
        QStringLiteral("Hold each pixel at the voltage, or track its maximum power point by perturb and observe"));
    duration->setRange(SettingsTable::range("STABILISED", "duration")->low,
                       SettingsTable::range("STABILISED", "duration")->high);
    duration->setDecimals(2);
    duration->setValue(1);
    interval->setRange(SettingsTable::range("STABILISED", "interval")->low,
                       SettingsTable::range("STABILISED", "interval")->high);
    interval->setDecimals(2);
    tracking_start->addItems({QStringLiteral("Sweep"), QStringLiteral("Voltage")});
    tracking_start->setToolTip(
        QStringLiteral("Start at the maximum power point of a short sweep, or at the voltage above"));
    tracking_step->setRange(SettingsTable::range("STABILISED", "mpp_step")->low,
                            SettingsTable::range("STABILISED", "mpp_step")->high);
    tracking_step->setDecimals(3);
    tracking_step->setSingleStep(0.001);
    tracking_step->setValue(0.005);
    tracking_step->setToolTip(QStringLiteral("How far each reading moves the voltage while tracking"));
    sweep_start->setToolTip(
        QStringLiteral("Tracking sweeps from here to Range End to find its start, and never leaves that range"));
    sweep_end->setToolTip(sweep_start->toolTip());
    settle_time->setRange(SettingsTable::range("STABILISED", "mpp_settle")->low,
                          SettingsTable::range("STABILISED", "mpp_settle")->high);
    settle_time->setDecimals(2);
    settle_time->setValue(2);
    settle_time->setToolTip(
        QStringLiteral("How long each tracking voltage is held before it is read: a cell whose state lags "
                       "the voltage needs a few of its time constants"));
    illumination->setRange(SettingsTable::range("STABILISED", "illumination")->low,
                           SettingsTable::range("STABILISED", "illumination")->high);
    illumination->setDecimals(3);
    illumination->setValue(100);
    illumination->setToolTip(
        QStringLiteral("The light's power, for the stabilised efficiency (0: dark, no efficiency)"));

    auto *layout = new QGridLayout(this);
    const QList<QPair<QString, QWidget *>> rows = {
        {QStringLiteral("Mode"), mode},
        {QStringLiteral("Voltage (V)"), voltage},
        {QStringLiteral("Total Time (mins)"), duration},
        {QStringLiteral("Measurement Interval (s)"), interval},
        {QStringLiteral("Tracking Start"), tracking_start},
        {QStringLiteral("Range Start (V)"), sweep_start},
        {QStringLiteral("Range End (V)"), sweep_end},
        {QStringLiteral("Tracking Step (V)"), tracking_step},
        {QStringLiteral("Settle Time (s)"), settle_time},
        {QStringLiteral("Illumination (mW.cm<sup>-2</sup>)"), illumination},
    };
    for (int row = 0; row < rows.size(); ++row) {
        layout->addWidget(new QLabel(rows[row].first), row, 0);
        layout->addWidget(rows[row].second, row, 1);
    }
    connect(mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &StablitySettings::enableTracking);
    connect(tracking_start, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &StablitySettings::enableTracking);
    enableTracking();
}

void StablitySettings::getSettings(SettingsRecord &record) const
{
    record.set(kStabilised, QStringLiteral("voltage"), voltage->value());
    record.set(kStabilised, QStringLiteral("duration"), duration->value());
    record.set(kStabilised, QStringLiteral("interval"), interval->value());
    record.set(kStabilised, QStringLiteral("mode"), mode->currentIndex());
    record.set(kStabilised, QStringLiteral("mpp_from_sweep"), tracking_start->currentIndex() == 0 ? 1 : 0);
    record.set(kStabilised, QStringLiteral("mpp_sweep_start"), sweep_start->value());
    record.set(kStabilised, QStringLiteral("mpp_sweep_end"), sweep_end->value());
    record.set(kStabilised, QStringLiteral("mpp_step"), tracking_step->value());
    record.set(kStabilised, QStringLiteral("mpp_settle"), settle_time->value());
    record.set(kStabilised, QStringLiteral("illumination"), illumination->value());
}

void StablitySettings::setSettings(const SettingsRecord &profile)
{
    voltage->setValue(realOf(profile, "voltage"));
    duration->setValue(realOf(profile, "duration"));
    interval->setValue(realOf(profile, "interval"));
    mode->setCurrentIndex(intOf(profile, "mode") == 1 ? 1 : 0);
    tracking_start->setCurrentIndex(intOf(profile, "mpp_from_sweep") == 0 ? 1 : 0);
    sweep_start->setValue(realOf(profile, "mpp_sweep_start"));
    sweep_end->setValue(realOf(profile, "mpp_sweep_end"));
    tracking_step->setValue(realOf(profile, "mpp_step"));
    settle_time->setValue(realOf(profile, "mpp_settle"));
    illumination->setValue(realOf(profile, "illumination"));
}

void StablitySettings::enableUI(bool enabled)
{
    m_enabled = enabled;
    for (QWidget *widget : std::initializer_list<QWidget *>{mode, voltage, duration, interval})
        widget->setEnabled(enabled);
    enableTracking();
}

void StablitySettings::enableTracking()
{
    const bool tracking = m_enabled && mode->currentIndex() == 1;
    for (QWidget *widget : std::initializer_list<QWidget *>{tracking_start, sweep_start, sweep_end, tracking_step,
                                                            settle_time, illumination})
        widget->setEnabled(tracking);
    const bool sweep = tracking && tracking_start->currentIndex() == 0;
    // The voltage is the hold, or the tracking's start without a sweep.
    voltage->setEnabled(m_enabled && (!tracking || !sweep));
}
