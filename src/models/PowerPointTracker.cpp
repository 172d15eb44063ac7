/*
 * Climbs towards maximum power by stepping the voltage after each reading, turning round whenever
 * the power fell.
 */
#include "models/PowerPointTracker.h"

PowerPointTracker::PowerPointTracker(double startVoltage, double step) : m_voltage(startVoltage), m_step(step) {}

void PowerPointTracker::observe(double power)
{
    if (m_lastPower && power < *m_lastPower)
        m_direction = -m_direction;
    m_lastPower = power;
    m_voltage += m_direction * m_step;
}
