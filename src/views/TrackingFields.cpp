/*
 * Makes the four spin boxes that set up maximum power point tracking and ties them to the settings
 * section named at construction. The owner, such as StablitySettings, has addRows place them in
 * its own grid, then passes on its calls to read, apply and enable them. The section also selects
 * the limits of the step and settle time.
 */
#include "views/TrackingFields.h"

#include "core/ProfileValues.h"
#include "core/SettingsTable.h"

#include <QGridLayout>
#include <QLabel>

TrackingFields::TrackingFields(const QString &section)
    : range_start(new VoltSpinBox(0.0)), range_end(new VoltSpinBox(1.2)), step(new QDoubleSpinBox),
      settle(new QDoubleSpinBox), m_section(section)
{
    // The limits are dereferenced at once, so the settings table must have mpp_step and mpp_settle
    // for the section.
    step->setRange(SettingsTable::range(section, "mpp_step")->low, SettingsTable::range(section, "mpp_step")->high);
    // Decimals come before the value: a spin box rounds to its decimals, and the default two
    // cannot hold 0.005.
    step->setDecimals(3);
    step->setSingleStep(0.001);
    step->setValue(0.005);
    step->setToolTip(QStringLiteral("How far each reading moves the voltage while tracking"));
    range_start->setToolTip(QStringLiteral("Tracking never leaves the range from Range Start to Range End"));
    range_end->setToolTip(range_start->toolTip());
    settle->setRange(SettingsTable::range(section, "mpp_settle")->low,
                     SettingsTable::range(section, "mpp_settle")->high);
    settle->setDecimals(2);
    settle->setValue(2);
    settle->setToolTip(QStringLiteral("How long each tracking voltage is held before it is read: a cell whose "
                                      "state lags the voltage needs a few of its time constants"));
}

// The boxes are created without a parent; the widget that the layout sits on becomes their parent
// and owner.
int TrackingFields::addRows(QGridLayout *layout, int row) const
{
    const QList<QPair<QString, QWidget *>> rows = {
        {QStringLiteral("Range Start (V)"), range_start},
        {QStringLiteral("Range End (V)"), range_end},
        {QStringLiteral("Tracking Step (V)"), step},
        {QStringLiteral("Settle Time (s)"), settle},
    };
    for (const auto &[label, widget] : rows) {
        layout->addWidget(new QLabel(label), row, 0);
        // The row moves on only after the box is placed, so a label and its box share a row and
        // the value returned is the next free one.
        layout->addWidget(widget, row++, 1);
    }
    return row;
}

void TrackingFields::getSettings(SettingsRecord &record) const
{
    record.set(m_section, QStringLiteral("mpp_sweep_start"), range_start->value());
    record.set(m_section, QStringLiteral("mpp_sweep_end"), range_end->value());
    record.set(m_section, QStringLiteral("mpp_step"), step->value());
    record.set(m_section, QStringLiteral("mpp_settle"), settle->value());
}

void TrackingFields::setSettings(const SettingsRecord &profile)
{
    range_start->setValue(ProfileValues::value(profile, m_section, QStringLiteral("mpp_sweep_start")).toDouble());
    range_end->setValue(ProfileValues::value(profile, m_section, QStringLiteral("mpp_sweep_end")).toDouble());
    // A spin box clamps what it is given, so a stored step beyond the limits shows as the nearest
    // limit.
    step->setValue(ProfileValues::value(profile, m_section, QStringLiteral("mpp_step")).toDouble());
    settle->setValue(ProfileValues::value(profile, m_section, QStringLiteral("mpp_settle")).toDouble());
}

void TrackingFields::setEnabled(bool enabled)
{
    for (QWidget *widget : std::initializer_list<QWidget *>{range_start, range_end, step, settle})
        widget->setEnabled(enabled);
}
