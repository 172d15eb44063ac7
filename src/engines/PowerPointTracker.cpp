/*
 * Checks tracking terms and picks the next voltage from each power reading, remembering only the
 * last power and the direction.
 */
#include "engines/PowerPointTracker.h"

#include <algorithm>

PowerPointTracker::PowerPointTracker(double start, double step, double lowest, double highest)
    : m_voltage(std::clamp(start, lowest, highest)), m_step(step), m_lowest(lowest), m_highest(highest)
{}

std::optional<QString> PowerPointTracker::termsProblem(double step, double settle, double lowest, double highest)
{
    // The negated comparisons here and below also refuse NaN.
    if (!(step > 0))
        return QStringLiteral("The tracking step must be more than 0 V");
    if (!(settle >= 0))
        return QStringLiteral("The tracking settle time cannot be negative");
    if (!(lowest < highest))
        return QStringLiteral("The tracking range needs two different voltages");
    return std::nullopt;
}

void PowerPointTracker::observe(double power)
{
    if (m_lastPower && power < *m_lastPower)
        m_direction = -m_direction;
    m_lastPower = power;
    double next = m_voltage + m_direction * m_step;
    if (next > m_highest || next < m_lowest) {
        m_direction = -m_direction;
        next = m_voltage + m_direction * m_step;
    }
    // The clamp matters when the step is wider than the range: from 0.05 V in 0 to 0.1 V, a 0.3 V
    // step turns back to -0.25 V and ends at 0.
    m_voltage = std::clamp(next, m_lowest, m_highest);
}
