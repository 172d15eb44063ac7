/*
 * Tracks the instrument's current range in m_index, where stepping up means a lower index and a
 * larger range. changeRangeUp makes each single step up, while resetRange starts at the top and
 * searches towards the sensitive end by repeated autoRange calls. Only setVoltage and
 * checkCompliance consult m_autoRange; the other range changes happen whatever the setting.
 */
#include "engines/CurrentRanging.h"

#include "engines/EngineTiming.h"
#include "instrument/Errors.h"

#include <cmath>
#include <limits>
#include <thread>

CurrentRanging::CurrentRanging(const InstrumentLink &link, const std::atomic<bool> &stop) : m_link(link), m_stop(stop)
{}

void CurrentRanging::configure(int setting)
{
    m_autoRange = setting == 0;
    m_index = m_autoRange ? 1 : setting;
}

void CurrentRanging::setRange(zentrel::Device &device, int index)
{
    m_link.set(device, QStringLiteral("range"), index);
    EngineTiming::settle(device, EngineTiming::kAfterSetting);
}

// Index 0 is only a mark: going from 1 to 0 leaves the instrument on range 1, and further calls
// keep returning true.
bool CurrentRanging::changeRangeUp(zentrel::Device &device)
{
    if (m_index == 0)
        return true;
    --m_index;
    if (m_index == 0)
        return true;
    setRange(device, m_index);
    return false;
}

std::pair<double, bool> CurrentRanging::setVoltage(zentrel::Device &device, double voltage)
{
    for (;;) {
        if (const auto reading = m_link.oneshot(device, voltage))
            return {reading->second, false};
        // A fixed range gives up at the first missing reading; auto-ranging ends at the latest
        // when the index reaches 0.
        if (!m_autoRange || changeRangeUp(device))
            return {0.0, true};
    }
}

bool CurrentRanging::checkCompliance(zentrel::Device &device, double voltage, double current)
{
    bool compliance = false;
    while (m_autoRange && current >= limit_i[static_cast<size_t>(m_index)]) {
        compliance = changeRangeUp(device);
        // A stop request ends the loop with compliance still false, on the range just set.
        if (compliance || m_stop.load())
            break;
        const auto reading = m_link.oneshot(device, voltage);
        // No reading counts as a current beyond the limit.
        current = reading ? reading->second : std::numeric_limits<double>::infinity();
    }
    return compliance;
}

bool CurrentRanging::autoRange(double current)
{
    bool compliance = false;
    const auto device = m_link.open();
    const bool error = m_link.errorState(*device);
    if (std::fabs(current) > limit_i[static_cast<size_t>(m_index)] || error) {
        compliance = changeRangeUp(*device);
    } else if (m_index != 5 && std::fabs(current) < limit_i[static_cast<size_t>(m_index + 1)]) {
        ++m_index;
        setRange(*device, m_index);
    }
    return compliance;
}

void CurrentRanging::retryTopRange()
{
    if (m_index != 0)
        return;
    m_index = 1;
    const auto device = m_link.open();
    setRange(*device, 1);
}

double CurrentRanging::currentAt(zentrel::Device &device, double voltage) const
{
    const auto reading = m_link.oneshot(device, voltage);
    if (!reading)
        throw zentrel::ValueError("Range search: the instrument gave no reading");
    return reading->second;
}

bool CurrentRanging::resetRange(double voltage)
{
    m_index = 1;
    bool compliance = false;
    double current = 0.0;
    {
        // This handle is scoped to the block, so it is gone before autoRange opens its own
        // connection.
        const auto device = m_link.open();
        setRange(*device, 1);
        m_link.set(*device, QStringLiteral("voltage"), voltage);
        EngineTiming::settle(*device, EngineTiming::kAfterSetting);
        if (m_link.errorState(*device))
            return true;
        current = currentAt(*device, voltage);
    }
    // For 0.001 A the search goes from 1 to 2 (below 0.015) and on to 3 (below 0.0015), then
    // stops, as 0.001 is not below 0.00015.
    while (m_index != 5 && std::fabs(current) < limit_i[static_cast<size_t>(m_index + 1)]) {
        compliance = autoRange(current);
        if (compliance)
            break;
        const auto device = m_link.open();
        current = currentAt(*device, voltage);
    }
    return compliance;
}
