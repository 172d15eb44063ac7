#pragma once

#include "engines/InstrumentLink.h"

#include <array>
#include <atomic>
#include <utility>

// The channel's current range: a fixed range for the whole run, or auto-ranging that searches the
// most sensitive range at the start of each forward sweep and steps during it. Index 1..5 is the
// instrument's range (1 = 200 mA ... 5 = 20 uA); 0 means the top range is exhausted. Engine thread.
class CurrentRanging
{
public:
    // Current limit (A) of each index: 110 % of full scale on range 1, 75 % on the others.
    static constexpr std::array<double, 6> limit_i = {0.22, 0.22, 0.015, 0.0015, 0.00015, 1.5e-05};

    CurrentRanging(const InstrumentLink &link, const std::atomic<bool> &stop);

    // From the SYSTEM i_range setting: 0 is auto-ranging (starting on range 1), else that range.
    void configure(int setting);
    bool autoRanging() const { return m_autoRange; }
    int index() const { return m_index; }
    // The range to send the instrument, which knows 1 to 5: the top range once even it was exceeded.
    int instrumentRange() const { return m_index == 0 ? 1 : m_index; }

    // Sends set range and waits 50 ms.
    void setRange(zentrel::Device &device, int index);
    // One range up; true (compliance, nothing sent) when there is no larger range.
    bool changeRangeUp(zentrel::Device &device);
    // One-shot at the voltage, stepping up while auto-ranging finds no reading: (current, compliance).
    std::pair<double, bool> setVoltage(zentrel::Device &device, double voltage);
    // Steps up while auto-ranging and the signed current is at or above the limit.
    bool checkCompliance(zentrel::Device &device, double voltage, double current);
    // After a step: up on an over-limit current or an error state, else one range more sensitive
    // when the current fits it. Opens its own connection.
    bool autoRange(double current);
    // After a step without a reading: the top range again once even it was exceeded, so the next
    // step is read on it. Opens its own connection.
    void retryTopRange();
    // Searches the starting range at the voltage. Throws when a reading brings no value.
    bool resetRange(double voltage);

private:
    double currentAt(zentrel::Device &device, double voltage) const;

    const InstrumentLink &m_link;
    const std::atomic<bool> &m_stop;
    bool m_autoRange = true;
    int m_index = 1;
};
