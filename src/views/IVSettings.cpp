/*
 * Edits the JV section: the voltage sweep, its settle time, the illumination and whether
 * hysteresis is measured. getSettings() writes the widgets' values into a record, and
 * setSettings() reads the same keys back from a profile through ProfileValues, which throws for a
 * key that SettingsTable does not know. A new setting therefore needs a widget, a row, the table
 * entry and a line in both methods.
 */
#include "views/IVSettings.h"

#include "core/ProfileValues.h"
#include "core/Settings.h"
#include "core/SettingsTable.h"

#include <QGridLayout>
#include <QLabel>

namespace {
using Settings::kJV;
}

IVSettings::IVSettings(QWidget *parent)
    : QGroupBox(parent), start_v(new VoltSpinBox(-1)), end_v(new VoltSpinBox(1)), inc_v(new VoltSpinBox),
      settle_time(new QDoubleSpinBox), illumination(new QDoubleSpinBox),
      hysteresis(new ChoicePair(QStringLiteral("On"), QStringLiteral("Off"), false, 5))
{
    // The decimals are set before the value because a spin box rounds what it is given to the
    // decimals in force.
    inc_v->setDecimals(3);
    inc_v->setValue(0.1);
    // No value is set for this box, so it starts at 0, or at the nearest bound if the table's
    // range excludes 0.
    settle_time->setRange(SettingsTable::range("JV", "settle_time")->low,
                          SettingsTable::range("JV", "settle_time")->high);
    settle_time->setDecimals(3);
    settle_time->setSingleStep(0.001);
    // A new QDoubleSpinBox stops at 99.99, so the default of 100 below would be cut down if the
    // range were not set first.
    illumination->setRange(SettingsTable::range("JV", "illumination")->low,
                           SettingsTable::range("JV", "illumination")->high);
    illumination->setDecimals(3);
    illumination->setValue(100);

    auto *layout = new QGridLayout(this);
    const QList<QPair<QString, QWidget *>> rows = {
        {QStringLiteral("Start Voltage (V)"), start_v},
        {QStringLiteral("End Voltage (V)"), end_v},
        {QStringLiteral("Voltage Increment (V)"), inc_v},
        {QStringLiteral("Voltage Settle Time (s)"), settle_time},
        {QStringLiteral("Illumination (mW.cm<sup>-2</sup>)"), illumination},
        {QStringLiteral("Hysteresis I-V"), hysteresis},
    };
    // A row's place in the list is its grid row, so moving an entry moves the label and its field
    // together.
    for (int row = 0; row < rows.size(); ++row) {
        layout->addWidget(new QLabel(rows[row].first), row, 0);
        layout->addWidget(rows[row].second, row, 1);
    }
}

void IVSettings::getSettings(SettingsRecord &record) const
{
    record.set(kJV, QStringLiteral("start_v"), start_v->value());
    record.set(kJV, QStringLiteral("end_v"), end_v->value());
    record.set(kJV, QStringLiteral("inc_v"), inc_v->value());
    record.set(kJV, QStringLiteral("settle_time"), settle_time->value());
    record.set(kJV, QStringLiteral("illumination"), illumination->value());
    record.set(kJV, QStringLiteral("hysteresis"), hysteresis->value());
}

void IVSettings::setSettings(const SettingsRecord &profile)
{
    const auto value = [&profile](const char *key) { return ProfileValues::value(profile, kJV, QLatin1String(key)); };
    start_v->setValue(value("start_v").toDouble());
    end_v->setValue(value("end_v").toDouble());
    inc_v->setValue(value("inc_v").toDouble());
    // The box rounds to its three decimals, so a stored 0.0126 is shown, and later saved, as 0.013
    // where the range allows it.
    settle_time->setValue(value("settle_time").toDouble());
    illumination->setValue(value("illumination").toDouble());
    hysteresis->setValue(value("hysteresis").toInt());
}

void IVSettings::enableUI(bool enabled)
{
    // The element type is spelled out because the widgets are of different classes and no common
    // type would be deduced.
    for (QWidget *widget :
         std::initializer_list<QWidget *>{start_v, end_v, inc_v, settle_time, illumination, hysteresis})
        widget->setEnabled(enabled);
}
