#pragma once

#include <QString>

#include <optional>

// Perturb and observe: the voltage moves one step at a time, on in the same direction while the
// power grows and back the other way as soon as it falls, so it settles within a step of the
// maximum power point and follows it when it moves. It never leaves its voltage range: at a limit
// it turns back, so a pixel that gives no power (an open contact) cannot walk it away. Powers are
// those the cell generates (W/cm2); voltages are the cell's (V).
class PowerPointTracker
{
public:
    // start is brought into [lowest, highest]; step > 0.
    PowerPointTracker(double start, double step, double lowest, double highest);

    // What is wrong with tracking terms (settle: s from setting a voltage to reading it), if anything.
    static std::optional<QString> termsProblem(double step, double settle, double lowest, double highest);

    // The voltage to apply next.
    double voltage() const { return m_voltage; }
    // What the applied voltage gave; chooses the next voltage.
    void observe(double power);

private:
    double m_voltage;
    double m_step;
    double m_lowest;
    double m_highest;
    double m_direction = 1.0;
    std::optional<double> m_lastPower;
};
